#include "metadata/sei_metadata.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zelvo::pamrix {

namespace {

constexpr uint8_t kH264SeiNalHeader = 0x06; // nal_ref_idc 0, nal_unit_type 6
constexpr uint8_t kH265PrefixSei = 39;
constexpr uint8_t kH265SuffixSei = 40;
constexpr uint8_t kUserDataUnregistered = 0x05;
constexpr uint8_t kCameraUuid[16] = {0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4,
                                     0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE};
constexpr char kMarker[4] = {'Z', 'L', 'V', 'O'};
constexpr uint32_t kCodedLengthBias = 512;
constexpr uint32_t kTag1491 = 1491;
constexpr uint32_t kTag1490 = 1490;

const char* const kTooShort = "NAL unit buffer is too short";
const char* const kNotUserData = "Not a SEI user_data_unregistered packet";
const char* const kMalformed = "Malformed Zelvo user-data packet";

uint32_t readBigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The calling thread's buffers for the unescaped unit and the decoded
// records. A buffer that an unusually large unit grew beyond kKeptCapacity is
// given back once its values are used, so a thread keeps only what ordinary
// units need.
constexpr size_t kKeptCapacity = size_t{1} << 20;

struct ParseBuffers {
    std::vector<uint8_t> unit;
    std::vector<uint8_t> decoded;
};

ParseBuffers& threadBuffers() {
    thread_local ParseBuffers buffers;
    return buffers;
}

void trim(std::vector<uint8_t>& buffer) {
    if (buffer.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(buffer);
}

// The NAL unit as a demultiplexer delivers it still carries the
// emulation-prevention bytes an encoder inserts: a 0x03 after two zero bytes
// is dropped, and the zero count starts again after it.
void removeEmulationPrevention(const uint8_t* raw, size_t size, std::vector<uint8_t>& unit) {
    unit.clear();
    unit.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = raw[i];
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        unit.push_back(byte);
        zeros = byte == 0x00 ? zeros + 1 : 0;
    }
}

// Zero-run coding: 0x00 followed by a count c stands for c zero bytes; every
// other byte stands for itself.
void decodeZeroRuns(const uint8_t* coded, size_t size, std::vector<uint8_t>& decoded) {
    decoded.clear();
    decoded.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (coded[i] != 0x00) {
            decoded.push_back(coded[i]);
            continue;
        }
        if (i + 1 == size) throw std::invalid_argument(kMalformed);
        decoded.insert(decoded.end(), static_cast<size_t>(coded[++i]), uint8_t{0});
    }
}

// Walks the tag/length/value records of the decoded data.
SeiMetadata readRecords(const std::vector<uint8_t>& data) {
    SeiMetadata metadata;
    const char* const bytes = reinterpret_cast<const char*>(data.data());
    size_t offset = 0;
    while (data.size() - offset >= 8) {
        const uint32_t tag = readBigEndian32(&data[offset]);
        const uint32_t length = readBigEndian32(&data[offset + 4]);
        if (length > data.size() - offset - 8) throw std::invalid_argument(kMalformed);
        if (length == 0) break;
        const size_t value = offset + 8;
        if (tag == kTag1490) {
            if (length < 2) throw std::invalid_argument(kMalformed);
            metadata.value1490 = std::string_view(bytes + value + 2, length - 2);
        } else if (tag == kTag1491) {
            metadata.value1491 = std::string_view(bytes + value, length);
        }
        offset = value + length;
    }
    return metadata;
}

// Whether the unit (at least its first two bytes) starts with a NAL unit
// header of an SEI the codec's front end takes.
bool isSeiHeader(SeiCodec codec, const std::vector<uint8_t>& unit) {
    if (codec == SeiCodec::H264) return unit[0] == kH264SeiNalHeader;
    // forbidden_zero_bit, nal_unit_type (6 bits), nuh_layer_id (6 bits),
    // nuh_temporal_id_plus1 (3 bits, never 0).
    const unsigned forbidden = unit[0] >> 7;
    const unsigned type = (unit[0] >> 1) & 0x3Fu;
    const unsigned layer = ((unit[0] & 0x01u) << 5) | (unit[1] >> 3);
    const unsigned temporalIdPlus1 = unit[1] & 0x07u;
    return forbidden == 0 && (type == kH265PrefixSei || type == kH265SuffixSei) && layer == 0 && temporalIdPlus1 != 0;
}

SeiMetadata parseUnit(SeiCodec codec, const uint8_t* nalUnit, int32_t nalUnitSize, ParseBuffers& buffers) {
    // The NAL unit header, the payload type byte and one payload size byte.
    const size_t headerSize = codec == SeiCodec::H264 ? 1 : 2;
    const int32_t minimumSize = static_cast<int32_t>(headerSize) + 2;
    if (nalUnitSize < minimumSize) throw std::invalid_argument(kTooShort);
    removeEmulationPrevention(nalUnit, static_cast<size_t>(nalUnitSize), buffers.unit);
    const std::vector<uint8_t>& unit = buffers.unit;
    const size_t unitSize = unit.size();
    if (unitSize < headerSize + 2) throw std::invalid_argument(kTooShort);
    if (!isSeiHeader(codec, unit) || unit[headerSize] != kUserDataUnregistered)
        throw std::invalid_argument(kNotUserData);

    // Payload size: a run of 0xFF bytes worth 255 each, ended by one byte
    // below 0xFF that is added to them.
    uint64_t payloadSize = 0;
    size_t pos = headerSize + 1;
    while (unit[pos] == 0xFF) {
        payloadSize += 255;
        if (++pos == unitSize) throw std::invalid_argument(kTooShort);
    }
    payloadSize += unit[pos++];
    if (payloadSize > unitSize - pos) throw std::invalid_argument(kTooShort);
    const uint8_t* const payload = unit.data() + pos;

    if (payloadSize <= 16 || !std::equal(kCameraUuid, kCameraUuid + 16, payload)) return {};
    if (payloadSize < 24 || std::memcmp(payload + 16, kMarker, sizeof kMarker) != 0)
        throw std::invalid_argument(kMalformed);

    // A field below the bias wraps to a huge length, caught just below.
    const uint32_t codedLength = readBigEndian32(payload + 20) - kCodedLengthBias;
    if (uint64_t{24} + codedLength > payloadSize) throw std::invalid_argument(kMalformed);

    decodeZeroRuns(payload + 24, codedLength, buffers.decoded);
    return readRecords(buffers.decoded);
}

} // namespace

SeiMetadata parseSeiMetadata(SeiCodec codec, const uint8_t* nalUnit, int32_t nalUnitSize) {
    return parseUnit(codec, nalUnit, nalUnitSize, threadBuffers());
}

void trimSeiParseBuffers() {
    ParseBuffers& buffers = threadBuffers();
    trim(buffers.unit);
    trim(buffers.decoded);
}

} // namespace zelvo::pamrix
