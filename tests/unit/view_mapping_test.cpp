// The coordinate conversions of every kind of view, checked against the
// pictures the views really draw: a view pixel converted to a mosaic position
// must show that mosaic pixel of the coded cube. Also the round trips between
// view pixels, directions and mosaic positions, the texts and codes of the
// exports, and the mosaic rules on the camera's stacked layout.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "support/api_fixtures.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::Direction;
using pamrix_test::lastError;

constexpr int kSide = 256;
constexpr float kTwoPiF = 6.2831855f;
constexpr double kPiD = 3.14159265358979323846;
constexpr uint8_t kBox[3] = {250, 40, 130}; // letterbox red, green, blue; red 250 is no face code
constexpr int kTopFace = 4;                 // library face order: -X, +X, -Z, +Z, +Y, -Y

using pamrix_test::kStackedLayout;

enum class ViewKind : uint32_t { Immersive = 0, Mercator = 1, Optimized270 = 2 };

// A view created and deleted through the exports.
struct ScopedView {
    ScopedView(int32_t context, ViewKind kind, int width, int height) {
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context, static_cast<uint32_t>(kind), &id),
                  ZELVO_PAMRIX_SUCCESS)
            << lastError(context);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(id, width, height), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_set_letterboxing_color(id, kBox[0], kBox[1], kBox[2]), ZELVO_PAMRIX_SUCCESS);
    }
    ~ScopedView() { zelvo_pamrix_gl_delete_view_generator(id); }
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;
    int32_t id = 0;
};

struct MosaicPos {
    int32_t x = -2, y = -2;
};

