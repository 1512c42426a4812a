// The camera's metadata records, carried in H.264 SEI user_data_unregistered
// messages marked with the camera's UUID and the marker "ZLVO".
#pragma once

#include <cstdint>
#include <string>

namespace zelvo::pamrix {

// Values of the two record tags the library delivers, as byte strings (they
// may contain any byte, NUL included). Both empty unless a record sets them.
struct SeiMetadata {
    std::string value1491; // the whole value of tag 1491
    std::string value1490; // the value of tag 1490 without its first two bytes
};

// Parses one SEI NAL unit (no start code, emulation-prevention bytes still in
// place). A user_data_unregistered message with another UUID gives two empty
// values. Throws std::invalid_argument for a packet that is not such a
// message or is malformed.
SeiMetadata parseSeiMetadata(const uint8_t* nalUnit, int32_t nalUnitSize);

} // namespace zelvo::pamrix
