// What the tests of the two panoramas (the Mercator view and the optimised
// 270-degree view) share. A coded cube is rendered and every pixel decoded
// into the direction it sampled; that is compared with the direction the
// panorama's projection gives for the pixel, computed here in double
// precision from the framing, the projection formulas and the origin
// rotation. Also the fixture (a BGRA context without mipmaps holding the
// coded cube) and the checks each kind's tests run on their own cases.
#pragma once

#include "context/context_impl.h"
#include "pamrix/pamrix.h"
#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "support/coded_frame.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"
#include "views/mercator_view.h"
#include "views/optimized270_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pamrix_panorama {

using namespace zelvo::pamrix;
using pamrix_test::Direction;

constexpr int kSide = 256;
constexpr double kPiD = 3.14159265358979323846;
// Decoding is exact to half a texel (about 0.004 rad at a face centre).
constexpr double kDirectionTolerance = 0.008;

enum class Kind { Mercator, Optimized270 };
// Undefined: the 270 projection's radicand is negative there (the pan is not
// a number) and what is drawn there is undefined.
enum class Pixel { Picture, Letterbox, Black, Unknown, Undefined };
enum class Bands { None, TopBottom, LeftRight };

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kLetterbox{250, 40, 130}; // red 250 is no face code of the cube

const DataBounds kSphere{0, 0, 0, 0, 0, 6.2831855f, 3.1415927f};
const DataBounds kBand{0.4f, 0.2f, 0.1f, 0.3f, -0.1f, 4.712389f, 1.5f};
const DataBounds kNarrow{2.0f, -0.3f, 0.0f, 0.2f, 0.1f, 0.8f, 1.2f};

// ---------------------------------------------------------------------------
// The expected picture, in doubles

// Turns a direction given in the frame of the data origin into the cube's
// frame: roll about Z, then the tilt (raising +Z toward +Y), then the pan
// (turning +Z toward +X).
inline Direction fromOrigin(const DataBounds& b, const Direction& d) {
    const double r = b.originRoll, t = b.originTilt, p = b.originPan;
    const double x1 = std::cos(r) * d[0] - std::sin(r) * d[1];
    const double y1 = std::sin(r) * d[0] + std::cos(r) * d[1];
    const double z1 = d[2];
    const double y2 = std::cos(t) * y1 + std::sin(t) * z1;
    const double z2 = -std::sin(t) * y1 + std::cos(t) * z1;
    return {std::cos(p) * x1 + std::sin(p) * z2, y2, -std::sin(p) * x1 + std::cos(p) * z2};
}

struct Scene {
    Kind kind;
    DataBounds bounds;
    int width, height;
    bool corridor;
    std::optional<float> viewAnglePan; // setViewAngle after the bounds
};

// Scale factors of the picture square: it fills the central 1/sx by 1/sy of
// the view, keeping the data's aspect (the view turned by the corridor roll).
inline void letterboxOf(const Scene& s, double& sx, double& sy) {
    const double viewAspect = s.corridor ? double(s.height) / s.width : double(s.width) / s.height;
    const double dataAspect = double(s.bounds.angularWidth) / s.bounds.angularHeight;
    const double along = std::max(1.0, dataAspect / viewAspect);  // squeeze across the pan axis
    const double across = std::max(1.0, viewAspect / dataAspect); // squeeze along the pan axis
    sx = s.corridor ? along : across;
    sy = s.corridor ? across : along;
}

struct Expectation {
    Pixel kind;
    Direction direction;
    bool outline = false; // letterbox inside the picture square
};

