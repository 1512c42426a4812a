// Conversions between view positions, directions and mosaic positions.
#include "views/view_generator_base.h"

#include "context/context_impl.h"
#include "layout/facet_geometry.h"
#include "stream/video_stream.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zelvo::pamrix {

namespace {

constexpr float kThreeQuarterPi = 2.3561945f;
constexpr float kFiveQuarterPi = 3.926991f;
constexpr float kSevenQuarterPi = 5.4977875f;

const Facet* firstFacetOfType(const std::vector<Facet>& facets, int32_t type) {
    for (const Facet& f : facets)
        if (f.type == type) return &f;
    return nullptr;
}

// Truncation toward zero of a float that may be out of the int32 range or
// NaN; such values give -1 ("no position") instead of undefined behaviour.
int32_t truncate(float value) {
    if (!(value > -2147483648.0f && value < 2147483647.0f)) return -1;
    return static_cast<int32_t>(value);
}

// The face column a direction really hits on a side facet: tan of the pan
// from the facet's centre, as a fraction of the face.
float sideFaceColumn(const Facet& f, float pan) {
    const float c = facetCenterAndExtent(f).centerPan;
    return 0.5f + std::tan(pan - c) / 2.0f;
}

// Whether a fraction of the mosaic or of a face lies in [0, 1]. A direction
// computed from a point on an edge (the first row of a facet at the top of
// the mosaic, the outer columns) comes back a few ulps outside; the tolerance
// keeps such points on their pixel, far below a pixel of any mosaic.
constexpr float kEdgeTolerance = 1e-5f;
bool inUnitRange(float fraction) { return fraction >= -kEdgeTolerance && fraction <= 1 + kEdgeTolerance; }

} // namespace

ViewGeneratorBase::MosaicSource ViewGeneratorBase::mosaicSource() const {
    MosaicSource source;
    if (const VideoStreamImpl* stream = _context->mosaicStream()) {
        source.facets = stream->layout().facets;
        source.width = static_cast<float>(stream->width());
        source.height = static_cast<float>(stream->height());
    } else {
        source.facets = _context->mosaicLayout().facets;
        source.width = static_cast<float>(_context->mosaicWidth());
        source.height = static_cast<float>(_context->mosaicHeight());
    }
    return source;
}

SphericalCoordinate ViewGeneratorBase::viewToSpherical(int32_t x, int32_t y, bool checkLetterbox) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (x < 0 || x >= _viewWidth)
        throw std::invalid_argument("given position x:" + std::to_string(x) +
                                    " is outside of current view: " + std::to_string(_viewWidth));
    if (y < 0 || y >= _viewHeight)
        throw std::invalid_argument("given position y:" + std::to_string(y) +
                                    " is outside of current view: " + std::to_string(_viewHeight));
    const float W = static_cast<float>(_viewWidth), H = static_cast<float>(_viewHeight);
    const float nx = (static_cast<float>(x) + 0.5f - W / 2) / (W / 2);
    const float ny = (H / 2 - (static_cast<float>(y) + 0.5f)) / (H / 2);
    if (checkLetterbox && _letterboxScaleX != 0 && _letterboxScaleY != 0) {
        // The bands are tested with the pixel index itself, so the row (and
        // column) right at the picture's lower and right edges still counts
        // as picture, as callers of this rule expect.
        const double w2 = _viewWidth / 2.0, h2 = _viewHeight / 2.0;
        const double sy = _letterboxScaleY, sx = _letterboxScaleX;
        if (y > h2 + h2 / sy) throw std::invalid_argument("given position is in lower letterbox area");
        if (h2 - h2 / sy > y) throw std::invalid_argument("given position is in upper letterbox area");
        if (x > w2 + w2 / sx) throw std::invalid_argument("given position is in right letterbox area");
        if (w2 - w2 / sx > x) throw std::invalid_argument("given position is in left letterbox area");
    }
    return texCoordToSpherical(_viewTransformMatrix * Vector3D(nx, ny, 0));
}

void ViewGeneratorBase::sphericalToView(const SphericalCoordinate& angle, int32_t& x, int32_t& y) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const Vector3D P = sphericalToTexCoord(angle);
    const Vector3D q = _inverseViewTransformMatrix * P;
    if (q.x() >= -1 && q.x() < 1 && q.y() >= -1 && q.y() < 1) {
        const float W = static_cast<float>(_viewWidth), H = static_cast<float>(_viewHeight);
        x = static_cast<int32_t>(W / 2 * q.x() + W / 2);
        y = static_cast<int32_t>(H / 2 - H / 2 * q.y());
        return;
    }
    std::ostringstream text;
    text << "given spherical coordinates are outside the view area. viewPoint: " << P << ", transformed pt: " << q;
    throw std::invalid_argument(text.str());
}

void ViewGeneratorBase::viewAngularSize(float& angularWidth, float& angularHeight) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const int32_t W = _viewWidth, H = _viewHeight;
    const int32_t cx = (W - 1) / 2, cy = (H - 1) / 2;
    const Vector3D top = sphericalToVector(viewToSpherical(cx, 0, false));
    const Vector3D bottom = sphericalToVector(viewToSpherical(cx, H - 1, false));
    const Vector3D left = sphericalToVector(viewToSpherical(0, cy, false));
    const Vector3D right = sphericalToVector(viewToSpherical(W - 1, cy, false));
    angularWidth = std::acos(std::clamp(dot(left, right), -1.0f, 1.0f));
    angularHeight = std::acos(std::clamp(dot(top, bottom), -1.0f, 1.0f));
}

