// Fuzz target for the layout info string parser and its cache. Layout strings
// arrive from cameras over the network, so any byte sequence must end in a
// result or in one of the two documented exceptions; anything else escaping,
// or a parsed value breaking the layout invariants, is a bug.
#include "base/exceptions.h"
#include "layout/layout_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using zelvo::pamrix::Facet;
using zelvo::pamrix::LayoutInfo;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameFacet(const Facet& a, const Facet& b) {
    return a.type == b.type && sameBits(a.srcX, b.srcX) && sameBits(a.srcY, b.srcY) &&
           sameBits(a.srcWidth, b.srcWidth) && sameBits(a.srcHeight, b.srcHeight) && sameBits(a.dstX, b.dstX) &&
           sameBits(a.dstY, b.dstY) && sameBits(a.dstWidth, b.dstWidth) && sameBits(a.dstHeight, b.dstHeight);
}

bool sameLayout(const LayoutInfo& a, const LayoutInfo& b) {
    if (!sameBits(a.cameraTiltAngle, b.cameraTiltAngle) || a.corridorMode != b.corridorMode ||
        !sameBits(a.version, b.version) || a.facets.size() != b.facets.size())
        return false;
    for (size_t i = 0; i < a.facets.size(); ++i)
        if (!sameFacet(a.facets[i], b.facets[i])) return false;
    return true;
}

bool insideUnitSquare(float x, float y, float width, float height) {
    return x >= 0.0f && y >= 0.0f && x + width <= 1.0f && y + height <= 1.0f;
}

void checkInvariants(const LayoutInfo& info) {
    if (!(info.version >= 1.0f && info.version < 3.0f)) std::abort();
    if (info.version < 2.0f && (info.cameraTiltAngle != 0.0f || info.corridorMode)) std::abort();
    for (const Facet& facet : info.facets) {
        if (facet.type < 0 || facet.type > zelvo::pamrix::kMaxFacetType) std::abort();
        if (!insideUnitSquare(facet.srcX, facet.srcY, facet.srcWidth, facet.srcHeight)) std::abort();
        if (!insideUnitSquare(facet.dstX, facet.dstY, facet.dstWidth, facet.dstHeight)) std::abort();
    }
}

enum class Outcome { Parsed, Version, Invalid };

Outcome parse(const char* text, LayoutInfo& info, std::string& message) {
    try {
        info = zelvo::pamrix::parseLayoutInfo(text);
        return Outcome::Parsed;
    } catch (const zelvo::pamrix::VersionException& e) {
        message = e.what();
        return Outcome::Version;
    } catch (const std::invalid_argument& e) {
        message = e.what();
        return Outcome::Invalid;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser takes a NUL-terminated string: it ends at the first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);

    LayoutInfo first;
    std::string firstMessage;
    const Outcome outcome = parse(text.c_str(), first, firstMessage);
    if (outcome == Outcome::Parsed) checkInvariants(first);

    // A second call (served by the cache when the string was stored) must
    // give the same answer.
    LayoutInfo second;
    std::string secondMessage;
    if (parse(text.c_str(), second, secondMessage) != outcome) std::abort();
    if (outcome == Outcome::Parsed ? !sameLayout(first, second) : firstMessage != secondMessage) std::abort();
    return 0;
}