inline Expectation expectedAt(const Scene& s, int column, int row) {
    const double w = s.width, h = s.height;
    const double nx = (column + 0.5 - w / 2) / (w / 2), ny = (h / 2 - (row + 0.5)) / (h / 2);
    double sx = 1, sy = 1;
    letterboxOf(s, sx, sy);
    const double roll = s.corridor ? kPiD / 2 : 0.0;
    const double tx = std::cos(roll) * sx * nx - std::sin(roll) * sy * ny;
    const double ty = std::sin(roll) * sx * nx + std::cos(roll) * sy * ny;
    if (std::fabs(tx) > 1 || std::fabs(ty) > 1) return {Pixel::Letterbox, {}};
    const DataBounds& b = s.bounds;
    if (s.kind == Kind::Mercator) {
        // The view angle centres the picture only while the data go all round.
        const bool fullCircle = std::fabs(b.angularWidth - 2 * kPiD) < 0.001;
        const double offsetPan = fullCircle && s.viewAnglePan ? double(*s.viewAnglePan) : double(b.centerPan);
        const double pan = tx * b.angularWidth / 2 + offsetPan;
        const double tilt = ty * b.angularHeight / 2 + b.centerTilt;
        return {Pixel::Picture, fromOrigin(b, pamrix_test::directionOf(pan, tilt))};
    }
    const double drawnWidth = b.angularWidth * (1 - 1.0 / 50), drawnHeight = b.angularHeight * (1 - 1.0 / 16);
    const double x = tx * drawnWidth / 2, t = -ty * drawnHeight / 2;
    const double radicand = 2.0 / 11 - 0.9 * t * t / (kPiD * kPiD);
    if (radicand <= 0) return {Pixel::Undefined, {}};
    const double localPan = 0.38 * x / std::sqrt(radicand);
    if (localPan < -kPiD || localPan > kPiD) return {Pixel::Letterbox, {}, true};
    const double pan = localPan + b.centerPan;
    const double tilt = t - (b.centerTilt + 0.075);
    const Direction d =
        fromOrigin(b, {std::sin(pan) * std::cos(tilt), -std::sin(tilt), std::cos(pan) * std::cos(tilt)});
    if (d[1] > 0.24) return {Pixel::Black, {}};
    if (d[0] > 0.571 && std::cos(pan) > 0.349 && std::fabs(d[2]) <= 0.577) return {Pixel::Black, {}};
    return {Pixel::Picture, d};
}

inline Pixel classify(const uint8_t* p, Direction& direction) {
    if (p[2] == kLetterbox.r && p[1] == kLetterbox.g && p[0] == kLetterbox.b && p[3] == 255) return Pixel::Letterbox;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) return Pixel::Black;
    return pamrix_test::decodeDirection(p, kSide, direction) ? Pixel::Picture : Pixel::Unknown;
}

struct Comparison {
    int seamMismatches = 0; // kind differs next to a border of the expected picture
    int hardMismatches = 0; // anything else that differs
    int black = 0;
    int expectedBlack = 0;
    int outline = 0; // letterbox inside the picture square (270 outline)
    int undefined = 0;
    double maxAngle = 0;
    std::string firstHard;
};

inline Comparison compare(const Scene& s, const std::vector<uint8_t>& image) {
    std::vector<Expectation> expected;
    expected.reserve(size_t(s.width) * s.height);
    for (int row = 0; row < s.height; ++row)
        for (int column = 0; column < s.width; ++column) expected.push_back(expectedAt(s, column, row));
    auto onSeam = [&](int column, int row) {
        const Pixel kind = expected[size_t(row) * s.width + column].kind;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int c = column + dx, r = row + dy;
                if (c >= 0 && r >= 0 && c < s.width && r < s.height && expected[size_t(r) * s.width + c].kind != kind)
                    return true;
            }
        return false;
    };
    Comparison result;
    for (int row = 0; row < s.height; ++row)
        for (int column = 0; column < s.width; ++column) {
            const size_t i = size_t(row) * s.width + column;
            if (expected[i].kind == Pixel::Undefined) {
                ++result.undefined;
                continue;
            }
            Direction actual{};
            const Pixel kind = classify(&image[i * 4], actual);
            if (kind == Pixel::Black) ++result.black;
            if (expected[i].kind == Pixel::Black) ++result.expectedBlack;
            if (expected[i].outline) ++result.outline;
            bool hard = false;
            if (kind != expected[i].kind) {
                if (onSeam(column, row))
                    ++result.seamMismatches;
                else
                    hard = true;
            } else if (kind == Pixel::Picture) {
                const double angle = pamrix_test::angleBetween(actual, expected[i].direction);
                result.maxAngle = std::max(result.maxAngle, angle);
                hard = !(angle <= kDirectionTolerance);
            }
            if (hard && result.hardMismatches++ == 0) {
                std::ostringstream text;
                text << "pixel (" << column << ", " << row << "): expected kind " << int(expected[i].kind) << ", got "
                     << int(kind);
                result.firstHard = text.str();
            }
        }
    return result;
}

