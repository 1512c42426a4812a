// Fuzzes the metadata export with arbitrary NAL units, and with the input
// wrapped as the coded data of a well-formed, escaped camera packet so that
// the zero-run decoder and the record walker are reached as well. Buffers
// are sized exactly, so any write past a value and its NUL is caught.
#include "pamrix/pamrix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void exercise(const uint8_t* unit, size_t size) {
    const int32_t unitSize = static_cast<int32_t>(size);
    uint32_t length1491 = 0;
    uint32_t length1490 = 0;

    // No buffers: only the lengths.
    const uint32_t probe = zelvo_pamrix_extract_metadata_from_H264(unit, unitSize, nullptr, 0, &length1491,
                                                                    nullptr, 0, &length1490);
    check(probe == ZELVO_PAMRIX_INVALID_ARGUMENT || probe == ZELVO_PAMRIX_BUFFER_TOO_SMALL ||
          probe == ZELVO_PAMRIX_OUT_OF_MEMORY);
    if (probe != ZELVO_PAMRIX_BUFFER_TOO_SMALL) return;

    // Negative sizes: success, nothing copied.
    uint32_t again1491 = 0;
    uint32_t again1490 = 0;
    check(zelvo_pamrix_extract_metadata_from_H264(unit, unitSize, nullptr, -1, &again1491, nullptr, -1,
                                                  &again1490) == ZELVO_PAMRIX_SUCCESS);
    check(again1491 == length1491 && again1490 == length1490);

    // Buffers of exactly length + 1: success, values NUL-terminated.
    std::vector<char> value1491(length1491 + size_t{1}, '#');
    std::vector<char> value1490(length1490 + size_t{1}, '#');
    check(zelvo_pamrix_extract_metadata_from_H264(unit, unitSize, value1491.data(),
                                                  static_cast<int32_t>(value1491.size()), &again1491,
                                                  value1490.data(), static_cast<int32_t>(value1490.size()),
                                                  &again1490) == ZELVO_PAMRIX_SUCCESS);
    check(value1491[length1491] == '\0' && value1490[length1490] == '\0');

    // One byte short for a non-empty value: too small, nothing copied.
    if (length1491 > 0) {
        std::vector<char> small(length1491, '#');
        check(zelvo_pamrix_extract_metadata_from_H264(unit, unitSize, small.data(),
                                                      static_cast<int32_t>(small.size()), &again1491,
                                                      value1490.data(), static_cast<int32_t>(value1490.size()),
                                                      &again1490) == ZELVO_PAMRIX_BUFFER_TOO_SMALL);
        check(small == std::vector<char>(length1491, '#'));
    }
}

const uint8_t kCameraUuid[16] = {0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4,
                                 0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE};

std::vector<uint8_t> wrapAsCameraPacket(const uint8_t* coded, size_t size) {
    std::vector<uint8_t> unit = {0x06, 0x05};
    size_t payloadSize = 24 + size;
    for (; payloadSize >= 255; payloadSize -= 255) unit.push_back(0xFF);
    unit.push_back(static_cast<uint8_t>(payloadSize));
    unit.insert(unit.end(), kCameraUuid, kCameraUuid + 16);
    const uint32_t field = static_cast<uint32_t>(size) + 512;
    const uint8_t header[8] = {'Z',
                               'L',
                               'V',
                               'O',
                               static_cast<uint8_t>(field >> 24),
                               static_cast<uint8_t>(field >> 16),
                               static_cast<uint8_t>(field >> 8),
                               static_cast<uint8_t>(field)};
    unit.insert(unit.end(), header, header + 8);
    unit.insert(unit.end(), coded, coded + size);

    // Emulation prevention as an encoder writes it, which the export undoes.
    std::vector<uint8_t> escaped;
    escaped.reserve(unit.size() + unit.size() / 2);
    int zeros = 0;
    for (uint8_t byte : unit) {
        if (zeros >= 2 && byte <= 0x03) {
            escaped.push_back(0x03);
            zeros = 0;
        }
        escaped.push_back(byte);
        zeros = byte == 0x00 ? zeros + 1 : 0;
    }
    return escaped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input size, so reads past the unit are caught.
    const std::vector<uint8_t> unit(data, data + size);
    exercise(unit.data(), unit.size());
    const std::vector<uint8_t> wrapped = wrapAsCameraPacket(data, size);
    exercise(wrapped.data(), wrapped.size());
    return 0;
}
