// Fuzzes the two metadata exports with arbitrary NAL units, and with the
// input wrapped as the coded data of a well-formed, escaped camera packet so
// that the zero-run decoder and the record walker are reached as well.
// Buffers are sized exactly, so any write past a value and its NUL is caught.
// The same SEI message behind the H.264 header and behind an H.265 prefix or
// suffix SEI header must give the same answer from both exports.
#include "common/camera_sei.h"
#include "pamrix/pamrix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Extract = decltype(&zelvo_pamrix_extract_metadata_from_H264);

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// What one export gave for a unit: the lengths-only probe, and the values
// read with buffers of exactly length + 1 when the probe found any.
struct Answer {
    uint32_t probe = 0;
    uint32_t length1491 = 0;
    uint32_t length1490 = 0;
    std::vector<char> value1491;
    std::vector<char> value1490;
    bool operator==(const Answer& o) const {
        return probe == o.probe && length1491 == o.length1491 && length1490 == o.length1490 &&
               value1491 == o.value1491 && value1490 == o.value1490;
    }
};

Answer exercise(Extract extract, const uint8_t* unit, size_t size) {
    const int32_t unitSize = static_cast<int32_t>(size);
    Answer answer;

    // No buffers: only the lengths.
    answer.probe = extract(unit, unitSize, nullptr, 0, &answer.length1491, nullptr, 0, &answer.length1490);
    check(answer.probe == ZELVO_PAMRIX_INVALID_ARGUMENT || answer.probe == ZELVO_PAMRIX_BUFFER_TOO_SMALL ||
          answer.probe == ZELVO_PAMRIX_OUT_OF_MEMORY);
    if (answer.probe != ZELVO_PAMRIX_BUFFER_TOO_SMALL) return answer;
    const uint32_t length1491 = answer.length1491;
    const uint32_t length1490 = answer.length1490;

    // Negative sizes: success, nothing copied.
    uint32_t again1491 = 0;
    uint32_t again1490 = 0;
    check(extract(unit, unitSize, nullptr, -1, &again1491, nullptr, -1, &again1490) == ZELVO_PAMRIX_SUCCESS);
    check(again1491 == length1491 && again1490 == length1490);

    // Buffers of exactly length + 1: success, values NUL-terminated.
    answer.value1491.assign(length1491 + size_t{1}, '#');
    answer.value1490.assign(length1490 + size_t{1}, '#');
    check(extract(unit, unitSize, answer.value1491.data(), static_cast<int32_t>(answer.value1491.size()), &again1491,
                  answer.value1490.data(), static_cast<int32_t>(answer.value1490.size()),
                  &again1490) == ZELVO_PAMRIX_SUCCESS);
    check(answer.value1491[length1491] == '\0' && answer.value1490[length1490] == '\0');

    // One byte short for a non-empty value: too small, nothing copied.
    if (length1491 > 0) {
        std::vector<char> small(length1491, '#');
        std::vector<char> value1490(length1490 + size_t{1}, '#');
        check(extract(unit, unitSize, small.data(), static_cast<int32_t>(small.size()), &again1491, value1490.data(),
                      static_cast<int32_t>(value1490.size()), &again1490) == ZELVO_PAMRIX_BUFFER_TOO_SMALL);
        check(small == std::vector<char>(length1491, '#'));
    }
    return answer;
}

// The message behind the H.264 SEI header and behind an H.265 SEI header
// (prefix or suffix, temporal id 0 to 6, chosen by selector).
void exerciseBothFronts(const std::vector<uint8_t>& message, uint8_t selector) {
    std::vector<uint8_t> h264 = {0x06};
    h264.insert(h264.end(), message.begin(), message.end());
    const uint8_t type = (selector & 1) != 0 ? 40 : 39;
    const uint8_t temporalIdPlus1 = static_cast<uint8_t>(1 + (selector >> 1) % 7);
    std::vector<uint8_t> h265 = {static_cast<uint8_t>(type << 1), temporalIdPlus1};
    h265.insert(h265.end(), message.begin(), message.end());
    const Answer fromH264 = exercise(zelvo_pamrix_extract_metadata_from_H264, h264.data(), h264.size());
    const Answer fromH265 = exercise(zelvo_pamrix_extract_metadata_from_H265, h265.data(), h265.size());
    check(fromH264 == fromH265);
}

// An SEI message (payload type, size, payload) of a camera packet with the
// given coded data, escaped as an encoder writes it. Both NAL unit headers
// end in a nonzero byte, so the message is escaped the same behind either.
std::vector<uint8_t> wrapAsCameraMessage(const uint8_t* coded, size_t size) {
    return pamrix_common::addEmulationPrevention(
        pamrix_common::seiMessage(pamrix_common::cameraPayload(pamrix_common::Bytes(coded, coded + size))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input size, so reads past the unit are caught.
    const std::vector<uint8_t> unit(data, data + size);
    exercise(zelvo_pamrix_extract_metadata_from_H264, unit.data(), unit.size());
    exercise(zelvo_pamrix_extract_metadata_from_H265, unit.data(), unit.size());
    if (size == 0) return 0;
    // The input's first byte picks the H.265 header; the rest is the message.
    exerciseBothFronts(std::vector<uint8_t>(data + 1, data + size), data[0]);
    exerciseBothFronts(wrapAsCameraMessage(data + 1, size - 1), data[0]);
    return 0;
}