// A read-back leaves the pack row length at its row stride and the overlay
// unit active; later tests expect the defaults.
inline void restoreGlDefaults() {
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------------------
// Fixture: a BGRA context without mipmaps holding the coded cube.

struct PixelCase;

class PanoramaViewTest : public ::testing::Test {
public:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(kSide);
        _stream = pamrix_test::showCodedCube(_context.id, cube);
        ASSERT_NE(_stream, 0) << pamrix_test::lastError(_context.id);
        ASSERT_EQ(context().dataBounds(), kSphere);
    }
    void TearDown() override {
        zelvo_pamrix_gl_delete_video_stream(_stream);
        restoreGlDefaults();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    ContextImpl& context() const { return _context.impl(); }

    // Constructed and initialised the way the creation export does it.
    std::unique_ptr<MercatorViewGenerator> makeView(Kind kind) const {
        std::unique_ptr<MercatorViewGenerator> view;
        if (kind == Kind::Mercator)
            view = std::make_unique<MercatorViewGenerator>(context());
        else
            view = std::make_unique<Optimized270ViewGenerator>(context());
        view->dataBoundsChanged(context().dataBounds());
        return view;
    }

    void setCorridor(bool on) const {
        context().setCameraCorrection(on, 0.0f);
        context().enableCorridorCorrection(on);
    }

    static std::vector<uint8_t> render(ViewGeneratorBase& view) {
        glClearColor(0, 0, 0, 0);
        std::vector<uint8_t> image(size_t(view.viewWidth()) * size_t(view.viewHeight()) * 4, 0xEE);
        view.renderToBuffer(image.data(), view.viewWidth());
        return image;
    }

    // A rendered picture against the projection, and the band orientation
    // read from the picture itself.
    void expectPixelsFollowTheProjection(const PixelCase& c);

    // texCoord -> direction -> texCoord over a grid of the view.
    void expectTexCoordRoundTrip(Kind kind, const DataBounds& bounds, std::optional<float> viewAnglePan) const;

    // The centre and view transforms times their inverses, for origins all
    // round and views of each aspect, with and without the corridor roll.
    void expectMatricesInvert(Kind kind) const;

    pamrix_test::ScopedContext _context{0, 1};
    int32_t _stream = 0;
};

// ---------------------------------------------------------------------------
// Rendered pixels

struct PixelCase {
    const char* name;
    Scene scene;
    Bands bands;
    bool outline; // the 270 outline cuts into the picture square
};

inline bool isLetterbox(const std::vector<uint8_t>& image, int width, int column, int row) {
    Direction unused;
    return classify(&image[(size_t(row) * width + column) * 4], unused) == Pixel::Letterbox;
}

inline void PanoramaViewTest::expectPixelsFollowTheProjection(const PixelCase& c) {
    SCOPED_TRACE(c.name);
    const Scene& s = c.scene;
    auto view = makeView(s.kind);
    context().setDataBounds(s.bounds);
    setCorridor(s.corridor);
    view->resize(s.width, s.height);
    view->setLetterboxingColor(kLetterbox.r, kLetterbox.g, kLetterbox.b);
    if (s.viewAnglePan) view->setViewAngle(SphericalCoordinate(*s.viewAnglePan, 0.7f));
    const std::vector<uint8_t> image = render(*view);

    const Comparison result = compare(s, image);
    EXPECT_EQ(result.hardMismatches, 0) << result.firstHard;
    EXPECT_LE(result.seamMismatches, s.width * s.height / 500);
    EXPECT_LE(result.maxAngle, kDirectionTolerance);
    EXPECT_EQ(result.black > 0, s.kind == Kind::Optimized270);
    EXPECT_EQ(result.outline > 0, c.outline);

    // The band orientation, read from the picture itself (the top row of
    // the whole-sphere 270 view is undefined).
    if (expectedAt(s, s.width / 2, 0).kind != Pixel::Undefined) {
        EXPECT_EQ(isLetterbox(image, s.width, s.width / 2, 0), c.bands == Bands::TopBottom);
    }
    EXPECT_EQ(isLetterbox(image, s.width, 0, s.height / 2), c.bands == Bands::LeftRight);
    setCorridor(false);
}

inline void PanoramaViewTest::expectTexCoordRoundTrip(Kind kind, const DataBounds& bounds,
                                                      std::optional<float> viewAnglePan) const {
    auto view = makeView(kind);
    context().setDataBounds(bounds);
    if (viewAnglePan) view->setViewAngle(SphericalCoordinate(*viewAnglePan, 0));
    for (float py = -0.9f; py <= 0.91f; py += 0.3f)
        for (float px = -0.9f; px <= 0.91f; px += 0.3f) {
            const SphericalCoordinate angle = view->texCoordToSpherical(Vector3D(px, py, 0));
            const Vector3D back = view->sphericalToTexCoord(angle);
            EXPECT_NEAR(back.x(), px, 2e-4) << "at " << px << ", " << py;
            EXPECT_NEAR(back.y(), py, 2e-4) << "at " << px << ", " << py;
            EXPECT_EQ(back.z(), 0.0f);
        }
}

inline void expectIdentity(const Matrix4x4& m, const std::string& what) {
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, 2e-6) << what << " (" << r << ", " << c << ")";
}

