// Data bounds of a context: from the facets' geometry, then refined by the
// dark border found above and below the picture of each side facet, on the
// sensor packings of the context's own mosaic and on the corner cases of the
// facet combination.
#include "context/context_impl.h"
#include "context/data_bounds.h"
#include "geometry/spherical.h"
#include "layout/facet_geometry.h"
#include "support/gl_test_context.h"

#include "support/gl_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo::pamrix {
namespace {

using pamrix_test::makeFacet;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

LayoutInfo layoutOf(std::vector<Facet> facets) {
    LayoutInfo layout;
    layout.version = 1;
    layout.facets = std::move(facets);
    return layout;
}

// The sensor packings of the context's own mosaic: side sensors stacked over
// the whole width, each filling the lower part of its face, and optionally a
// bottom sensor below them.
struct Packing {
    LayoutInfo layout;
    uint64_t width;
    uint64_t height;
};

Packing threeSides(bool withBottom) {
    std::vector<Facet> facets;
    for (const auto& [type, srcY] : {std::pair{Front, 0.0f}, {Left, 0.22615007f}, {Right, 0.45231f}})
        facets.push_back(makeFacet(type, 0, srcY, 1, 0.21653f, 0, 0.3284f, 1, 0.6716f));
    if (withBottom) facets.push_back(makeFacet(Bottom, 0, 0.66883f, 1, 0.3223899f, 0, 0, 1, 1));
    return {layoutOf(facets), 864, 2680};
}

Packing fourSides(bool withBottom) {
    std::vector<Facet> facets;
    for (const auto& [type, srcY] : {std::pair{Front, 0.0f}, {Left, 0.17724f}, {Back, 0.35448f}, {Right, 0.53172f}})
        facets.push_back(makeFacet(type, 0, srcY, 1, 0.16791f, 0, 0.4375f, 1, 0.5625f));
    if (withBottom) facets.push_back(makeFacet(Bottom, 0, 0.69963f, 1, 0.29851f, 0, 0, 1, 1));
    return {layoutOf(facets), 800, 2680};
}

// First and one-past-last mosaic row of a facet.
long firstRow(const Facet& f, uint64_t height) { return std::lround(static_cast<double>(height) * f.srcY); }
long endRow(const Facet& f, uint64_t height) {
    return std::lround(static_cast<double>(height) * (static_cast<double>(f.srcY) + f.srcHeight));
}

// Rows of dark border at the top and the bottom of a side facet.
struct Border {
    double top;    // fraction of the facet's rows
    double bottom; // fraction of the facet's rows
};
long topBorderRows(const Facet& f, uint64_t h, Border b) {
    return std::lround(b.top * (endRow(f, h) - firstRow(f, h)));
}
long bottomBorderRows(const Facet& f, uint64_t h, Border b) {
    return std::lround(b.bottom * (endRow(f, h) - firstRow(f, h)));
}

using Pixel = std::array<uint8_t, 4>; // bytes in memory order (B, G, R, A for BGRA)

// Plane 0 of a frame: border everywhere, picture inside every facet except
// the dark rows at the top and bottom of each side facet.
std::vector<uint8_t> paintFrame(const LayoutInfo& layout, uint64_t w, uint64_t h, size_t bytesPerSample, Pixel border,
                                Pixel picture, Border b) {
    std::vector<uint8_t> frame(w * h * bytesPerSample);
    auto fillRows = [&](long from, long to, const Pixel& p) {
        for (uint64_t i = static_cast<uint64_t>(from) * w; i < static_cast<uint64_t>(to) * w; ++i)
            for (size_t k = 0; k < bytesPerSample; ++k) frame[i * bytesPerSample + k] = p[k];
    };
    fillRows(0, static_cast<long>(h), border);
    for (const Facet& f : layout.facets) {
        long from = firstRow(f, h), to = endRow(f, h);
        if (isSideFacet(f.type)) {
            from += topBorderRows(f, h, b);
            to -= bottomBorderRows(f, h, b);
        }
        fillRows(from, to, picture);
    }
    return frame;
}

// The bounds the facets' geometry gives these packings (all side facets
// alike): pan over the side faces (Left, Front, Right for three; the full
// circle for four); tilt from the lowest to the highest corner of the side
// facets without a bottom facet, and with one from the lower edge of the
// bottom facet's range (the ring next to the sides for the full circle) to
// the top of the side facets' range.
DataBounds facetBounds(const Packing& p) {
    bool bottom = false;
    std::vector<Facet> sides;
    for (const Facet& f : p.layout.facets) {
        if (f.type == Bottom) bottom = true;
        if (isSideFacet(f.type)) sides.push_back(f);
    }
    const Facet& s = sides.front();
    const bool fullCircle = sides.size() == 4;
    DataBounds b;
    const float panCentre = fullCircle ? kTwoPi - 0.0005f : kThreeHalfPi;
    const float panWidth = fullCircle ? kTwoPi - 0.001f : 3 * kHalfPi;
    float tiltLow;
    float tiltHigh;
    if (!bottom) {
        tiltLow = facetPointElevation(s, 0, s.srcY + s.srcHeight);
        tiltHigh = facetPointElevation(s, 0, s.srcY);
    } else {
        const FacetExtent e = facetCenterAndExtent(s);
        tiltHigh = wrapAngle(e.centerTilt + e.angularHeight / 2);
        tiltLow = (fullCircle ? 5 * kPi / 3 : 5 * kPi / 4) - kTwoPi;
    }
    const float tiltCentre = wrapAngle((tiltLow + tiltHigh) / 2);
    if (bottom && !fullCircle) {
        b.originPan = panCentre;
        b.originTilt = tiltCentre;
    } else {
        b.centerPan = panCentre;
        b.centerTilt = tiltCentre;
    }
    b.angularWidth = panWidth;
    b.angularHeight = tiltHigh - tiltLow;
    return b;
}

// Directions compare on the circle (0 and just below 2 pi are close). The
// pan fields and the tilt fields each have their tolerance.
void expectBoundsNear(const DataBounds& actual, const DataBounds& expected, float panTolerance, float tiltTolerance) {
    EXPECT_LE(angularDistance(actual.originPan, expected.originPan), panTolerance) << actual.originPan;
    EXPECT_LE(angularDistance(actual.originTilt, expected.originTilt), tiltTolerance) << actual.originTilt;
    EXPECT_EQ(actual.originRoll, 0.0f);
    EXPECT_LE(angularDistance(actual.centerPan, expected.centerPan), panTolerance) << actual.centerPan;
    EXPECT_LE(angularDistance(actual.centerTilt, expected.centerTilt), tiltTolerance) << actual.centerTilt;
    EXPECT_NEAR(actual.angularWidth, expected.angularWidth, panTolerance);
    EXPECT_NEAR(actual.angularHeight, expected.angularHeight, tiltTolerance);
}

void expectBoundsNear(const DataBounds& actual, const DataBounds& expected, float tolerance) {
    expectBoundsNear(actual, expected, tolerance, tolerance);
}

size_t measuredFacets(const ContextImpl& ctx) {
    size_t n = 0;
    for (const auto& entry : ctx.facets()) n += entry.second ? 1 : 0;
    return n;
}

class DataBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override { pamrix_test::drainGlErrors(); }
};

