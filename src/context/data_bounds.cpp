// The data bounds of a context: which part of the sphere holds picture data.
// They come first from the geometry of every facet the context knows, then,
// on the first upload after a layout change, from the picture itself: each
// side facet is scanned for the dark border above and below its image.
#include "context/data_bounds.h"

#include "context/context_impl.h"

#include "geometry/spherical.h"
#include "layout/facet_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zelvo::pamrix {

namespace {

// Column step of the border scan, as a fraction of the mosaic width.
constexpr float kScanStep = 0.01f;
// A union of pan ranges this close to 2 pi closes the circle.
constexpr float kFullCircleTolerance = 0.001f;
// A measured tilt extent that deviates this much (relative) is discarded.
constexpr float kMaxHeightDeviation = 0.1f;
// Samples brighter than these count as picture data.
constexpr uint8_t kI420DataThreshold = 26;
constexpr uint8_t kBgraDataThreshold = 10;

// The lower of the two top corners of a facet's source rectangle, as an
// elevation.
float facetTopElevation(const Facet& f) {
    return std::min(facetPointElevation(f, f.srcX + f.srcWidth, f.srcY), facetPointElevation(f, f.srcX, f.srcY));
}

// The lower of the two bottom corners.
float facetBottomElevation(const Facet& f) {
    return std::min(facetPointElevation(f, f.srcX + f.srcWidth, f.srcY + f.srcHeight),
                    facetPointElevation(f, f.srcX, f.srcY + f.srcHeight));
}

// Truncates a pixel coordinate toward zero. Values a degenerate facet
// produces never reach the conversion: NaN gives 0, and values beyond the
// range saturate at its ends (they then lie outside every frame).
int64_t toPixelIndex(float x, int64_t lowest, int64_t highest) {
    if (std::isnan(x)) return 0;
    if (x <= static_cast<float>(lowest)) return lowest;
    if (x >= static_cast<float>(highest)) return highest;
    return static_cast<int64_t>(x);
}

// The last pixel index of a frame dimension that is not 0, within the range
// of the pixel coordinate.
int64_t lastIndex(uint64_t size, int64_t highest) {
    return static_cast<int64_t>(std::min(size - 1, static_cast<uint64_t>(highest)));
}

} // namespace