inline void PanoramaViewTest::expectMatricesInvert(Kind kind) const {
    auto view = makeView(kind);
    for (float pan : {-7.0f, -2.5f, 0.0f, 0.7f, 3.3f, 5.9f})
        for (float tilt : {-1.4f, -0.3f, 0.0f, 0.9f, 1.5f})
            for (float roll : {-2.0f, 0.0f, 0.4f, 3.0f}) {
                std::ostringstream pose;
                pose << "kind " << int(kind) << " origin " << pan << ", " << tilt << ", " << roll;
                view->dataBoundsChanged({pan, tilt, roll, 0.5f, 0.1f, 4.0f, 1.5f});
                const Matrix4x4 center = view->centerTransformMatrix();
                const Matrix4x4 inverse = view->inverseCenterTransformMatrix();
                expectIdentity(center * inverse, pose.str() + " center * inverse");
                expectIdentity(inverse * center, pose.str() + " inverse * center");
                // The roll keeps +Z; the origin rotation takes it to (pan, tilt).
                const Vector3D z = center * Vector3D(0, 0, 1);
                const Direction expected = pamrix_test::directionOf(pan, tilt);
                EXPECT_NEAR(z.x(), expected[0], 2e-6) << pose.str();
                EXPECT_NEAR(z.y(), expected[1], 2e-6) << pose.str();
                EXPECT_NEAR(z.z(), expected[2], 2e-6) << pose.str();
            }
    for (bool corridor : {false, true}) {
        setCorridor(corridor);
        for (auto size : {std::pair{300, 100}, std::pair{100, 300}, std::pair{250, 250}}) {
            view->resize(size.first, size.second);
            std::ostringstream what;
            what << "view " << size.first << "x" << size.second << " corridor " << corridor;
            expectIdentity(view->viewTransformMatrix() * view->inverseViewTransformMatrix(), what.str());
        }
    }
    setCorridor(false);
}

// ---------------------------------------------------------------------------
// Uniforms sent to the program

inline std::vector<float> uniformValue(GLuint program, const char* name, size_t count) {
    std::vector<float> values(count, -999.0f);
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_GE(location, 0) << name;
    glGetUniformfv(program, location, values.data());
    return values;
}

struct UniformCase {
    const char* name;
    Kind kind;
    DataBounds bounds;
    std::optional<float> viewAnglePan;
    std::optional<DataBounds> boundsAfterViewAngle;
    float offsetPan, offsetTilt, width, height;
};

