// The layout info string parser and the process-wide parse cache.
//
// Format: "v" version "," body, fields separated by single commas.
//   1 <= version < 2: count, facets
//   2 <= version < 3: tilt, corridor, count, facets
//   facet: type, srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight
// Fields after the last facet are ignored.
#include "base/exceptions.h"
#include "layout/layout_cache.h"
#include "layout/layout_info.h"
#include "layout/number_parsing.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace zelvo::pamrix {

bool operator<(const Facet& a, const Facet& b) {
    if (a.type != b.type) return a.type < b.type;
    const float Facet::*const fields[] = {&Facet::srcX, &Facet::srcY, &Facet::srcWidth, &Facet::srcHeight,
                                          &Facet::dstX, &Facet::dstY, &Facet::dstWidth, &Facet::dstHeight};
    for (const auto field : fields) {
        if (a.*field < b.*field) return true;
        if (b.*field < a.*field) return false;
    }
    return false;
}

namespace {

const char* const kNegativeValue = "unpexected negative value in facet layout";

// Hands out the comma-separated fields of a string one after another.
class FieldReader {
public:
    FieldReader(std::string_view text, size_t start) : _text(text), _position(start) {}

    // The text up to the next comma or the end of the string. A field that
    // ends the string, or ends at a comma that is the last character,
    // exhausts it; reading past that throws.
    std::string next() {
        if (_exhausted) throw std::out_of_range("invalid string position");
        const size_t comma = _text.find(',', _position);
        std::string field;
        if (comma == std::string_view::npos) {
            field.assign(_text.substr(_position));
            _exhausted = true;
        } else {
            field.assign(_text.substr(_position, comma - _position));
            _position = comma + 1;
            _exhausted = _position == _text.size();
        }
        return field;
    }

    int32_t nextInt() { return parseIntField(next()); }
    float nextFloat() { return parseFloatField(next()); }

    int32_t nextNonNegativeInt() {
        const int32_t value = nextInt();
        if (value < 0) throw std::invalid_argument(kNegativeValue);
        return value;
    }

private:
    std::string_view _text;
    size_t _position;
    bool _exhausted = false;
};

// The rectangle lies inside the unit square. Written so that a NaN in any
// field fails the test, keeping 0 <= x and x + width <= 1 true for every
// stored facet.
bool rectangleInside(float x, float y, float width, float height) {
    // Infinite fields are rejected as well: an infinite width pushes x + width
    // past 1, but a width of minus infinity would pass the comparisons.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    return x >= 0.0f && y >= 0.0f && x + width <= 1.0f && y + height <= 1.0f;
}

Facet readFacet(FieldReader& fields) {
    Facet facet;
    facet.type = fields.nextNonNegativeInt();
    if (facet.type > kMaxFacetType) throw std::runtime_error("Invalid facet type in facet layout string");
    facet.srcX = fields.nextFloat();
    facet.srcY = fields.nextFloat();
    facet.srcWidth = fields.nextFloat();
    facet.srcHeight = fields.nextFloat();
    facet.dstX = fields.nextFloat();
    facet.dstY = fields.nextFloat();
    facet.dstWidth = fields.nextFloat();
    facet.dstHeight = fields.nextFloat();
    if (!rectangleInside(facet.srcX, facet.srcY, facet.srcWidth, facet.srcHeight))
        throw std::runtime_error("Invalid source rectangle");
    if (!rectangleInside(facet.dstX, facet.dstY, facet.dstWidth, facet.dstHeight))
        throw std::runtime_error("Invalid destination rectangle");
    return facet;
}

std::atomic<uint64_t> parseCount{0};

// The cache. std::less<> lets a look-up take the caller's text without
// copying it into a std::string first.
std::mutex cacheMutex;
std::map<std::string, LayoutInfo, std::less<>> cache;

} // namespace

LayoutInfo parseLayoutString(std::string_view text) {
    parseCount.fetch_add(1, std::memory_order_relaxed);

    // A string without the leading 'v' has no version; it is rejected rather
    // than read under an assumed one.
    if (text.empty() || text.front() != 'v') throw VersionException(0.0f);

    LayoutInfo info;
    FieldReader fields(text, 1);
    info.version = fields.nextFloat();
    if (info.version >= 2.0f && info.version < 3.0f) {
        info.cameraTiltAngle = fields.nextFloat();
        // A tilt that is no finite number would turn every view into NaN.
        if (!std::isfinite(info.cameraTiltAngle)) throw std::runtime_error("Invalid camera tilt angle");
        info.corridorMode = fields.nextNonNegativeInt() != 0;
    } else if (!(info.version >= 1.0f && info.version < 2.0f)) {
        throw VersionException(info.version); // NaN included
    }

    // The count is not trusted for an up-front reservation: facets are
    // appended as they are read, and a short string runs out of fields first.
    const int32_t count = fields.nextNonNegativeInt();
    for (int32_t i = 0; i < count; ++i) info.facets.push_back(readFacet(fields));
    return info;
}

LayoutInfo parseLayoutInfo(const char* layoutInfo) {
    try {
        const std::string_view text(layoutInfo);
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            const auto found = cache.find(text);
            if (found != cache.end()) return found->second;
        }

        // Parsed outside the lock: parsing touches no shared state. Two
        // threads may parse the same new string at once; the first insertion
        // wins and both results are equal.
        LayoutInfo info = parseLayoutString(text);
        if (text.size() <= kLayoutCacheMaxKeyLength) {
            // The cache only saves work: a string it has no room for is
            // parsed again next time.
            try {
                std::lock_guard<std::mutex> lock(cacheMutex);
                if (cache.size() < kLayoutCacheCapacity) cache.try_emplace(std::string(text), info);
            } catch (const std::bad_alloc&) {
            }
        }
        return info;
    } catch (const VersionException&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Memory ran out: the string may be fine.
        throw;
    } catch (const std::exception& e) {
        // Every other failure reaches the caller as a malformed-argument
        // error with its message.
        throw std::invalid_argument(e.what());
    }
}

size_t layoutCacheSize() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return cache.size();
}

uint64_t layoutParseCount() { return parseCount.load(std::memory_order_relaxed); }

void clearLayoutCacheForTesting() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.clear();
}

} // namespace zelvo::pamrix
