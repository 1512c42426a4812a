/*
 * Builds the JSON text of one metadata record in memory and leaves the writing to the caller.
 * metadataJson puts the frame number and time first, then asks isValidUtf8 whether the first value
 * can stand as text: if so it goes through jsonString, else through base64. The second value goes
 * through hex whatever it holds. No state is kept between calls.
 */
#include "dewarp/metadata_log.h"

#include <cstdio>

namespace pamrix_dewarp {

namespace {

// Bytes from 0x80 up are copied unchanged, so the text must already be valid UTF-8 for the result
// to be valid JSON; metadataJson checks that first.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over its
        // neighbours.
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes may remain, padded to four characters: "Ma" gives v = 0x4D6100, the indices
    // 19, 22 and 4, and so "TWE=".
    if (i + 1 == bytes.size()) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

} // namespace

bool isValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is refused before it is read.
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(bytes[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            code = (code << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid.
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 decode to 0, below the 0x80 that a two-byte form must reach, and are
        // refused.
        if (code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

std::string metadataJson(int64_t frame, double ptsSeconds, const std::string& value1491, const std::string& value1490) {
    char head[96];
    std::snprintf(head, sizeof head, "{\"frame\":%lld,\"pts\":%.6f,", static_cast<long long>(frame), ptsSeconds);
    std::string line = head;
    // The key changes with the encoding, so a reader can tell plain text from base64.
    if (isValidUtf8(value1491)) {
        line += "\"tag1491\":" + jsonString(value1491);
    } else {
        line += "\"tag1491_base64\":\"" + base64(value1491) + "\"";
    }
    line += ",\"tag1490_hex\":\"" + hex(value1490) + "\"}";
    return line;
}

} // namespace pamrix_dewarp