MosaicPos viewToMosaic(int32_t view, int x, int y) {
    MosaicPos m;
    EXPECT_EQ(zelvo_pamrix_gl_view_to_mosaic_pos(view, x, y, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
    return m;
}

// What a rendered pixel shows.
struct Shown {
    enum Kind { Letterbox, Black, Picture, Unknown } kind;
    int face = -1;
    double u = 0, v = 0; // texel of the face, as coded
    Direction direction{};
};

Shown shownAt(const std::vector<uint8_t>& image, int width, int x, int y) {
    const uint8_t* p = &image[(size_t(y) * width + x) * 4];
    if (p[2] == kBox[0] && p[1] == kBox[1] && p[0] == kBox[2]) return {Shown::Letterbox};
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return {Shown::Black};
    Shown s{Shown::Picture};
    if (!pamrix_test::decodeDirection(p, kSide, s.direction)) return {Shown::Unknown};
    // Red codes the face (20, 60, ... 220); with side 256 blue is the column
    // and green the row.
    s.face = p[2] / 40;
    s.u = p[0];
    s.v = p[1];
    return s;
}

// Direction of the centre of coded-cube mosaic pixel (column, row texel v) on
// face f.
Direction mosaicDirection(int face, double column, double v) {
    return pamrix_test::cubeDirection(face, (column + 0.5) / kSide, (v + 0.5) / kSide);
}

// Does the rendered pixel show mosaic position m? Same face: within two
// texels. Across a cube edge the faces differ: the directions must agree
// within about two texels. A row on the boundary of two stacked faces is the
// last row of the upper face as well as the first of the lower one.
bool showsMosaicPixel(const Shown& s, const MosaicPos& m) {
    struct Candidate {
        int face;
        double v;
    };
    std::vector<Candidate> candidates{{m.y / kSide, double(m.y % kSide)}};
    if (m.y % kSide == 0 && m.y > 0) candidates.push_back({m.y / kSide - 1, double(kSide)});
    for (const Candidate& c : candidates) {
        if (c.face == s.face && std::fabs(s.u - m.x) <= 2 && std::fabs(s.v - c.v) <= 2) return true;
        if (pamrix_test::angleBetween(s.direction, mosaicDirection(c.face, m.x, c.v)) <= 0.02) return true;
    }
    return false;
}

class CodedCubeMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(kSide);
        _stream = pamrix_test::showCodedCube(_context.id, cube);
        ASSERT_NE(_stream, 0) << lastError(_context.id);
        ASSERT_EQ(_context.impl().dataBounds().angularWidth, kTwoPiF);
    }
    void TearDown() override {
        zelvo_pamrix_gl_delete_video_stream(_stream);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void setCorridor(bool on) {
        ASSERT_EQ(zelvo_pamrix_override_corridor_mode(_context.id, on), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_enable_corridor_mode_correction(_context.id, on), ZELVO_PAMRIX_SUCCESS);
    }

    static std::vector<uint8_t> render(int32_t view, int width, int height) {
        glClearColor(0, 0, 0, 0);
        return pamrix_test::renderView(view, width, height);
    }

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0;
};

struct Scene {
    const char* name;
    ViewKind kind;
    int width, height;
    float pan, tilt, zoom; // immersive pose
    bool corridor;
    bool narrowData; // data bounds narrower than the view (bands at the sides)
};

// ctest lists the scene's name rather than its bytes.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

const DataBounds kNarrowBounds{0.3f, 0.1f, 0.0f, 0.2f, -0.1f, 1.4f, 1.6f};

const Scene kScenes[] = {
    {"immersive ahead", ViewKind::Immersive, 160, 120, 0.0f, 0.0f, 0.0f, false, false},
    {"immersive tall, down into the bottom face", ViewKind::Immersive, 120, 160, 2.0f, -0.6f, 0.2f, false, false},
    {"immersive across a face edge, up", ViewKind::Immersive, 150, 100, 3.9f, 0.5f, 0.4f, false, false},
    {"immersive corridor", ViewKind::Immersive, 160, 120, 1.0f, -0.2f, 0.1f, true, false},
    {"mercator exact fit", ViewKind::Mercator, 320, 160, 0, 0, 0, false, false},
    {"mercator wide: side bands", ViewKind::Mercator, 400, 120, 0, 0, 0, false, false},
    {"mercator tall: top and bottom bands", ViewKind::Mercator, 160, 240, 0, 0, 0, false, false},
    {"mercator narrow data", ViewKind::Mercator, 320, 160, 0, 0, 0, false, true},
    {"mercator corridor", ViewKind::Mercator, 240, 240, 0, 0, 0, true, false},
    {"mercator corridor, narrow data", ViewKind::Mercator, 200, 300, 0, 0, 0, true, true},
    {"270 wide: side bands", ViewKind::Optimized270, 400, 120, 0, 0, 0, false, false},
    {"270 tall: top and bottom bands", ViewKind::Optimized270, 160, 240, 0, 0, 0, false, false},
    {"270 narrow data", ViewKind::Optimized270, 320, 160, 0, 0, 0, false, true},
    {"270 corridor", ViewKind::Optimized270, 240, 320, 0, 0, 0, true, false},
};

class ViewPixelMappingTest : public CodedCubeMappingTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(ViewPixelMappingTest, PixelsShowTheirMosaicPixelsAndRoundTrip) {
    const Scene& s = GetParam();
    if (s.narrowData) _context.impl().setDataBounds(kNarrowBounds);
    setCorridor(s.corridor);
    ScopedView view(_context.id, s.kind, s.width, s.height);
    if (s.kind == ViewKind::Immersive) {
        ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(view.id, 0, false, false, true), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_set_view_angle(view.id, s.pan, s.tilt), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_set_zoom_2(view.id, s.zoom), ZELVO_PAMRIX_SUCCESS);
    }
    const std::vector<uint8_t> image = render(view.id, s.width, s.height);

    int matched = 0, bands = 0, bandEdge = 0, edgeAsPicture = 0, outline = 0, misses = 0, roundTripMisses = 0;
    std::string firstMiss;
    for (int y = 0; y < s.height; y += 2)
        for (int x = 0; x < s.width; x += 2) {
            const Shown shown = shownAt(image, s.width, x, y);
            const MosaicPos m = viewToMosaic(view.id, x, y);
            float pan = 0, tilt = 0;
            const uint32_t toDirection = zelvo_pamrix_view_to_spherical(view.id, x, y, &pan, &tilt);
            if (toDirection != ZELVO_PAMRIX_SUCCESS) {
                // A letterbox band: no direction, no mosaic position.
                EXPECT_EQ(toDirection, ZELVO_PAMRIX_INVALID_ARGUMENT);
                EXPECT_TRUE(m.x == -1 && m.y == -1);
                ++bands;
                // A pixel centre exactly on the edge of a band may go either
                // way in the shader: then a neighbour shows the band.
                if (shown.kind != Shown::Letterbox) {
                    bool besideBand = false;
                    for (int d = -1; d <= 1; d += 2) {
                        const int nx = std::clamp(x + d, 0, s.width - 1), ny = std::clamp(y + d, 0, s.height - 1);
                        besideBand = besideBand || shownAt(image, s.width, nx, y).kind == Shown::Letterbox ||
                                     shownAt(image, s.width, x, ny).kind == Shown::Letterbox;
                    }
                    EXPECT_TRUE(besideBand) << x << ", " << y;
                    ++bandEdge;
                }
                continue;
            }
            if (shown.kind == Shown::Letterbox) {
                // The bands are tested with the pixel index, so the row (or
                // column) right at the picture's lower (right) edge counts as
                // picture although the shader draws it as band: the next one
                // out is in the band.
                float p2, t2;
                const bool nextInBand =
                    zelvo_pamrix_view_to_spherical(view.id, x + 1, y, &p2, &t2) == ZELVO_PAMRIX_INVALID_ARGUMENT ||
                    zelvo_pamrix_view_to_spherical(view.id, x, y + 1, &p2, &t2) == ZELVO_PAMRIX_INVALID_ARGUMENT;
                if (nextInBand) {
                    ++edgeAsPicture;
                    continue;
                }
            }
            if (s.kind == ViewKind::Optimized270) {
                // The 270 projection has no direction near the top and bottom
                // of its square (what is drawn there is undefined), and paints
                // two regions black over the picture.
                if (std::isnan(pan) || shown.kind == Shown::Black) continue;
            }
            int32_t bx = -1, by = -1;
            ASSERT_EQ(zelvo_pamrix_spherical_to_view(view.id, pan, tilt, &bx, &by), ZELVO_PAMRIX_SUCCESS);
            if (bx != x || by != y) {
                // Only where the outline of the 270 picture cuts into its
                // square: the projection's pan runs past half a turn there,
                // and that direction is shown elsewhere.
                ++roundTripMisses;
                if (s.kind == ViewKind::Optimized270 && shown.kind == Shown::Letterbox) ++outline;
                continue;
            }
            bool ok;
            if (m.x == -1 || m.y == -1) {
                // No mosaic position (the fitting rules may keep the column
                // of a direction above its facet): the top face, which the
                // mosaic rules never show.
                ok = shown.kind == Shown::Picture && shown.face == kTopFace;
            } else {
                ASSERT_TRUE(m.x >= 0 && m.x <= kSide && m.y >= 0 && m.y <= 6 * kSide) << m.x << ", " << m.y;
                ok = shown.kind == Shown::Picture && showsMosaicPixel(shown, m);
                matched += ok;
            }
            if (!ok && misses++ == 0) {
                std::ostringstream text;
                text << "view (" << x << ", " << y << ") -> mosaic (" << m.x << ", " << m.y << "), shows kind "
                     << shown.kind << " face " << shown.face << " texel (" << shown.u << ", " << shown.v << ")";
                firstMiss = text.str();
            }
        }
    const int samples = (s.width / 2) * (s.height / 2);
    EXPECT_EQ(misses, 0) << firstMiss;
    EXPECT_LE(bandEdge, std::max(s.width, s.height) / 2); // one row or column at most
    EXPECT_LE(edgeAsPicture, std::max(s.width, s.height) / 2);
    EXPECT_GT(matched, samples / 8);
    EXPECT_EQ(roundTripMisses, outline);
    if (s.kind != ViewKind::Optimized270) {
        EXPECT_EQ(roundTripMisses, 0);
    }
    // Every panorama scene but the exact fit has bands.
    if (s.kind != ViewKind::Immersive) {
        EXPECT_EQ(bands > 0, std::string(s.name) != "mercator exact fit");
    }
    setCorridor(false);
}

