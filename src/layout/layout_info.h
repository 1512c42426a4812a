// The parsed layout info string: which rectangle of the mosaic lies where on
// which face of the cube.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

enum FacetType : int32_t {
    None = 0,
    Front = 1,  // cube face 0, -X
    Back = 2,   // cube face 1, +X
    Left = 3,   // cube face 2, -Z
    Right = 4,  // cube face 3, +Z
    Top = 5,    // cube face 4, +Y
    Bottom = 6, // cube face 5, -Y
};

constexpr int32_t kMaxFacetType = Bottom;

// One facet: its source rectangle in fractions of the mosaic and its
// destination rectangle in fractions of its cube face side.
struct Facet {
    int32_t type = None;
    float srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    float dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
};

// Strict weak ordering used for the context's facet map: by type, then by the
// eight rectangle fields in field order with floating-point less-than.
bool operator<(const Facet& a, const Facet& b);

inline bool isSideFacet(int32_t type) { return type >= Front && type <= Right; }

struct LayoutInfo {
    float cameraTiltAngle = 0;
    bool corridorMode = false;
    std::vector<Facet> facets;
    float version = 0;
};

// Parses a NUL-terminated layout info string through the process-wide parse
// cache. Throws VersionException for an unsupported version and
// std::invalid_argument for every other malformed string.
LayoutInfo parseLayoutInfo(const char* layoutInfo);

} // namespace zelvo::pamrix
