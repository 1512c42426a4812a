// The camera's metadata as an encoder writes it into H.264: SEI NAL units of
// the type user_data_unregistered with the camera's UUID, the marker "ZLVO",
// and zero-run coded tag-length-value records.
#pragma once

#include "media/video_reader.h"

#include <cstdint>
#include <vector>

namespace pamrix_media {

// Record tags that the library delivers.
constexpr uint32_t kTagText = 1491;   // delivered whole
constexpr uint32_t kTagBinary = 1490; // delivered without its first two bytes

struct MetadataRecord {
    uint32_t tag = 0;
    Bytes value;
};

// The SEI NAL unit (header byte 0x06 first, no start code) carrying the
// records, with the RBSP stop bit and emulation-prevention bytes.
Bytes cameraSeiUnit(const std::vector<MetadataRecord>& records);

// Emulation prevention: a 03 byte after every 00 00 that is followed by a
// byte of 03 or less.
Bytes addEmulationPrevention(const Bytes& rbsp);

} // namespace pamrix_media