FacetBounds dataBoundsFromFacets(const std::vector<Facet>& facets) {
    FacetBounds result;
    DataBounds& b = result.bounds;

    std::vector<Facet> sides;
    for (const Facet& f : facets) {
        if (isSideFacet(f.type)) sides.push_back(f);
    }
    // Of three side facets, the first that breaks the sequence Front, Back,
    // Left moves to the front: Front, Left, Right are merged as Left, Front,
    // Right, the order in which they follow each other around the circle.
    if (sides.size() == 3) {
        for (size_t k = 0; k < sides.size(); ++k) {
            if (sides[k].type != static_cast<int32_t>(k + 1)) {
                std::rotate(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(k),
                            sides.begin() + static_cast<std::ptrdiff_t>(k + 1));
                break;
            }
        }
    }

    AngleRange pan;
    AngleRange tilt;
    float topEdge = 0;
    float bottomEdge = 0;
    for (const Facet& f : sides) {
        const FacetExtent e = facetCenterAndExtent(f);
        const AngleRange facetPan =
            angleRangeFromTo(e.centerPan - e.angularWidth / 2, e.centerPan + e.angularWidth / 2);
        const AngleRange facetTilt =
            angleRangeFromTo(e.centerTilt - e.angularHeight / 2, e.centerTilt + e.angularHeight / 2);
        if (pan.end - pan.start == 0) {
            pan = facetPan;
            tilt = facetTilt;
        } else {
            pan = mergeAngleRanges(pan, facetPan).range;
            tilt = mergeAngleRanges(tilt, facetTilt).range;
        }
        topEdge = std::max(topEdge, facetTopElevation(f));
        bottomEdge = std::min(bottomEdge, facetBottomElevation(f));
    }

    result.panFullCircle = std::fabs(pan.end - pan.start - kTwoPi) <= kFullCircleTolerance;
    if (result.panFullCircle) pan = angleRangeFromTo(-kPi, kPi - kFullCircleTolerance);

    FacetExtent top;
    FacetExtent bottom;
    for (const Facet& f : facets) {
        if (f.type == Top) top = facetCenterAndExtent(f);
        if (f.type == Bottom) bottom = facetCenterAndExtent(f);
    }
    const bool topUsable = top.angularWidth > 0 && top.angularHeight > 0;
    const bool bottomUsable = bottom.angularWidth > 0 && bottom.angularHeight > 0;

    auto setWholeSphere = [&b] {
        b.centerPan = 0;
        b.centerTilt = 0;
        b.angularWidth = kTwoPi;
        b.angularHeight = kPi;
    };
    auto setExtent = [&b](const FacetExtent& e) {
        b.centerPan = e.centerPan;
        b.centerTilt = e.centerTilt;
        b.angularWidth = e.angularWidth;
        b.angularHeight = e.angularHeight;
    };

    if (topUsable) {
        result.hasTopFacet = true;
        if (pan.end - pan.start == 0) {
            if (bottomUsable)
                setWholeSphere();
            else
                setExtent(top);
        } else {
            const AngleRange topTilt =
                angleRangeFromTo(top.centerTilt - top.angularHeight / 2, top.centerTilt + top.angularHeight / 2);
            tilt = mergeAngleRanges(tilt, topTilt).range;
        }
    } else {
        result.hasTopFacet = false;
        tilt = angleRangeFromTo(bottomEdge, tilt.end);
    }

    bool wholeSphere = false;
    if (bottomUsable) {
        result.hasBottomFacet = true;
        if (pan.end - pan.start == 0) {
            if (topUsable)
                wholeSphere = true; // set above
            else
                setExtent(bottom);
        } else if (topUsable) {
            setWholeSphere();
            wholeSphere = true;
        } else {
            const float upper = bottom.centerTilt + bottom.angularHeight / 2;
            if (result.panFullCircle) {
                // All round the camera: the bottom facet adds only the ring
                // next to the side facets.
                tilt = mergeAngleRanges(tilt, angleRangeFromTo(upper - bottom.angularHeight / 6, upper)).range;
            } else {
                tilt =
                    mergeAngleRanges(tilt, angleRangeFromTo(bottom.centerTilt - bottom.angularHeight / 2, upper)).range;
                b.originPan = wrapAngle((pan.start + pan.end) / 2);
                b.originTilt = wrapAngle((tilt.start + tilt.end) / 2);
                b.centerPan = 0;
                b.centerTilt = 0;
                b.angularWidth = pan.end - pan.start;
                b.angularHeight = tilt.end - tilt.start;
            }
        }
    } else {
        result.hasBottomFacet = false;
        tilt = angleRangeFromTo(tilt.start, topEdge);
    }

    if (!wholeSphere && (b.angularWidth <= 0 || b.angularHeight <= 0)) {
        b.centerPan = wrapAngle((pan.start + pan.end) / 2);
        b.centerTilt = wrapAngle((tilt.start + tilt.end) / 2);
        b.angularWidth = pan.end - pan.start;
        b.angularHeight = tilt.end - tilt.start;
    }
    return result;
}

namespace {

// Walks from (u, v) of the frame, in facet source coordinates, along its
// column to the edge of the picture data, and returns that edge's
// elevation.
float findDataEdge(const uint8_t* frame, const Facet& facet, float u, float v, uint64_t width, uint64_t height,
                   int32_t direction, bool i420) {
    int64_t col =
        width < 2 ? 0 : toPixelIndex(static_cast<float>(width - 1) * u + 0.5f, 0, std::numeric_limits<uint32_t>::max());
    int64_t row = height < 2 ? 0
                             : toPixelIndex(static_cast<float>(height - 1) * v + 0.5f,
                                            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());

    const auto inside = [&] {
        return static_cast<uint64_t>(col) < width && row >= 0 && static_cast<uint64_t>(row) < height;
    };
    // Picture data: a luma sample above 26, or a BGRA pixel with a colour
    // byte (blue, green or red; alpha is ignored) above 10.
    const auto isData = [&] {
        const uint64_t index = static_cast<uint64_t>(row) * width + static_cast<uint64_t>(col);
        if (i420) return frame[index] > kI420DataThreshold;
        const uint8_t* p = frame + index * 4;
        return p[0] > kBgraDataThreshold || p[1] > kBgraDataThreshold || p[2] > kBgraDataThreshold;
    };

    if (frame != nullptr && inside()) {
        if (isData()) {
            while (inside() && isData()) row += direction;
        } else {
            while (inside() && !isData()) row -= direction;
        }
    }
    if (width > 0) col = std::min(col, lastIndex(width, std::numeric_limits<uint32_t>::max()));
    row = std::max<int64_t>(row, 0);
    if (height > 0) row = std::min(row, lastIndex(height, std::numeric_limits<int32_t>::max()));

    const float fu = width < 2 ? 0.0f : (static_cast<float>(col) + 0.5f) / static_cast<float>(width - 1);
    const float fv = height < 2 ? 0.0f : (static_cast<float>(row) + 0.5f) / static_cast<float>(height - 1);
    return facetPointElevation(facet, fu, fv);
}

} // namespace

