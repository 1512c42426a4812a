/*
 * Builds a complete SEI NAL unit from metadata records by passing byte vectors through a chain of
 * small functions. The records are serialised, zero-run coded, wrapped in a payload, framed as a
 * message and put behind a NAL header. Emulation prevention comes last, so the sizes written
 * earlier don't count the bytes it inserts.
 */
#include "common/camera_sei.h"

namespace pamrix_common {

namespace {

void appendBe32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

} // namespace

const Bytes& cameraUuid() {
    static const Bytes uuid = {0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4,
                               0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE};
    return uuid;
}

Bytes recordBytes(const std::vector<MetadataRecord>& records) {
    Bytes out;
    for (const MetadataRecord& r : records) {
        appendBe32(out, r.tag);
        appendBe32(out, static_cast<uint32_t>(r.value.size()));
        out.insert(out.end(), r.value.begin(), r.value.end());
    }
    return out;
}

// A lone zero grows to 00 01, while 300 zeros become 00 FF 00 2D. The count is at least 1, as a
// run starts on a zero.
Bytes zeroRunEncode(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size();) {
        if (data[i] != 0) {
            out.push_back(data[i++]);
            continue;
        }
        uint8_t run = 0;
        while (i < data.size() && data[i] == 0 && run < 255) ++run, ++i;
        out.push_back(0);
        out.push_back(run);
    }
    return out;
}

Bytes cameraPayload(const Bytes& coded, const Bytes& uuid) {
    Bytes payload = uuid;
    payload.insert(payload.end(), {'Z', 'L', 'V', 'O'});
    appendBe32(payload, static_cast<uint32_t>(coded.size()) + 512u);
    payload.insert(payload.end(), coded.begin(), coded.end());
    return payload;
}

Bytes seiMessage(const Bytes& payload) {
    Bytes message = {0x05};
    size_t size = payload.size();
    // Each FF adds 255 and a final byte below 255 ends the size, even when it is 0: 300 gives FF
    // 2D, 255 gives FF 00.
    for (; size >= 255; size -= 255) message.push_back(0xFF);
    message.push_back(static_cast<uint8_t>(size));
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

Bytes nalHeaderBytes(SeiNalHeader header) {
    switch (header) {
    // The type sits above the lowest bit, hence the shift; the second byte holds the temporal id
    // plus one.
    case SeiNalHeader::H265Prefix: return {39 << 1, 0x01};
    case SeiNalHeader::H265Suffix: return {40 << 1, 0x01};
    case SeiNalHeader::H264: break;
    }
    return {0x06};
}

Bytes seiRbsp(const Bytes& payload, bool stopBit, SeiNalHeader header) {
    Bytes rbsp = nalHeaderBytes(header);
    const Bytes message = seiMessage(payload);
    rbsp.insert(rbsp.end(), message.begin(), message.end());
    if (stopBit) rbsp.push_back(0x80); // rbsp_trailing_bits
    return rbsp;
}

Bytes addEmulationPrevention(const Bytes& rbsp) {
    Bytes out;
    out.reserve(rbsp.size() + rbsp.size() / 64 + 4);
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 0x03) {
            out.push_back(0x03);
            // The inserted byte breaks the run, so counting restarts: 00 00 00 00 becomes 00 00 03
            // 00 00.
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

Bytes cameraSeiUnit(const std::vector<MetadataRecord>& records, SeiNalHeader header) {
    return addEmulationPrevention(seiRbsp(cameraPayload(zeroRunEncode(recordBytes(records))), true, header));
}

} // namespace pamrix_common