// A direction goes to the pixel that looks at it: the pixel's own direction
// lies no farther from it than the pixel's neighbours lie from each other.
TEST_P(ViewPixelMappingTest, DirectionsGoToThePixelsThatShowThem) {
    const Scene& s = GetParam();
    if (s.narrowData) _context.impl().setDataBounds(kNarrowBounds);
    setCorridor(s.corridor);
    ScopedView view(_context.id, s.kind, s.width, s.height);
    if (s.kind == ViewKind::Immersive) {
        ASSERT_EQ(zelvo_pamrix_set_ptz_limit_options(view.id, 0, false, false, true), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_set_view_angle(view.id, s.pan, s.tilt), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_set_zoom_2(view.id, s.zoom), ZELVO_PAMRIX_SUCCESS);
    }
    auto directionAt = [&](int x, int y, Direction& d) {
        float pan = 0, tilt = 0;
        if (x < 0 || y < 0 || x >= s.width || y >= s.height) return false;
        if (zelvo_pamrix_view_to_spherical(view.id, x, y, &pan, &tilt) != ZELVO_PAMRIX_SUCCESS || std::isnan(pan))
            return false;
        d = pamrix_test::directionOf(pan, tilt);
        return true;
    };
    int placed = 0, far = 0;
    for (float tilt = -1.5f; tilt <= 1.5f; tilt += 0.1f)
        for (float pan = 0.05f; pan < kTwoPiF; pan += 0.1f) {
            // The 270 projection places directions behind the view (beyond
            // its 270 degrees around the data centre, pan 0 here) in the
            // picture too: its inverse wraps the scaled pan like an angle.
            // Only the directions it shows.
            if (s.kind == ViewKind::Optimized270 && std::fabs(std::remainder(pan, 2 * kPiD)) > 2.2) continue;
            int32_t x = -1, y = -1;
            if (zelvo_pamrix_spherical_to_view(view.id, pan, tilt, &x, &y) != ZELVO_PAMRIX_SUCCESS) continue;
            ASSERT_TRUE(x >= 0 && x < s.width && y >= 0 && y < s.height) << x << ", " << y;
            Direction atPixel{}, neighbour{};
            if (!directionAt(x, y, atPixel)) continue; // the 270 view's undefined corners
            double reach = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (directionAt(x + dx, y + dy, neighbour))
                        reach = std::max(reach, pamrix_test::angleBetween(atPixel, neighbour));
            ++placed;
            if (pamrix_test::angleBetween(atPixel, pamrix_test::directionOf(pan, tilt)) > reach * 1.01 + 1e-6) ++far;
        }
    EXPECT_GT(placed, 20);
    EXPECT_EQ(far, 0);
    setCorridor(false);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewPixelMappingTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// Texts and codes of the exports

TEST_F(CodedCubeMappingTest, PositionsOutsideTheViewOrInABandFailWithTheirText) {
    struct Case {
        const char* name;
        ViewKind kind;
        bool narrowWidth; // data half as wide as high: bands at the sides
        int width, height, x, y;
        const char* text; // nullptr: inside the picture
    };
    const Case cases[] = {
        {"x at the width", ViewKind::Immersive, false, 640, 480, 640, 10,
         "given position x:640 is outside of current view: 640"},
        {"x negative", ViewKind::Immersive, false, 640, 480, -1, 10,
         "given position x:-1 is outside of current view: 640"},
        {"x tested before y", ViewKind::Immersive, false, 640, 480, 700, 900,
         "given position x:700 is outside of current view: 640"},
        {"y at the height", ViewKind::Immersive, false, 640, 480, 10, 480,
         "given position y:480 is outside of current view: 480"},
        {"last pixel", ViewKind::Immersive, false, 640, 480, 639, 479, nullptr},
        // The whole sphere on a square: the bands are tested with the pixel
        // index, so rows 100 to 300 count as picture.
        {"row 301", ViewKind::Mercator, false, 400, 400, 200, 301, "given position is in lower letterbox area"},
        {"row 300", ViewKind::Mercator, false, 400, 400, 200, 300, nullptr},
        {"row 100", ViewKind::Mercator, false, 400, 400, 200, 100, nullptr},
        {"row 99", ViewKind::Mercator, false, 400, 400, 200, 99, "given position is in upper letterbox area"},
        {"column 301", ViewKind::Mercator, true, 400, 400, 301, 200, "given position is in right letterbox area"},
        {"column 300", ViewKind::Mercator, true, 400, 400, 300, 200, nullptr},
        {"column 100", ViewKind::Optimized270, true, 400, 400, 100, 200, nullptr},
        {"column 99", ViewKind::Optimized270, true, 400, 400, 99, 200, "given position is in left letterbox area"},
        {"lower band tested first", ViewKind::Mercator, false, 400, 400, 0, 399,
         "given position is in lower letterbox area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.narrowWidth) _context.impl().setDataBounds({0, 0, 0, 0, 0, 1.5707964f, 3.1415927f});
        ScopedView view(_context.id, c.kind, c.width, c.height);
        float pan = -7, tilt = -7;
        const uint32_t result = zelvo_pamrix_view_to_spherical(view.id, c.x, c.y, &pan, &tilt);
        const MosaicPos m = viewToMosaic(view.id, c.x, c.y);
        if (c.text == nullptr) {
            EXPECT_EQ(result, ZELVO_PAMRIX_SUCCESS) << lastError(_context.id);
            EXPECT_NE(pan, -7.0f);
        } else {
            EXPECT_EQ(result, ZELVO_PAMRIX_INVALID_ARGUMENT);
            // The view-to-mosaic conversion succeeded after it (reporting no
            // position) and cleared the details: fail once more for the text.
            float p2 = -7, t2 = -7;
            zelvo_pamrix_view_to_spherical(view.id, c.x, c.y, &p2, &t2);
            EXPECT_EQ(lastError(_context.id), c.text);
            EXPECT_EQ(pan, -7.0f);
            EXPECT_EQ(tilt, -7.0f);
            EXPECT_EQ(m.x, -1);
            EXPECT_EQ(m.y, -1);
        }
        if (c.narrowWidth) _context.impl().setDataBounds({0, 0, 0, 0, 0, 6.2831855f, 3.1415927f});
    }
}

TEST_F(CodedCubeMappingTest, DirectionsOutsideTheViewFailWithTheirText) {
    ScopedView immersive(_context.id, ViewKind::Immersive, 64, 48);
    int32_t x = -7, y = -7;
    // Behind the viewer (the view looks along pan 0, tilt 0).
    EXPECT_EQ(zelvo_pamrix_spherical_to_view(immersive.id, 3.1415927f, 0, &x, &y), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(_context.id), "given spherical coordinates don't intersect the view plane");
    // In front, but beside the view.
    EXPECT_EQ(zelvo_pamrix_spherical_to_view(immersive.id, 1.2f, 0, &x, &y), ZELVO_PAMRIX_INVALID_ARGUMENT);
    const std::string text = lastError(_context.id);
    EXPECT_EQ(text.rfind("given spherical coordinates are outside the view area. viewPoint: (", 0), 0u) << text;
    EXPECT_NE(text.find("), transformed pt: ("), std::string::npos) << text;
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    // A mosaic position whose direction the view does not show.
    EXPECT_EQ(zelvo_pamrix_gl_mosaic_pos_to_view(immersive.id, &x, &y, 128, 256 + 128), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(_context.id).rfind("given spherical coordinates", 0), 0u);
    EXPECT_EQ(x, -7);
    // The centre of the +Z face is the centre of the view.
    ASSERT_EQ(zelvo_pamrix_gl_mosaic_pos_to_view(immersive.id, &x, &y, 128, 3 * 256 + 128), ZELVO_PAMRIX_SUCCESS);
    EXPECT_NEAR(x, 32, 1);
    EXPECT_NEAR(y, 24, 1);
}

TEST_F(CodedCubeMappingTest, MosaicPositionsInNoFacetAreOutOfRange) {
    ScopedView view(_context.id, ViewKind::Mercator, 320, 160);
    const MosaicPos outside[] = {{-5, 10}, {10, -1}, {257, 10}, {10, 6 * 256 + 1}};
    for (const MosaicPos& m : outside) {
        SCOPED_TRACE(std::to_string(m.x) + ", " + std::to_string(m.y));
        // Leave a text in the details first.
        float pan = -7, tilt = -7;
        ASSERT_EQ(zelvo_pamrix_view_to_spherical(view.id, 320, 0, &pan, &tilt), ZELVO_PAMRIX_INVALID_ARGUMENT);
        const std::string details = "given position x:320 is outside of current view: 320";
        EXPECT_EQ(zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &pan, &tilt, m.x, m.y), ZELVO_PAMRIX_OUT_OF_RANGE);
        int32_t x = -7, y = -7;
        EXPECT_EQ(zelvo_pamrix_gl_mosaic_pos_to_view(view.id, &x, &y, m.x, m.y), ZELVO_PAMRIX_OUT_OF_RANGE);
        EXPECT_EQ(pan, -7.0f);
        EXPECT_EQ(tilt, -7.0f);
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
        EXPECT_EQ(lastError(_context.id), details);
    }
    // Edges count as inside; a row shared by two facets belongs to the first:
    // row 256 is the bottom edge of the -X face (pan 3 pi/2, 45 degrees down),
    // not the top of the +X face.
    float pan = -7, tilt = -7;
    ASSERT_EQ(zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &pan, &tilt, 128, 256), ZELVO_PAMRIX_SUCCESS);
    EXPECT_NEAR(pan, 4.712389f, 1e-5);
    EXPECT_NEAR(tilt, 2 * kPiD - kPiD / 4, 1e-5);
    ASSERT_EQ(zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &pan, &tilt, 256, 6 * 256), ZELVO_PAMRIX_SUCCESS);
    EXPECT_GE(pan, 0.0f);
    EXPECT_LT(pan, kTwoPiF);
}

