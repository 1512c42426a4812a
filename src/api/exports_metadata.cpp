// Metadata exports: the camera's records from an H.264 or H.265 SEI NAL unit.
#include "pamrix/pamrix.h"

#include "api/call_frame.h"
#include "metadata/sei_metadata.h"

#include <cstring>
#include <string_view>

using namespace zelvo::pamrix;

namespace {

// Room for the value and its terminating NUL. A negative size counts as
// larger than any length (compared as unsigned after sign extension).
bool hasRoom(std::string_view value, int32_t size) {
    return static_cast<uint64_t>(static_cast<int64_t>(size)) > value.size();
}

// An empty value's view may hold no pointer at all, which memcpy must not get.
void copyWithNul(std::string_view value, char* buffer) {
    if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
    buffer[value.size()] = '\0';
}

// The body of both exports; only the NAL unit syntax differs.
uint32_t extractMetadata(SeiCodec codec, const uint8_t* nalUnit, int32_t nalUnitSize, char* data1491,
                         int32_t data1491Size, uint32_t* data1491Length, char* data1490, int32_t data1490Size,
                         uint32_t* data1490Length) {
    if (nalUnit == nullptr || (data1491 == nullptr && data1491Size > 0) || data1491Length == nullptr ||
        (data1490 == nullptr && data1490Size > 0) || data1490Length == nullptr)
        return InvalidArgument;

    return withoutHandle([&]() -> uint32_t {
        struct TrimAfterUse {
            ~TrimAfterUse() { trimSeiParseBuffers(); }
        } trimAfterUse;
        const SeiMetadata metadata = parseSeiMetadata(codec, nalUnit, nalUnitSize);
        // Record values have a 32-bit length field, so their lengths fit.
        *data1491Length = static_cast<uint32_t>(metadata.value1491.size());
        *data1490Length = static_cast<uint32_t>(metadata.value1490.size());
        if (!hasRoom(metadata.value1491, data1491Size) || !hasRoom(metadata.value1490, data1490Size))
            return BufferTooSmall;
        // Nothing is ever copied into a buffer of size 0 or less.
        if (data1491Size > 0) copyWithNul(metadata.value1491, data1491);
        if (data1490Size > 0) copyWithNul(metadata.value1490, data1490);
        return Success;
    });
}

} // namespace

zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H264(const uint8_t* nalUnit, int32_t nalUnitSize, char* data1491,
                                                            int32_t data1491Size, uint32_t* data1491Length,
                                                            char* data1490, int32_t data1490Size,
                                                            uint32_t* data1490Length) {
    return extractMetadata(SeiCodec::H264, nalUnit, nalUnitSize, data1491, data1491Size, data1491Length, data1490,
                           data1490Size, data1490Length);
}

zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H265(const uint8_t* nalUnit, int32_t nalUnitSize, char* data1491,
                                                            int32_t data1491Size, uint32_t* data1491Length,
                                                            char* data1490, int32_t data1490Size,
                                                            uint32_t* data1490Length) {
    return extractMetadata(SeiCodec::H265, nalUnit, nalUnitSize, data1491, data1491Size, data1491Length, data1490,
                           data1490Size, data1490Length);
}