int32_t ViewGeneratorBase::sphericalToFace(const SphericalCoordinate& angle, const std::vector<Facet>& facets,
                                           float& column) const {
    const float pan = angle.pan(), tilt = angle.tilt();
    column = 0;
    if (tilt > kQuarterPi && tilt <= kThreeQuarterPi) return Top;
    if (tilt > kFiveQuarterPi && tilt <= kSevenQuarterPi) return Bottom;
    int32_t face;
    float start;
    if (pan > kQuarterPi && pan <= kThreeQuarterPi) {
        face = Back, start = kQuarterPi;
    } else if (pan > kThreeQuarterPi && pan <= kFiveQuarterPi) {
        face = Left, start = kThreeQuarterPi;
    } else if (pan > kFiveQuarterPi && pan <= kSevenQuarterPi) {
        face = Front, start = kFiveQuarterPi;
    } else {
        face = Right, start = pan > kSevenQuarterPi ? kSevenQuarterPi : -kQuarterPi;
    }
    column = (pan - start) / kHalfPi;
    if (const Facet* f = firstFacetOfType(facets, face)) {
        if (tilt > kSevenQuarterPi) {
            // Below the facet's bottom edge at the column the direction hits,
            // the direction belongs to the bottom facet.
            const float row = facetRowAtElevation(*f, tilt - kTwoPi, sideFaceColumn(*f, pan));
            if (row > f->srcY + f->srcHeight) face = Bottom;
        }
    } else if (facets.size() == 4) {
        // Three side faces and the bottom: the missing side goes to the bottom.
        face = Bottom;
    }
    return face;
}

void ViewGeneratorBase::sphericalToMosaic(const SphericalCoordinate& angle, int32_t& column, int32_t& row) {
    column = -1;
    row = -1;
    const MosaicSource source = mosaicSource();
    const float Wm = source.width, Hm = source.height;
    float uc = 0;
    const int32_t F = sphericalToFace(angle, source.facets, uc);
    const Facet* fp = firstFacetOfType(source.facets, F);
    if (fp == nullptr) return;
    const Facet& f = *fp;
    const float left = Wm * f.srcX, top = Hm * f.srcY;
    const int32_t right = truncate(left + Wm * f.srcWidth), bottom = truncate(top + Hm * f.srcHeight);
    if (F == Top) return;
    const float pan = angle.pan(), tilt = angle.tilt();
    int32_t c, r;
    if (F == Bottom) {
        const float k = std::tan(tilt - kThreeHalfPi) / 2;
        const float a = 0.5f + k * std::cos(pan), b = 0.5f + k * std::sin(pan);
        if (!(inUnitRange(a) && inUnitRange(b))) return;
        c = truncate(Wm * b);
        r = truncate(top + (1 - a) * Hm * f.srcHeight);
    } else {
        const float s = sideFaceColumn(f, pan);
        const float e = tilt > kSevenQuarterPi ? tilt - kTwoPi : tilt;
        // The row is found at the column the direction really hits, the same
        // one reported, so that a mosaic position maps back to itself.
        const float rf = facetRowAtElevationUnclamped(f, e, s);
        if (!(inUnitRange(s) && inUnitRange(rf))) return;
        c = truncate(s * Wm);
        r = truncate(rf * Hm);
    }
    bool rowOutside = false;
    if (r > bottom) {
        r = r <= Hm ? bottom : -1;
        rowOutside = true;
    } else if (top > static_cast<float>(r)) {
        rowOutside = true;
        r = (F == Bottom && r >= 0) ? truncate(top) : -1;
    }
    if (c > right) {
        c = F == Bottom ? -1 : right;
        if (rowOutside) c = r = -1;
    } else if (left > static_cast<float>(c)) {
        c = truncate(left);
        if (rowOutside) c = r = -1;
    }
    column = c;
    row = r;
}

bool ViewGeneratorBase::mosaicToSpherical(int32_t column, int32_t row, SphericalCoordinate& angle) {
    const MosaicSource source = mosaicSource();
    const float Wm = source.width, Hm = source.height;
    const float u = static_cast<float>(column) / Wm, v = static_cast<float>(row) / Hm;
    const Facet* fp = nullptr;
    for (const Facet& f : source.facets) {
        if (f.srcX <= u && u <= f.srcX + f.srcWidth && f.srcY <= v && v <= f.srcY + f.srcHeight) {
            fp = &f;
            break;
        }
    }
    if (fp == nullptr) return false;
    const Facet& f = *fp;
    if (f.type != Bottom) {
        const float faceU = (u - f.srcX) * f.dstWidth / f.srcWidth + f.dstX;
        const float pan = wrapAngle(std::atan(2 * (faceU - 0.5f)) + facetCenterAndExtent(f).centerPan);
        const float tilt = wrapAngle(facetPointElevation(f, u, v));
        angle = SphericalCoordinate(pan, tilt);
    } else {
        const float a = u - 0.5f;
        const float b = (static_cast<float>(row) - Hm * f.srcY) / (Hm * f.srcHeight) - 0.5f;
        const float tilt = wrapAngle(std::atan(2 * std::sqrt(a * a + b * b)) + kThreeHalfPi);
        const float pan = wrapAngle(std::atan2(b, a) + kHalfPi);
        angle = SphericalCoordinate(pan, tilt);
    }
    return true;
}

void ViewGeneratorBase::viewToMosaic(int32_t x, int32_t y, int32_t& column, int32_t& row) {
    SphericalCoordinate angle;
    try {
        angle = viewToSpherical(x, y, true);
        int32_t vx, vy;
        sphericalToView(angle, vx, vy);
    } catch (const std::invalid_argument&) {
        column = row = -1;
        return;
    }
    sphericalToMosaic(angle, column, row);
}

} // namespace zelvo::pamrix
