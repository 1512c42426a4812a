// The camera's metadata records, carried in SEI user_data_unregistered
// messages of H.264 and H.265 streams, marked with the camera's UUID and the
// marker "ZLVO".
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvo::pamrix {

// Values of the two record tags the library delivers, as byte strings (they
// may contain any byte, NUL included). Both empty unless a record sets them.
// They point into the calling thread's parse buffers and stay valid until
// that thread's next parse or trimSeiParseBuffers().
struct SeiMetadata {
    std::string_view value1491; // the whole value of tag 1491
    std::string_view value1490; // the value of tag 1490 without its first two bytes
};

// The NAL unit syntax a packet comes in. Both carry the same SEI message
// after the NAL unit header: H.264 has a one-byte header (exactly 0x06, an
// SEI with nal_ref_idc 0), H.265 a two-byte one (a prefix SEI, type 39, or a
// suffix SEI, type 40, of the base layer, nuh_layer_id 0, with any temporal
// id).
enum class SeiCodec { H264, H265 };

// Parses one SEI NAL unit (no start code, emulation-prevention bytes still in
// place). Its first SEI message must be user_data_unregistered; one with
// another UUID gives two empty values. Throws std::invalid_argument for a
// unit that is not such a message or is malformed. The unescaped unit and the
// decoded records go into buffers kept per thread, so a stream of units of
// similar sizes parses without allocating.
SeiMetadata parseSeiMetadata(SeiCodec codec, const uint8_t* nalUnit, int32_t nalUnitSize);

// Gives back the calling thread's parse buffers where an unusually large unit
// grew them (beyond 1 MiB); called once a parse's values are used.
void trimSeiParseBuffers();

} // namespace zelvo::pamrix
