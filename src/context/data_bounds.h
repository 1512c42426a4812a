// The part of the sphere that holds picture data, in radians, and how it
// follows from the facets of a context's mosaic and from a frame's picture.
// Pure functions: no GL, no state.
#pragma once

#include "layout/layout_info.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo::pamrix {

struct DataBounds {
    float originPan = 0; // reference orientation
    float originTilt = 0;
    float originRoll = 0; // roll about the reference orientation
    float centerPan = 0;  // centre of the covered area, relative to the origin
    float centerTilt = 0;
    float angularWidth = 0;  // extent in pan
    float angularHeight = 0; // extent in tilt
};

// Field-wise float equality (a NaN is never equal).
inline bool operator==(const DataBounds& a, const DataBounds& b) {
    return a.originPan == b.originPan && a.originTilt == b.originTilt && a.originRoll == b.originRoll &&
           a.centerPan == b.centerPan && a.centerTilt == b.centerTilt && a.angularWidth == b.angularWidth &&
           a.angularHeight == b.angularHeight;
}

// The bounds the facets' geometry gives, and what the facets are.
struct FacetBounds {
    DataBounds bounds;
    bool panFullCircle = false; // the side facets close the circle
    bool hasTopFacet = false;   // a top or bottom facet with an extent
    bool hasBottomFacet = false;
};

// From every facet a context knows, in the context's order: pan over the
// side facets, tilt from their edges widened by a top or bottom facet, the
// whole sphere with both.
FacetBounds dataBoundsFromFacets(const std::vector<Facet>& facets);

// Elevations of the upper and lower edge of a side facet's picture.
struct FacetEdges {
    float top;
    float bottom;
};

// Scans a frame's plane 0 (one luma byte a sample for I420, four bytes for
// BGRA) for the dark border above and below a side facet's picture; an edge
// that is not scanned is the facet's own. A null frame measures nothing.
FacetEdges measureFacetEdges(const uint8_t* frame, const Facet& facet, uint64_t width, uint64_t height, bool i420,
                             bool scanTop, bool scanBottom);

// The facets' bounds with the tilt the side facets' pictures span (lowest to
// highest edge), when it changed; none when that span is more than 10 %
// off the facets' own (or not a number).
std::optional<DataBounds> refineDataBoundsTilt(const DataBounds& fromFacets, float lowest, float highest, bool changed);

} // namespace zelvo::pamrix