TEST_F(CodedCubeMappingTest, TopFaceDirectionsHaveNoMosaicPosition) {
    ScopedView view(_context.id, ViewKind::Mercator, 32, 16);
    for (float tilt : {0.7854f, 1.0f, 1.5707964f, 2.0f, 2.3561945f})
        for (float pan : {0.0f, 0.5f, 1.6f, 3.2f, 4.8f, 6.0f}) {
            MosaicPos m;
            ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, pan, tilt, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
            EXPECT_EQ(m.x, -1) << pan << ", " << tilt;
            EXPECT_EQ(m.y, -1) << pan << ", " << tilt;
        }
    // Just below pi/4 at the middle of a face the side facet shows it.
    MosaicPos m;
    ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, 0, 0.78f, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(m.y / kSide, 3);
    EXPECT_EQ(m.x, 128);
}

TEST_F(CodedCubeMappingTest, NullOutputsAndUnknownHandles) {
    ScopedView view(_context.id, ViewKind::Immersive, 64, 48);
    float pan = 0, tilt = 0;
    ASSERT_EQ(zelvo_pamrix_view_to_spherical(view.id, 64, 0, &pan, &tilt), ZELVO_PAMRIX_INVALID_ARGUMENT);
    const std::string details = "given position x:64 is outside of current view: 64";
    int32_t i = 0;
    uint64_t u = 0;
    const int32_t id = view.id;
    const uint32_t nullResults[] = {
        zelvo_pamrix_gl_view_to_mosaic_pos(id, 1, 1, nullptr, &i),
        zelvo_pamrix_gl_view_to_mosaic_pos(id, 1, 1, &i, nullptr),
        zelvo_pamrix_gl_mosaic_pos_to_view(id, nullptr, &i, 1, 1),
        zelvo_pamrix_gl_mosaic_pos_to_view(id, &i, nullptr, 1, 1),
        zelvo_pamrix_gl_spherical_to_mosaic_pos(id, 0, 0, nullptr, &i),
        zelvo_pamrix_gl_spherical_to_mosaic_pos(id, 0, 0, &i, nullptr),
        zelvo_pamrix_gl_mosaic_pos_to_spherical(id, nullptr, &tilt, 1, 1),
        zelvo_pamrix_gl_mosaic_pos_to_spherical(id, &pan, nullptr, 1, 1),
        zelvo_pamrix_gl_get_mosaic_dimension(id, nullptr, &u),
        zelvo_pamrix_gl_get_mosaic_dimension(id, &u, nullptr),
        zelvo_pamrix_get_view_angular_size(id, nullptr, &tilt),
        zelvo_pamrix_get_view_angular_size(id, &pan, nullptr),
        zelvo_pamrix_spherical_to_view(id, 0, 0, nullptr, &i),
        zelvo_pamrix_spherical_to_view(id, 0, 0, &i, nullptr),
        zelvo_pamrix_view_to_spherical(id, 1, 1, nullptr, &tilt),
        zelvo_pamrix_view_to_spherical(id, 1, 1, &pan, nullptr),
    };
    for (uint32_t r : nullResults) EXPECT_EQ(r, ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(_context.id), details);
    ASSERT_EQ(zelvo_pamrix_view_to_spherical(view.id, 64, 0, &pan, &tilt), ZELVO_PAMRIX_INVALID_ARGUMENT);

    const int32_t unknown = view.id + 100;
    int32_t a = -7, b = -7;
    float f = -7, g = -7;
    uint64_t w = 7, h = 7;
    const uint32_t unknownResults[] = {
        zelvo_pamrix_gl_view_to_mosaic_pos(unknown, 1, 1, &a, &b),
        zelvo_pamrix_gl_mosaic_pos_to_view(unknown, &a, &b, 1, 1),
        zelvo_pamrix_gl_spherical_to_mosaic_pos(unknown, 0, 0, &a, &b),
        zelvo_pamrix_gl_mosaic_pos_to_spherical(unknown, &f, &g, 1, 1),
        zelvo_pamrix_gl_get_mosaic_dimension(unknown, &w, &h),
        zelvo_pamrix_get_view_angular_size(unknown, &f, &g),
        zelvo_pamrix_spherical_to_view(unknown, 0, 0, &a, &b),
        zelvo_pamrix_view_to_spherical(unknown, 1, 1, &f, &g),
    };
    for (uint32_t r : unknownResults) EXPECT_EQ(r, ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(f, -7.0f);
    EXPECT_EQ(g, -7.0f);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(lastError(_context.id), details);
}

TEST_F(CodedCubeMappingTest, MosaicDimensionAndViewAngularSize) {
    {
        ScopedView view(_context.id, ViewKind::Immersive, 101, 101);
        uint64_t w = 0, h = 0;
        ASSERT_EQ(zelvo_pamrix_gl_get_mosaic_dimension(view.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(w, 256u);
        EXPECT_EQ(h, 6u * 256u);
        // Zoom 0, aspect 1: a field of view of pi/2, measured between the
        // centres of the outermost pixels, half a pixel inside the edges.
        float width = 0, height = 0;
        ASSERT_EQ(zelvo_pamrix_get_view_angular_size(view.id, &width, &height), ZELVO_PAMRIX_SUCCESS);
        const double expected = 2 * std::atan(100.0 / 101.0);
        EXPECT_NEAR(height, expected, 1e-5);
        EXPECT_NEAR(width, expected, 1e-5);
        EXPECT_LT(height, kPiD / 2);
        // Twice as wide: the view plane reaches twice as far sideways.
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(view.id, 201, 101), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_get_view_angular_size(view.id, &width, &height), ZELVO_PAMRIX_SUCCESS);
        EXPECT_NEAR(width, 2 * std::atan(201.0 / 101.0 * 200.0 / 201.0), 1e-5);
        EXPECT_NEAR(height, expected, 1e-5);
    }
    // A context without a mosaic stream reports its own default mosaic.
    pamrix_test::ScopedContext bare(0, 1);
    ScopedView view(bare.id, ViewKind::Mercator, 16, 8);
    uint64_t w = 0, h = 0;
    ASSERT_EQ(zelvo_pamrix_gl_get_mosaic_dimension(view.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(w, 864u);
    EXPECT_EQ(h, 2680u);
    MosaicPos m;
    ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, 0.3f, 0.1f, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(m.x, -1);
    EXPECT_EQ(m.y, -1);
}

// Data bounds narrower than the narrowest field of view: the immersive view
// is held at zoom 1, which is also its minimum. The relative zoom reports 1
// (its scale is the single point 1), and the view spans pi/100.
TEST_F(CodedCubeMappingTest, AViewHeldAtItsMinimumZoomOfOne) {
    _context.impl().setDataBounds({0, 0, 0, 0.2f, 0.1f, 0.02f, 0.02f});
    ScopedView view(_context.id, ViewKind::Immersive, 101, 101);
    float minimum = -1, zoom = -1, stored = -1;
    ASSERT_EQ(zelvo_pamrix_get_minimum_zoom_2(view.id, &minimum), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_get_zoom_2(view.id, &stored), ZELVO_PAMRIX_SUCCESS);
    ASSERT_EQ(zelvo_pamrix_get_zoom(view.id, &zoom), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(minimum, 1.0f);
    EXPECT_EQ(stored, 1.0f);
    EXPECT_EQ(zoom, 1.0f);
    float width = 0, height = 0;
    ASSERT_EQ(zelvo_pamrix_get_view_angular_size(view.id, &width, &height), ZELVO_PAMRIX_SUCCESS);
    const double expected = 2 * std::atan(std::tan(kPiD / 200) * 100.0 / 101.0);
    EXPECT_NEAR(height, expected, 2e-5);
    EXPECT_NEAR(width, expected, 2e-5);
}

// ---------------------------------------------------------------------------
// The mosaic rules on the camera's stacked layout

struct StackedFacet {
    const char* name;
    double srcY, srcHeight;
};
const StackedFacet kStackedFacets[] = {{"front", 0.0, 0.21653},
                                       {"left", 0.22615007, 0.21653},
                                       {"right", 0.45231, 0.21653},
                                       {"bottom", 0.66883, 0.3223899}};

class StackedLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(_context.id, &_stream, kStackedLayout, 864, 2680, 1),
                  ZELVO_PAMRIX_SUCCESS)
            << lastError(_context.id);
    }
    void TearDown() override { zelvo_pamrix_gl_delete_video_stream(_stream); }

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0;
};

// The pixels of every facet go to their directions and come back within a
// pixel: the side-face row is found at the column the direction really hits,
// the one reported (at the linear column the rows of the side facets would be
// up to about 20 rows off away from the face centre).
TEST_F(StackedLayoutTest, MosaicPixelsRoundTripThroughTheirDirections) {
    ScopedView view(_context.id, ViewKind::Mercator, 64, 32);
    for (const StackedFacet& f : kStackedFacets) {
        SCOPED_TRACE(f.name);
        const int firstRow = int(std::ceil(2680 * f.srcY)), lastRow = int(2680 * (f.srcY + f.srcHeight));
        int misses = 0, sharedEdge = 0, aboveTop = 0, checked = 0;
        std::string firstMiss;
        for (int row = firstRow; row <= lastRow; ++row) {
            const bool borderRow = row == firstRow || row == lastRow;
            // All border pixels; a checkerboard of the inside.
            for (int column = borderRow ? 0 : (row & 1); column < 864; column += borderRow ? 1 : 2) {
                const bool border = borderRow || column == 0;
                if (!border && column == 1) continue;
                float pan = -1, tilt = -1;
                ASSERT_EQ(zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &pan, &tilt, column, row),
                          ZELVO_PAMRIX_SUCCESS)
                    << column << ", " << row;
                MosaicPos back;
                ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, pan, tilt, &back.x, &back.y),
                          ZELVO_PAMRIX_SUCCESS);
                ++checked;
                if (std::abs(back.x - column) <= 1 && std::abs(back.y - row) <= 1) continue;
                if (border) {
                    // On a cube edge the direction is also shown by the
                    // neighbouring facet (the face table gives a boundary pan
                    // to the face before it).
                    float edgePan = -1, edgeTilt = -1;
                    if (zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &edgePan, &edgeTilt, back.x, back.y) ==
                            ZELVO_PAMRIX_SUCCESS &&
                        pamrix_test::angleBetween(pamrix_test::directionOf(pan, tilt),
                                                  pamrix_test::directionOf(edgePan, edgeTilt)) < 0.002) {
                        ++sharedEdge;
                        continue;
                    }
                    // A first row that comes back a hair short lies above the
                    // fractional top edge of its facet (or, at a corner, of
                    // the neighbouring one): the fitting rules keep the
                    // column and report row -1 there.
                    if (row == firstRow && back.y == -1 && back.x >= 0) {
                        ++aboveTop;
                        continue;
                    }
                }
                if (misses++ == 0) {
                    std::ostringstream text;
                    text << "(" << column << ", " << row << ") -> (" << pan << ", " << tilt << ") -> (" << back.x
                         << ", " << back.y << ")";
                    firstMiss = text.str();
                }
            }
        }
        EXPECT_EQ(misses, 0) << firstMiss;
        EXPECT_LE(aboveTop, 3);
        EXPECT_LE(sharedEdge, lastRow - firstRow + 1 + 864);
        EXPECT_GT(checked, 200000);
    }
}