FacetEdges measureFacetEdges(const uint8_t* frame, const Facet& f, uint64_t width, uint64_t height, bool i420,
                             bool scanTop, bool scanBottom) {
    FacetEdges edges{facetTopElevation(f), facetBottomElevation(f)};

    // Walks one column per step of the facet's width, starting at the row
    // where the elevation `limit` lies in that column.
    auto scan = [&](float limit, int32_t direction, float& edge) {
        const float t = std::tan(limit);
        const float end = f.srcX + f.srcWidth;
        for (float u = f.srcX; u <= end;) {
            const float s = (u - f.srcX) * f.dstWidth / f.srcWidth + f.dstX;
            const float d = std::sqrt((0.5f - s) * (0.5f - s) + 0.25f);
            float v = ((0.5f - d * t) - f.dstY) * f.srcHeight / f.dstHeight + f.srcY;
            v = std::max(std::min(v, 1.0f), 0.0f);
            const float found = findDataEdge(frame, f, u, v, width, height, direction, i420);
            edge = direction < 0 ? std::min(edge, found) : std::max(edge, found);
            const float next = u + kScanStep;
            if (!(next > u)) break; // the step no longer moves u
            u = next;
        }
    };
    if (scanTop) scan(edges.top, -1, edges.top);
    if (scanBottom) scan(edges.bottom, +1, edges.bottom);
    return edges;
}

std::optional<DataBounds> refineDataBoundsTilt(const DataBounds& fromFacets, float lowest, float highest,
                                               bool changed) {
    DataBounds b = fromFacets;
    const float a = wrapAngle(lowest);
    float c = wrapAngle(highest);
    if (c < a) c = c + kTwoPi;
    if (changed && !(std::fabs(b.angularHeight - (c - a)) / b.angularHeight < kMaxHeightDeviation)) return std::nullopt;
    if (changed) {
        const float middle = wrapAngle((a + c) / 2);
        if (b.originTilt == 0)
            b.centerTilt = middle;
        else
            b.originTilt = middle;
        b.angularHeight = c - a;
    }
    return b;
}

void ContextImpl::updateDataBoundsFromFrame(const uint8_t* frame, const LayoutInfo& layout, uint64_t width,
                                            uint64_t height) {
    if (!_dataBoundsPending) return;
    // The facets measured now are marked, and the measurement is done, once
    // the bounds are stored: a failure on the way leaves it pending.
    std::vector<bool*> measured;
    measured.reserve(layout.facets.size());

    std::optional<FacetBounds> fromFacets;
    bool changed = false;
    float hi = kPi;
    float lo = -kPi;
    float expectedTop = kPi;
    float expectedBottom = -kPi;
    for (const Facet& f : layout.facets) {
        if (f.type == None) continue;
        const auto entry = _facets.find(f);
        // Every facet of an announced layout is registered; one that is not
        // belongs to no layout of this context and is left alone.
        if (entry == _facets.end() || entry->second) continue;
        if (!fromFacets) {
            std::vector<Facet> known;
            known.reserve(_facets.size());
            for (const auto& e : _facets) known.push_back(e.first);
            fromFacets = dataBoundsFromFacets(known);
        }
        if (isSideFacet(f.type)) {
            if (_nonOrvanaMode) {
                expectedTop = facetTopElevation(f);
                expectedBottom = facetBottomElevation(f);
            }
            const FacetEdges e = measureFacetEdges(frame, f, width, height, _i420Format == 1, !fromFacets->hasTopFacet,
                                                   !fromFacets->hasBottomFacet);
            hi = (!fromFacets->hasTopFacet && !_nonOrvanaMode) ? std::min(e.top, hi) : e.top;
            lo = (!fromFacets->hasBottomFacet && !_nonOrvanaMode) ? std::max(e.bottom, lo) : e.bottom;
            if (!(lo == expectedBottom) || !(hi == expectedTop)) changed = true;
        }
        measured.push_back(&entry->second);
    }
    if (fromFacets) {
        const std::optional<DataBounds> refined = refineDataBoundsTilt(fromFacets->bounds, lo, hi, changed);
        _hasTopFacet = fromFacets->hasTopFacet;
        _hasBottomFacet = fromFacets->hasBottomFacet;
        _panFullCircle = fromFacets->panFullCircle;
        setDataBounds(fromFacets->bounds);
        if (refined) {
            setDataBounds(*refined);
            for (bool* m : measured) *m = true;
        } else {
            // Too far from what the facets say (or not a number): keep the
            // bounds from the facets and measure again after the next layout.
            for (const Facet& f : layout.facets) {
                const auto entry = _facets.find(f);
                if (entry != _facets.end()) entry->second = false;
            }
        }
    }
    _dataBoundsPending = false;
}

} // namespace zelvo::pamrix