// The data uniforms and the centre transform the view's program draws with.
inline void expectUniforms(PanoramaViewTest& test, const UniformCase& c) {
    SCOPED_TRACE(c.name);
    auto view = test.makeView(c.kind);
    test.context().setDataBounds(c.bounds);
    view->resize(64, 32);
    if (c.viewAnglePan) view->setViewAngle(SphericalCoordinate(*c.viewAnglePan, 0.6f));
    if (c.boundsAfterViewAngle) test.context().setDataBounds(*c.boundsAfterViewAngle);
    PanoramaViewTest::render(*view);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GLuint program = view->drawingCubeProgram()._shaderProgram;
    EXPECT_FLOAT_EQ(uniformValue(program, "dataOffsetPan", 1)[0], c.offsetPan);
    EXPECT_FLOAT_EQ(uniformValue(program, "dataOffsetTilt", 1)[0], c.offsetTilt);
    EXPECT_FLOAT_EQ(uniformValue(program, "dataWidth", 1)[0], c.width);
    EXPECT_FLOAT_EQ(uniformValue(program, "dataHeight", 1)[0], c.height);
    // GL returns the matrix column by column.
    const std::vector<float> coord = uniformValue(program, "coordTransform", 16);
    const Matrix4x4 center = view->centerTransformMatrix();
    for (size_t r = 0; r < 4; ++r)
        for (size_t col = 0; col < 4; ++col) EXPECT_EQ(coord[col * 4 + r], center(r, col));
}

// ---------------------------------------------------------------------------
// Face textures

// A smooth I420 frame of the coded cube's layout: luma ramps across each
// face, chroma constant per face.
inline std::vector<std::vector<uint8_t>> smoothI420(int side) {
    std::vector<uint8_t> y(size_t(side) * side * 6), cb(y.size() / 4), cr(y.size() / 4);
    for (int f = 0; f < 6; ++f)
        for (int v = 0; v < side; ++v)
            for (int u = 0; u < side; ++u) {
                y[(size_t(f) * side + v) * side + u] = static_cast<uint8_t>(40 + (2 * u + v) * 64 / side);
                if (u % 2 == 0 && v % 2 == 0) {
                    const size_t c = (size_t(f) * side / 2 + v / 2) * (side / 2) + u / 2;
                    cb[c] = static_cast<uint8_t>(78 + 20 * f);
                    cr[c] = static_cast<uint8_t>(178 - 20 * f);
                }
            }
    return {y, cb, cr};
}

struct LimitOverrideGuard {
    ~LimitOverrideGuard() {
        testseam::clearGlLimitOverrides();
        restoreGlDefaults();
    }
};

// A face-texture context draws through the lazily built face program, whose
// panorama uniforms are looked up on its first use: the picture must match
// the cube-map program's.
inline void expectFaceTexturesGiveTheCubeMapPicture(Kind kind) {
    pamrix_test::drainGlErrors();
    LimitOverrideGuard guard;
    constexpr int side = 64;
    const pamrix_test::CodedCube layout = pamrix_test::makeCodedCube(side);
    const auto frame = smoothI420(side);
    std::vector<uint8_t> images[2];
    for (int faces = 0; faces < 2; ++faces) {
        if (faces) testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 32);
        pamrix_test::ScopedContext context(1, 1);
        int32_t stream = 0;
        ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, layout.layout.c_str(), layout.width,
                                                      layout.height, 1),
                  ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(context.impl().useCubeMaps(), faces == 0);
        pamrix_test::pushFrame(stream, frame);
        context.impl().setDataBounds(kBand);
        {
            std::unique_ptr<MercatorViewGenerator> view;
            if (kind == Kind::Mercator)
                view = std::make_unique<MercatorViewGenerator>(context.impl());
            else
                view = std::make_unique<Optimized270ViewGenerator>(context.impl());
            view->dataBoundsChanged(context.impl().dataBounds());
            view->resize(180, 90);
            view->setLetterboxingColor(kLetterbox.r, kLetterbox.g, kLetterbox.b);
            glClearColor(0, 0, 0, 0);
            images[faces].assign(180 * 90 * 4, 0xEE);
            view->renderToBuffer(images[faces].data(), 180);
            EXPECT_EQ(view->faceProgramBuilt(), faces == 1);
        }
        zelvo_pamrix_gl_delete_video_stream(stream);
        testseam::clearGlLimitOverrides();
    }
    // Filtering and the choice of face differ a little along the face
    // edges; everywhere else the pictures agree within rounding.
    int differing = 0;
    for (size_t i = 0; i < images[0].size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int(images[0][i + c]) - int(images[1][i + c])));
        if (d > 3) ++differing;
    }
    EXPECT_LE(differing, int(images[0].size() / 4 / 20));
}

} // namespace pamrix_panorama
