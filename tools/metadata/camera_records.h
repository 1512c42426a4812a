// The camera's metadata records in a frame's SEI units, read with the
// library's export for the stream's codec (H.264 or H.265). Shared by
// pamrix-dewarp and pamrix-viewer.
#pragma once

#include "media/video_reader.h"

#include <string>
#include <vector>

namespace pamrix_tools {

// The two values the library delivers, as byte strings.
struct CameraRecord {
    std::string value1491;
    std::string value1490;
};

// What one SEI unit held.
enum class SeiUnitKind {
    Record,        // the camera's records
    OtherUserData, // another kind of SEI message or user data: nothing for the camera
    Bad,           // the library rejected the unit (a malformed camera packet and the like)
};

class CameraRecordReader {
public:
    // Reads one SEI unit of a stream of the codec (NalCodec::None reads
    // nothing: OtherUserData); fills record for SeiUnitKind::Record.
    SeiUnitKind read(pamrix_media::NalCodec codec, const pamrix_media::Bytes& unit, CameraRecord& record);

private:
    std::vector<char> _value1491 = std::vector<char>(4096);
    std::vector<char> _value1490 = std::vector<char>(4096);
};

} // namespace pamrix_tools