// --- Scanning the sensor packings --------------------------------------

struct ScanCase {
    const char* name;
    Packing packing;
    uint32_t i420;
    Pixel border;
    Pixel picture;
    Border rows;
    bool accepted; // the measured tilt extent is within 10 % of the facets'
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

std::string scanCaseName(const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; }

class DataBoundsScan : public DataBoundsTest, public ::testing::WithParamInterface<ScanCase> {};

// Independently of the scan: the data edges lie where the border rows end,
// seen through the facet's outermost column (where a row lies lowest above,
// or highest below, the horizon). A result within one and a half rows'
// worth of elevation is where the walk stops: on the last border or first
// picture row, whose centre the frame places at (row + 0.5) / (height - 1).
TEST_P(DataBoundsScan, FindsTheBorderOfEverySideFacet) {
    const ScanCase& c = GetParam();
    const Packing& p = c.packing;
    ContextImpl ctx(1, c.i420);
    ctx.setStreamLayout(p.layout, p.width, p.height);
    const std::vector<uint8_t> frame =
        paintFrame(p.layout, p.width, p.height, ctx.bytesPerSample(), c.border, c.picture, c.rows);
    ctx.updateDataBoundsFromFrame(frame.data(), p.layout, p.width, p.height);
    EXPECT_FALSE(ctx.dataBoundsPending());

    const float h = static_cast<float>(p.height);
    bool bottomFacet = false;
    for (const Facet& f : p.layout.facets) bottomFacet = bottomFacet || f.type == Bottom;
    float hi = kPi;
    float lo = -kPi;
    float tolerance = 0;
    for (const Facet& f : p.layout.facets) {
        if (!isSideFacet(f.type)) continue;
        const long top = firstRow(f, p.height) + topBorderRows(f, p.height, c.rows);
        const long end = endRow(f, p.height) - bottomBorderRows(f, p.height, c.rows);
        hi = std::min(hi, facetPointElevation(f, 0, static_cast<float>(top) / h));
        // With a bottom facet the lower edge is not looked for: it stays at
        // the facet's lower corner.
        lo = bottomFacet ? facetPointElevation(f, 0, f.srcY + f.srcHeight)
                         : std::max(lo, facetPointElevation(f, 0, static_cast<float>(end) / h));
        const float rowTop = facetPointElevation(f, 0, static_cast<float>(top) / h) -
                             facetPointElevation(f, 0, static_cast<float>(top + 1) / h);
        const float rowBottom = facetPointElevation(f, 0, static_cast<float>(end - 1) / h) -
                                facetPointElevation(f, 0, static_cast<float>(end) / h);
        tolerance = std::max({tolerance, 1.5f * rowTop, 1.5f * rowBottom});
    }

    const DataBounds fromFacets = facetBounds(p);
    const float measuredHeight = hi - lo;
    const float deviation = std::fabs(fromFacets.angularHeight - measuredHeight) / fromFacets.angularHeight;
    // The table says which side of the 10 % line each case lies on, well away
    // from it.
    ASSERT_EQ(deviation < 0.1f, c.accepted) << "deviation " << deviation;
    ASSERT_GT(std::fabs(deviation - 0.1f), 0.01f) << "deviation " << deviation;

    const DataBounds actual = ctx.dataBounds();
    if (c.accepted) {
        DataBounds expected = fromFacets;
        const float middle = wrapAngle((hi + lo) / 2);
        (expected.originTilt == 0 ? expected.centerTilt : expected.originTilt) = middle;
        expected.angularHeight = measuredHeight;
        expectBoundsNear(actual, expected, 1e-5f, tolerance);
        EXPECT_EQ(measuredFacets(ctx), ctx.facets().size());
    } else {
        expectBoundsNear(actual, fromFacets, 1e-5f);
        EXPECT_EQ(measuredFacets(ctx), 0u);
    }
}

const Pixel kDark{5, 5, 5, 255};
const Pixel kBright{200, 200, 200, 255};

INSTANTIATE_TEST_SUITE_P(
    SensorPackings, DataBoundsScan,
    ::testing::Values(
        ScanCase{"ThreeSidesI420", threeSides(false), 1, kDark, kBright, {0.02, 0.02}, true},
        ScanCase{"ThreeSidesBgra", threeSides(false), 0, kDark, kBright, {0.02, 0.02}, true},
        // Luma above 26 is picture; 26 is border.
        ScanCase{"ThreeSidesI420Threshold", threeSides(false), 1, {26}, {27}, {0.04, 0.01}, true},
        // BGRA: any colour byte above 10 is picture, whatever the alpha.
        ScanCase{
            "ThreeSidesBgraBlueOnly", threeSides(false), 0, {10, 10, 10, 255}, {11, 0, 0, 255}, {0.04, 0.01}, true},
        ScanCase{"FourSidesBgraGreenOnly", fourSides(false), 0, {10, 10, 10, 255}, {0, 11, 0, 0}, {0.02, 0.01}, true},
        ScanCase{"FourSidesBgraRedOnly", fourSides(false), 0, kDark, {0, 0, 11, 0}, {0.03, 0.0}, true},
        ScanCase{"FourSidesI420", fourSides(false), 1, kDark, kBright, {0.0, 0.02}, true},
        // Borders this large shrink the tilt extent by more than 10 %.
        ScanCase{"ThreeSidesLargeBorderI420", threeSides(false), 1, kDark, kBright, {0.10, 0.05}, false},
        ScanCase{"FourSidesLargeBorderBgra", fourSides(false), 0, kDark, kBright, {0.08, 0.05}, false},
        // With a bottom facet the facets' tilt range reaches into the bottom
        // face, which the side facets' edges never do.
        ScanCase{"ThreeSidesAndBottomI420", threeSides(true), 1, kDark, kBright, {0.02, 0.02}, false},
        ScanCase{"FourSidesAndBottomBgra", fourSides(true), 0, kDark, kBright, {0.10, 0.05}, false}),
    scanCaseName);

// An opaque BGRA frame is not picture everywhere: alpha alone is no data.
// Were alpha counted, the walks would run through the dark rows to the
// frame's edges and the bounds would not be the ones of the dark border.
TEST_F(DataBoundsTest, OpaqueBgraBorderIsBorder) {
    const Packing p = threeSides(false);
    ContextImpl bgra(1, 0);
    ContextImpl i420(1, 1);
    bgra.setStreamLayout(p.layout, p.width, p.height);
    i420.setStreamLayout(p.layout, p.width, p.height);
    const Border rows{0.03, 0.02};
    const std::vector<uint8_t> bgraFrame = paintFrame(p.layout, p.width, p.height, 4, {0, 0, 0, 255}, kBright, rows);
    const std::vector<uint8_t> i420Frame = paintFrame(p.layout, p.width, p.height, 1, {0}, {200}, rows);
    bgra.updateDataBoundsFromFrame(bgraFrame.data(), p.layout, p.width, p.height);
    i420.updateDataBoundsFromFrame(i420Frame.data(), p.layout, p.width, p.height);
    EXPECT_EQ(bgra.dataBounds(), i420.dataBounds());
    EXPECT_FALSE(bgra.dataBounds() == facetBounds(p));
}

// --- The lifecycle of a measurement ------------------------------------

TEST_F(DataBoundsTest, DiscardedMeasurementIsRepeatedAfterTheNextLayout) {
    const Packing p = threeSides(false);
    ContextImpl ctx(1, 1);
    const std::vector<uint8_t> large = paintFrame(p.layout, p.width, p.height, 1, {5}, {200}, {0.10, 0.05});
    const std::vector<uint8_t> small = paintFrame(p.layout, p.width, p.height, 1, {5}, {200}, {0.02, 0.02});
    EXPECT_EQ(ctx.dataBounds(), DataBounds{});

    ctx.setStreamLayout(p.layout, p.width, p.height);
    EXPECT_TRUE(ctx.dataBoundsPending());
    ctx.updateDataBoundsFromFrame(large.data(), p.layout, p.width, p.height);
    const DataBounds fromFacets = ctx.dataBounds();
    expectBoundsNear(fromFacets, facetBounds(p), 1e-5f);
    EXPECT_EQ(measuredFacets(ctx), 0u);

    // A second upload without a layout change does nothing.
    ctx.updateDataBoundsFromFrame(small.data(), p.layout, p.width, p.height);
    EXPECT_EQ(ctx.dataBounds(), fromFacets);
    EXPECT_EQ(measuredFacets(ctx), 0u);

    // The next announcement measures the facets again.
    ctx.setStreamLayout(p.layout, p.width, p.height);
    ctx.updateDataBoundsFromFrame(small.data(), p.layout, p.width, p.height);
    const DataBounds measured = ctx.dataBounds();
    EXPECT_FALSE(measured == fromFacets);
    EXPECT_EQ(measured.angularWidth, fromFacets.angularWidth);
    EXPECT_LT(measured.angularHeight, fromFacets.angularHeight);
    EXPECT_EQ(measuredFacets(ctx), 3u);

    // Measured facets are not measured again, whatever the frame.
    ctx.setStreamLayout(p.layout, p.width, p.height);
    ctx.updateDataBoundsFromFrame(large.data(), p.layout, p.width, p.height);
    EXPECT_EQ(ctx.dataBounds(), measured);
    EXPECT_FALSE(ctx.dataBoundsPending());
}

// Without a frame nothing is walked: the edges are the rows where each
// column reaches the facets' corner elevations, so the measurement gives
// back the facets' own tilt extent (within a pixel row or two).
TEST_F(DataBoundsTest, NullFrameMeasuresTheFacetsThemselves) {
    const Packing p = threeSides(false);
    ContextImpl ctx(1, 0);
    ctx.setStreamLayout(p.layout, p.width, p.height);
    ctx.updateDataBoundsFromFrame(nullptr, p.layout, p.width, p.height);
    expectBoundsNear(ctx.dataBounds(), facetBounds(p), 0.005f);
    EXPECT_EQ(measuredFacets(ctx), 3u);
}

// A Top facet: no column is scanned for the upper edge, so a top border
// changes nothing while a bottom border does. Side facets on the upper part
// of their faces, so that the measurement is kept, with dark rows between
// them as in the camera's mosaics.
TEST_F(DataBoundsTest, TopFacetSuppressesTheTopScan) {
    std::vector<Facet> facets;
    for (const auto& [type, srcY] : {std::pair{Front, 0.0f}, {Left, 0.26f}, {Right, 0.52f}})
        facets.push_back(makeFacet(type, 0, srcY, 1, 0.24f, 0, 0, 1, 0.7f));
    facets.push_back(makeFacet(Top, 0, 0.78f, 1, 0.22f, 0, 0, 1, 1));
    const LayoutInfo layout = layoutOf(facets);
    auto measure = [&](Border rows) {
        ContextImpl ctx(1, 1);
        ctx.setStreamLayout(layout, 1000, 1000);
        const std::vector<uint8_t> frame = paintFrame(layout, 1000, 1000, 1, {5}, {200}, rows);
        ctx.updateDataBoundsFromFrame(frame.data(), layout, 1000, 1000);
        EXPECT_TRUE(ctx.hasTopFacet());
        EXPECT_EQ(measuredFacets(ctx), 4u);
        return ctx.dataBounds();
    };
    const DataBounds plain = measure({0, 0.02});
    EXPECT_EQ(measure({0.2, 0.02}), plain);
    EXPECT_FALSE(measure({0, 0.05}) == plain);
}

// Top and Bottom facets: no column is scanned at all. In non-camera mode the
// measured edges are then exactly the side facets' corners, nothing changes
// and the facets stay measured, however dark the frame's borders.
TEST_F(DataBoundsTest, TopAndBottomFacetsSuppressEveryScan) {
    Packing p = threeSides(true);
    p.layout.facets.push_back(makeFacet(Top, 0, 0, 0.5f, 0.2f, 0, 0, 1, 1));
    ContextImpl ctx(1, 1);
    ctx.setNonOrvanaMode(true);
    ctx.setStreamLayout(p.layout, p.width, p.height);
    const std::vector<uint8_t> frame = paintFrame(p.layout, p.width, p.height, 1, {5}, {200}, {0.2, 0.2});
    ctx.updateDataBoundsFromFrame(frame.data(), p.layout, p.width, p.height);
    EXPECT_EQ(ctx.dataBounds(), (DataBounds{0, 0, 0, 0, 0, kTwoPi, kPi}));
    EXPECT_EQ(measuredFacets(ctx), 5u);
}

// --- Facet combinations ------------------------------------------------

struct FacetCase {
    const char* name;
    std::vector<Facet> facets;
    DataBounds expected;
    bool hasTop, hasBottom, panFullCircle;
    float tiltTolerance = 1e-4f;
};

void PrintTo(const FacetCase& c, std::ostream* os) { *os << c.name; }

std::string facetCaseName(const ::testing::TestParamInfo<FacetCase>& info) { return info.param.name; }

class DataBoundsFromFacets : public DataBoundsTest, public ::testing::WithParamInterface<FacetCase> {};

// Measured without a frame, which leaves the pan fields alone. The tilt
// fields stay as the facets give them (the measurement is discarded or has
// no side facet to look at), except for the four side faces, where it gives
// back their own tilt extent within a few rows (1024 rows per face).
TEST_P(DataBoundsFromFacets, CombinesTheFacets) {
    const FacetCase& c = GetParam();
    const LayoutInfo layout = layoutOf(c.facets);
    ContextImpl ctx(1, 1);
    ctx.setStreamLayout(layout, 1024, 1024);
    ctx.updateDataBoundsFromFrame(nullptr, layout, 1024, 1024);
    expectBoundsNear(ctx.dataBounds(), c.expected, 1e-4f, c.tiltTolerance);
    EXPECT_EQ(ctx.hasTopFacet(), c.hasTop);
    EXPECT_EQ(ctx.hasBottomFacet(), c.hasBottom);
    EXPECT_EQ(ctx.panFullCircle(), c.panFullCircle);
}

const Facet kTopFace = makeFacet(Top, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1);
const Facet kBottomFace = makeFacet(Bottom, 0.5f, 0, 0.5f, 0.5f, 0, 0, 1, 1);

// The corner elevation of a whole side face, atan(0.5 / sqrt(0.5)).
const float kCorner = std::atan(0.5f / std::sqrt(0.5f));

INSTANTIATE_TEST_SUITE_P(
    Combinations, DataBoundsFromFacets,
    ::testing::Values(
        // Four whole side faces close the circle: the pan range becomes
        // (pi, 3 pi - 0.001); the tilt runs between the faces' corners.
        FacetCase{"FourSideFacesCloseTheCircle",
                  {makeFacet(Front, 0, 0, 0.25f, 1, 0, 0, 1, 1), makeFacet(Back, 0.25f, 0, 0.25f, 1, 0, 0, 1, 1),
                   makeFacet(Left, 0.5f, 0, 0.25f, 1, 0, 0, 1, 1), makeFacet(Right, 0.75f, 0, 0.25f, 1, 0, 0, 1, 1)},
                  {0, 0, 0, kTwoPi - 0.0005f, 0, kTwoPi - 0.001f, 2 * kCorner},
                  false,
                  false,
                  true,
                  0.005f},
        FacetCase{
            "TopAndBottomAloneGiveTheSphere", {kTopFace, kBottomFace}, {0, 0, 0, 0, 0, kTwoPi, kPi}, true, true, false},
        FacetCase{"TopAndBottomWithSidesGiveTheSphere",
                  {makeFacet(Front, 0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 1, 0.5f), kTopFace, kBottomFace,
                   makeFacet(Left, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 1)},
                  {0, 0, 0, 0, 0, kTwoPi, kPi},
                  true,
                  true,
                  false},
        FacetCase{"TopAloneIsItsFace", {kTopFace}, {0, 0, 0, 0, kHalfPi, kHalfPi, kHalfPi}, true, false, false},
        FacetCase{
            "BottomAloneIsItsFace", {kBottomFace}, {0, 0, 0, 0, kThreeHalfPi, kHalfPi, kHalfPi}, false, true, false},
        // Front, Left, Right are merged as Left, Front, Right. Front has no
        // pan extent but reaches up to pi/4: merged first, Left would replace
        // its tilt range as if it were the first facet, and the top would be
        // that of the Left and Right facets (lower half of the face, -0.07).
        // Merged second, it lifts the top to pi/4; with the bottom face
        // (from 5 pi/4) the tilt extent is pi, centred at 7 pi/4.
        FacetCase{"ThreeSidesAreMergedLeftFrontRight",
                  {makeFacet(Front, 0, 0, 1e-8f, 0.5f, 0.5f, 0, 1e-8f, 1),
                   makeFacet(Left, 0.25f, 0, 0.25f, 0.5f, 0, 0.5f, 1, 0.5f),
                   makeFacet(Right, 0.5f, 0, 0.25f, 0.5f, 0, 0.5f, 1, 0.5f), kBottomFace},
                  {kThreeHalfPi, 7 * kQuarterPi, 0, 0, 0, 3 * kHalfPi, kPi},
                  false,
                  true,
                  false}),
    facetCaseName);

// The facets' bounds as the pure function gives them, with no context and
// no frame: the same table, the tilt exact but for the four side faces'
// closing of the circle.
TEST_P(DataBoundsFromFacets, FollowFromTheFacetsAlone) {
    const FacetCase& c = GetParam();
    const FacetBounds b = dataBoundsFromFacets(c.facets);
    expectBoundsNear(b.bounds, c.expected, 1e-4f, c.tiltTolerance);
    EXPECT_EQ(b.hasTopFacet, c.hasTop);
    EXPECT_EQ(b.hasBottomFacet, c.hasBottom);
    EXPECT_EQ(b.panFullCircle, c.panFullCircle);
}

// The tilt refinement: kept as the facets give it when nothing changed,
// moved to the measured span within 10 % of the facets' extent (the centre,
// or the origin of bounds that have one), refused beyond and for NaN.
TEST_F(DataBoundsTest, RefinedTiltFollowsTheMeasuredSpanWithinTenPercent) {
    DataBounds centred;
    centred.centerTilt = 0.1f;
    centred.angularWidth = kPi;
    centred.angularHeight = 1.0f;
    DataBounds withOrigin = centred;
    withOrigin.originTilt = 0.3f;

    EXPECT_EQ(refineDataBoundsTilt(centred, -2.0f, 2.0f, false), std::optional<DataBounds>(centred));
    for (const DataBounds& from : {centred, withOrigin}) {
        const std::optional<DataBounds> refined = refineDataBoundsTilt(from, -0.35f, 0.6f, true);
        ASSERT_TRUE(refined.has_value());
        EXPECT_NEAR(refined->angularHeight, 0.95f, 1e-6f);
        const float moved = from.originTilt == 0 ? refined->centerTilt : refined->originTilt;
        const float kept = from.originTilt == 0 ? refined->originTilt : refined->centerTilt;
        EXPECT_NEAR(moved, 0.125f, 1e-6f);
        EXPECT_EQ(kept, from.originTilt == 0 ? 0.0f : from.centerTilt);
        EXPECT_EQ(refined->angularWidth, from.angularWidth);
    }
    EXPECT_FALSE(refineDataBoundsTilt(centred, -0.5f, 0.35f, true).has_value()); // 15 % short
    EXPECT_FALSE(refineDataBoundsTilt(centred, -0.6f, 0.6f, true).has_value());  // 20 % over
    EXPECT_FALSE(refineDataBoundsTilt(centred, kNaN, 0.6f, true).has_value());
}

// The border scan alone: each side facet's scanned edges lie where the
// painted border rows end (seen through the facet's outermost column, as in
// the context's test above), an edge not scanned is the facet's corner.
// Below a side facet that a bottom facet's picture follows, the walk would
// run on into it: there the lower edge is never scanned.
TEST_P(DataBoundsScan, MeasuresEachSideFacetAlone) {
    const ScanCase& c = GetParam();
    const Packing& p = c.packing;
    bool bottomFacet = false;
    for (const Facet& f : p.layout.facets) bottomFacet = bottomFacet || f.type == Bottom;
    const std::vector<uint8_t> frame =
        paintFrame(p.layout, p.width, p.height, c.i420 == 1 ? 1 : 4, c.border, c.picture, c.rows);
    const float h = static_cast<float>(p.height);
    for (const Facet& f : p.layout.facets) {
        if (!isSideFacet(f.type)) continue;
        const long top = firstRow(f, p.height) + topBorderRows(f, p.height, c.rows);
        const long end = endRow(f, p.height) - bottomBorderRows(f, p.height, c.rows);
        const float rowTop = facetPointElevation(f, 0, static_cast<float>(top) / h) -
                             facetPointElevation(f, 0, static_cast<float>(top + 1) / h);
        const float rowBottom = facetPointElevation(f, 0, static_cast<float>(end - 1) / h) -
                                facetPointElevation(f, 0, static_cast<float>(end) / h);
        const FacetEdges both = measureFacetEdges(frame.data(), f, p.width, p.height, c.i420 == 1, true, !bottomFacet);
        EXPECT_NEAR(both.top, facetPointElevation(f, 0, static_cast<float>(top) / h), 1.5f * rowTop);
        if (!bottomFacet) {
            EXPECT_NEAR(both.bottom, facetPointElevation(f, 0, static_cast<float>(end) / h), 1.5f * rowBottom);
        }
        const FacetEdges none = measureFacetEdges(frame.data(), f, p.width, p.height, c.i420 == 1, false, false);
        EXPECT_EQ(none.top, std::min(facetPointElevation(f, f.srcX + f.srcWidth, f.srcY),
                                     facetPointElevation(f, f.srcX, f.srcY)));
        EXPECT_EQ(none.bottom, std::min(facetPointElevation(f, f.srcX + f.srcWidth, f.srcY + f.srcHeight),
                                        facetPointElevation(f, f.srcX, f.srcY + f.srcHeight)));
    }
}

// --- Degenerate facets and frames --------------------------------------

struct DegenerateCase {
    const char* name;
    Facet side;
    uint64_t width, height;
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

std::string degenerateCaseName(const ::testing::TestParamInfo<DegenerateCase>& info) { return info.param.name; }

class DataBoundsDegenerate : public DataBoundsTest, public ::testing::WithParamInterface<DegenerateCase> {};

// Zero, negative and NaN sizes make infinities and NaN of the facet
// geometry, and tiny frames leave no room to walk: the scan reads only
// pixels of the frame (the frame holds exactly its pixels, or one byte when
// it has none, for the address sanitizer), walks that run to the frame's
// edges (all picture, all border) stop there, and a NaN in the measured range
// discards the measurement.
TEST_P(DataBoundsDegenerate, ReadsOnlyTheFrame) {
    const DegenerateCase& c = GetParam();
    const LayoutInfo layout = layoutOf({makeFacet(Front, 0, 0, 1, 0.5f, 0, 0.5f, 1, 0.5f), c.side});
    for (uint32_t i420 : {1u, 0u}) {
        for (uint8_t fill : {200, 0}) {
            SCOPED_TRACE(std::string(i420 ? "I420" : "BGRA") + (fill ? " picture" : " border"));
            ContextImpl ctx(1, i420);
            ctx.setStreamLayout(layout, 64, 64);
            std::vector<uint8_t> frame(std::max<uint64_t>(c.width * c.height * ctx.bytesPerSample(), 1), fill);
            ctx.updateDataBoundsFromFrame(frame.data(), layout, c.width, c.height);
            const DataBounds b = ctx.dataBounds();
            const bool finite =
                std::isfinite(b.centerTilt) && std::isfinite(b.originTilt) && std::isfinite(b.angularHeight);
            // Either kept with a usable tilt range, or discarded.
            EXPECT_TRUE(measuredFacets(ctx) == 0 || (finite && measuredFacets(ctx) == 2));
            if (std::isnan(facetPointElevation(c.side, c.side.srcX, c.side.srcY))) {
                EXPECT_EQ(measuredFacets(ctx), 0u);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Facets, DataBoundsDegenerate,
    ::testing::Values(DegenerateCase{"ZeroSourceWidth", makeFacet(Left, 0.5f, 0.5f, 0, 0.5f, 0, 0, 1, 1), 64, 64},
                      DegenerateCase{"ZeroSourceHeight", makeFacet(Left, 0, 0.5f, 1, 0, 0, 0, 1, 1), 64, 64},
                      DegenerateCase{"ZeroHeights", makeFacet(Left, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0), 64, 64},
                      DegenerateCase{"ZeroWidths", makeFacet(Left, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0, 1), 64, 64},
                      DegenerateCase{"NegativeSourceHeight", makeFacet(Left, 0, 0.9f, 1, -0.4f, 0, 0, 1, 1), 64, 64},
                      DegenerateCase{"NegativeDestinationHeight", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0.9f, 1, -0.8f),
                                     64, 64},
                      DegenerateCase{"NaNDestination", makeFacet(Left, 0, 0.5f, 1, 0.5f, kNaN, kNaN, 1, 1), 64, 64},
                      DegenerateCase{"NaNSourceY", makeFacet(Left, 0, kNaN, 1, 0.5f, 0, 0, 1, 1), 64, 64},
                      DegenerateCase{"OnePixelFrame", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 1, 1},
                      DegenerateCase{"OneColumnFrame", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 1, 64},
                      DegenerateCase{"OneRowFrame", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 64, 1},
                      DegenerateCase{"NoRows", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 64, 0},
                      DegenerateCase{"NoColumns", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 0, 64},
                      DegenerateCase{"WholeFrame", makeFacet(Left, 0, 0.5f, 1, 0.5f, 0, 0, 1, 1), 64, 64}),
    degenerateCaseName);

} // namespace
} // namespace zelvo::pamrix
