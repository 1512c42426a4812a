// The --metadata file: one JSON object per camera metadata record.
#pragma once

#include <cstdint>
#include <string>

namespace pamrix_dewarp {

// One line (without the newline) for a record: the frame number and
// presentation time, tag 1491 as text when it is valid UTF-8 (else
// "tag1491_base64") and tag 1490 as hex.
std::string metadataJson(int64_t frame, double ptsSeconds, const std::string& value1491, const std::string& value1490);

bool isValidUtf8(const std::string& bytes);

} // namespace pamrix_dewarp