// Three sides and the bottom: directions toward the missing side (+X) go to
// the bottom facet or nowhere, never into a side facet; the rows between the
// facets belong to no facet.
TEST_F(StackedLayoutTest, TheMissingSideGoesToTheBottomFacet) {
    ScopedView view(_context.id, ViewKind::Mercator, 64, 32);
    const int bottomTop = int(2680 * 0.66883f), bottomEnd = int(2680 * (0.66883f + 0.3223899f));
    int inBottom = 0, nowhere = 0;
    for (float pan = 0.8f; pan <= 2.35f; pan += 0.05f)
        for (float tilt = -0.78f; tilt <= 0.78f; tilt += 0.04f) {
            MosaicPos m;
            ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, pan, tilt, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
            if (m.x == -1 && m.y == -1) {
                ++nowhere;
                continue;
            }
            EXPECT_TRUE(m.y >= bottomTop && m.y <= bottomEnd) << pan << ", " << tilt << " -> " << m.x << ", " << m.y;
            ++inBottom;
        }
    EXPECT_GT(inBottom, 0);
    EXPECT_GT(nowhere, 0);
    // Straight down is the middle of the bottom facet.
    MosaicPos m;
    ASSERT_EQ(zelvo_pamrix_gl_spherical_to_mosaic_pos(view.id, 0, 4.712389f, &m.x, &m.y), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(m.x, 432);
    EXPECT_NEAR(m.y, (bottomTop + bottomEnd) / 2, 1);
    // Rows 581 to 606 lie between the front and left facets.
    float pan = -7, tilt = -7;
    EXPECT_EQ(zelvo_pamrix_gl_mosaic_pos_to_spherical(view.id, &pan, &tilt, 100, 590), ZELVO_PAMRIX_OUT_OF_RANGE);
    EXPECT_EQ(pan, -7.0f);
}

} // namespace
