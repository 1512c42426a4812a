// Face orientations, facet extents, elevations through a facet and angle
// ranges on the circle.
#include "layout/facet_geometry.h"

#include "geometry/spherical.h"

#include "support/gl_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvo::pamrix {
namespace {

using pamrix_test::makeFacet;

TEST(FacetGeometry, FaceCentresLieOnTheirAxes) {
    const struct {
        int32_t type;
        float x, y, z;
    } cases[] = {
        {Front, -1, 0, 0}, {Back, 1, 0, 0}, {Left, 0, 0, -1}, {Right, 0, 0, 1}, {Top, 0, 1, 0}, {Bottom, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Vector3D d = facePointDirection(c.type, 0.5f, 0.5f);
        EXPECT_NEAR(d.x(), 0.5f * c.x, 1e-6f);
        EXPECT_NEAR(d.y(), 0.5f * c.y, 1e-6f);
        EXPECT_NEAR(d.z(), 0.5f * c.z, 1e-6f);
    }
    // u runs along a row, v down the rows: the top-left corner of the Right
    // face is up and toward -X.
    const Vector3D corner = facePointDirection(Right, 0, 0);
    EXPECT_FLOAT_EQ(corner.x(), -0.5f);
    EXPECT_FLOAT_EQ(corner.y(), 0.5f);
    EXPECT_FLOAT_EQ(corner.z(), 0.5f);
    EXPECT_EQ(facePan(None), 0.0f);
    EXPECT_EQ(faceTilt(None), 0.0f);
    EXPECT_EQ(facePan(kMaxFacetType + 1), 0.0f);
}

TEST(FacetGeometry, CenterAndExtent) {
    const struct {
        const char* name;
        Facet facet;
        FacetExtent expected;
    } cases[] = {
        {"whole Right face", makeFacet(Right, 0, 0, 1, 1, 0, 0, 1, 1), {0, 0, kHalfPi, kHalfPi}},
        {"whole Front face", makeFacet(Front, 0, 0, 1, 1, 0, 0, 1, 1), {kThreeHalfPi, 0, kHalfPi, kHalfPi}},
        {"whole Left face", makeFacet(Left, 0, 0, 1, 1, 0, 0, 1, 1), {kPi, 0, kHalfPi, kHalfPi}},
        {"whole Top face", makeFacet(Top, 0, 0, 1, 1, 0, 0, 1, 1), {0, kHalfPi, kHalfPi, kHalfPi}},
        {"whole Bottom face", makeFacet(Bottom, 0, 0, 1, 1, 0, 0, 1, 1), {0, kThreeHalfPi, kHalfPi, kHalfPi}},
        {"left half of Right face",
         makeFacet(Right, 0, 0, 1, 1, 0, 0, 0.5f, 1),
         {kTwoPi - std::atan(0.5f), 0, kQuarterPi, kHalfPi}},
        // Source rectangle does not matter; top quarter rows of the Back face.
        {"top strip of Back face",
         makeFacet(Back, 0.3f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 0.25f),
         {kHalfPi, std::atan(0.375f / std::sqrt(0.25f)), kHalfPi, kQuarterPi - std::atan(0.5f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FacetExtent e = facetCenterAndExtent(c.facet);
        EXPECT_NEAR(e.centerPan, c.expected.centerPan, 1e-6f);
        // The tilt comes from acos of a dot product close to 1 for centres on
        // the horizon, which leaves up to a few 1e-4 rad.
        EXPECT_NEAR(e.centerTilt, c.expected.centerTilt, 5e-4f);
        EXPECT_NEAR(e.angularWidth, c.expected.angularWidth, 1e-6f);
        EXPECT_NEAR(e.angularHeight, c.expected.angularHeight, 1e-6f);
    }
}

TEST(FacetGeometry, PointElevation) {
    // The facet takes the upper left quarter of the mosaic onto the whole face.
    const Facet f = makeFacet(Left, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1);
    EXPECT_EQ(facetPointElevation(f, 0.25f, 0.25f), 0.0f);
    EXPECT_NEAR(facetPointElevation(f, 0.25f, 0.0f), kQuarterPi, 1e-6f);
    EXPECT_NEAR(facetPointElevation(f, 0.25f, 0.5f), -kQuarterPi, 1e-6f);
    // At the face's top left corner the horizontal distance is sqrt(0.5).
    EXPECT_NEAR(facetPointElevation(f, 0.0f, 0.0f), std::atan(0.5f / std::sqrt(0.5f)), 1e-6f);
    EXPECT_NEAR(facetPointElevation(f, 0.5f, 0.375f), -std::atan(0.25f / std::sqrt(0.5f)), 1e-6f);

    // On the middle row rounding must not turn the elevation into NaN.
    for (int i = 0; i <= 200; ++i) {
        const float x = 0.5f * static_cast<float>(i) / 200.0f;
        SCOPED_TRACE(x);
        const float e = facetPointElevation(f, x, 0.25f);
        EXPECT_TRUE(std::isfinite(e));
        EXPECT_NEAR(e, 0.0f, 1e-3f);
    }
}

TEST(FacetGeometry, RowAtElevationInvertsPointElevation) {
    const Facet facets[] = {
        makeFacet(Left, 0.1f, 0.2f, 0.4f, 0.6f, 0.1f, 0.05f, 0.8f, 0.9f),
        makeFacet(Front, 0.5f, 0, 0.5f, 1, 0, 0, 1, 1),
        makeFacet(Top, 0, 0.5f, 1, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f),
    };
    for (const Facet& f : facets) {
        SCOPED_TRACE(::testing::Message() << "facet type " << f.type);
        for (int i = 0; i <= 40; ++i) {
            for (int j = 0; j <= 40; ++j) {
                const float x = f.srcX + f.srcWidth * static_cast<float>(i) / 40.0f;
                const float y = f.srcY + f.srcHeight * static_cast<float>(j) / 40.0f;
                const float e = facetPointElevation(f, x, y);
                // acos of a dot product close to 1 loses precision for small
                // elevations, so rows next to the middle row come back less
                // exactly.
                const float tolerance = std::fabs(e) >= 0.02f ? 5e-6f : 5e-4f;
                EXPECT_NEAR(facetRowAtElevation(f, e, x), y, tolerance) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(FacetGeometry, RowAtElevationClampsToTheMosaic) {
    // Upper half of the mosaic onto the whole Right face.
    const Facet f = makeFacet(Right, 0, 0, 1, 0.5f, 0, 0, 1, 1);
    EXPECT_NEAR(facetRowAtElevation(f, 0.0f, 0.5f), 0.25f, 1e-7f);
    EXPECT_NEAR(facetRowAtElevation(f, -kQuarterPi, 0.5f), 0.5f, 1e-6f);

    // An elevation below the face's bottom row but inside the mosaic.
    const float below = facetRowAtElevation(f, -1.0f, 0.5f);
    EXPECT_NEAR(below, 0.25f + 0.5f * std::tan(1.0f) * 0.5f, 1e-6f);
    EXPECT_NEAR(facetRowAtElevationUnclamped(f, -1.0f, 0.5f), below, 0);

    // Above the top of the mosaic: 0; below its bottom: 1.
    EXPECT_LT(facetRowAtElevationUnclamped(f, 1.2f, 0.5f), 0.0f);
    EXPECT_EQ(facetRowAtElevation(f, 1.2f, 0.5f), 0.0f);
    const float farBelow = facetRowAtElevationUnclamped(f, -1.4f, 0.0f);
    EXPECT_GT(farBelow, 1.0f);
    EXPECT_NEAR(farBelow, 0.25f + std::sqrt(0.5f) * std::tan(1.4f) * 0.5f, 1e-5f);
    EXPECT_EQ(facetRowAtElevation(f, -1.4f, 0.0f), 1.0f);
}

TEST(FacetGeometry, AngleRangeFromTo) {
    const struct {
        float a, b, start, end;
    } cases[] = {
        {0.5f, 2, 0.5f, 2}, {5, 1, 5, 1 + kTwoPi}, {-1, 1, kTwoPi - 1, 1 + kTwoPi}, {7, 8, 7 - kTwoPi, 8 - kTwoPi},
        {2, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " to " << c.b);
        const AngleRange r = angleRangeFromTo(c.a, c.b);
        EXPECT_NEAR(r.start, c.start, 2e-6f);
        EXPECT_NEAR(r.end, c.end, 2e-6f);
    }
}

TEST(FacetGeometry, MergeAngleRanges) {
    const struct {
        AngleRange a, b;
        float start, end;
        bool merged;
    } cases[] = {
        {{0, 1}, {0.5f, 2}, 0, 2, true},
        {{0, 1}, {1.0005f, 2}, 0, 2, true}, // touching within 0.001
        {{0, 1}, {1.002f, 2}, 0, 2, false}, // apart, shorter arc a..b
        {{0, 1}, {2, 3}, 0, 3, false},
        {{0, 1}, {3, 6}, 3, 1 + kTwoPi, false},     // shorter arc through 2 pi
        {{0, 2}, {0.5f, 1}, 0, 2, true},            // b inside a
        {{5, 6}, {0.5f, 5.5f}, 0.5f, 6, true},      // b before a, overlapping its start
        {{5, 6}, {1, 4.9995f}, 1, 6, true},         // b ends where a starts
        {{0, 4}, {3, 7}, 0, kTwoPi - 0.001f, true}, // closes the circle
        {{1, 5}, {4.5f, 1.2f}, 1, 1 + kTwoPi - 0.001f, true},
        {{5, 1}, {0.5f, 2}, 5, 2 + kTwoPi, true},             // a passes through 2 pi
        {{1, 2}, {3, 1.5f}, 3, 2 + kTwoPi, true},             // b runs through 2 pi into a
        {{1, 2}, {3, 1.5f + kTwoPi}, 3, 2 + kTwoPi, true},    // same, b's end unrolled
        {{1, 2}, {3, 2.5f + kTwoPi}, 3, 2.5f + kTwoPi, true}, // b holds a
        // Both pass through 2 pi and b starts first: b's end needs two turns.
        {{6, 0.5f}, {5.5f, 0.2f}, 5.5f, 0.5f + kTwoPi, true},
        {{6, 0.5f + kTwoPi}, {5.5f, 0.2f + kTwoPi}, 5.5f, 0.5f + kTwoPi, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "(" << c.a.start << ", " << c.a.end << ") + (" << c.b.start << ", " << c.b.end << ")");
        const MergedRange m = mergeAngleRanges(c.a, c.b);
        EXPECT_EQ(m.merged, c.merged);
        EXPECT_NEAR(m.range.start, c.start, 2e-6f);
        EXPECT_NEAR(m.range.end, c.end, 2e-6f);
    }
}

} // namespace
} // namespace zelvo::pamrix
