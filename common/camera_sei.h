// The camera's metadata as an encoder writes it into H.264 or H.265: SEI NAL
// units of the type user_data_unregistered with the camera's UUID, the marker
// "ZLVO", and zero-run coded tag-length-value records. The pieces are exposed one by
// one so that tests and fuzzers can build units with one piece wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pamrix_common {

using Bytes = std::vector<uint8_t>;

// Record tags that the library delivers.
constexpr uint32_t kTagText = 1491;   // delivered whole
constexpr uint32_t kTagBinary = 1490; // delivered without its first two bytes

struct MetadataRecord {
    uint32_t tag = 0;
    Bytes value;
};

// The camera's 16-byte user-data UUID.
const Bytes& cameraUuid();

// The records as tag (32 bits, big-endian), length (likewise) and value.
Bytes recordBytes(const std::vector<MetadataRecord>& records);

// Zero-run coding: each run of zeros becomes 00 and a count (runs longer
// than 255 are split).
Bytes zeroRunEncode(const Bytes& data);

// The user-data payload: the UUID, "ZLVO", the coded length plus 512
// (32 bits, big-endian) and the coded data.
Bytes cameraPayload(const Bytes& coded, const Bytes& uuid = cameraUuid());

// An SEI message before emulation prevention: payload type 5
// (user_data_unregistered), the payload size in H.264 coding and the payload.
Bytes seiMessage(const Bytes& payload);

// The NAL unit header an SEI unit starts with.
enum class SeiNalHeader {
    H264,       // 0x06: nal_unit_type 6, nal_ref_idc 0
    H265Prefix, // 0x4E 0x01: nal_unit_type 39, nuh_layer_id 0, temporal id 0
    H265Suffix, // 0x50 0x01: nal_unit_type 40, likewise
};

Bytes nalHeaderBytes(SeiNalHeader header);

// An SEI NAL unit before emulation prevention: the NAL unit header, the
// message and, with `stopBit`, the RBSP trailing bits.
Bytes seiRbsp(const Bytes& payload, bool stopBit = true, SeiNalHeader header = SeiNalHeader::H264);

// Emulation prevention: a 03 byte after every 00 00 that is followed by a
// byte of 03 or less.
Bytes addEmulationPrevention(const Bytes& rbsp);

// The whole SEI NAL unit (no start code) carrying the records.
Bytes cameraSeiUnit(const std::vector<MetadataRecord>& records, SeiNalHeader header = SeiNalHeader::H264);

} // namespace pamrix_common
