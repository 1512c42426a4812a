// The context's stream textures: sizing, arrangement, black initialisation,
// and frames landing on their faces texel for texel (read back from GL).
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "base/exceptions.h"
#include "api/registry.h"
#include "layout/layout_info.h"
#include "platform/gl_limits.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include "support/gl_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::makeFacet;
using pamrix_test::ScopedContext;

// Builds the layout text that the stream creation call takes: version, facet count, then nine
// numbers per facet. kPartialRows becomes
// "v1.0,2,1,0,0,0.5,1,0,0,0.5,0.75,2,0.5,0,0.5,1,0.25,0.25,0.5,0.75". Nine significant digits are
// enough for a float to survive the trip through text unchanged, so the context computes with the
// same fractions as expectedFace.
std::string layoutString(const std::vector<Facet>& facets) {
    std::string s = "v1.0," + std::to_string(facets.size());
    for (const Facet& f : facets) {
        char buf[256];
        std::snprintf(buf, sizeof buf, ",%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g", f.type, f.srcX, f.srcY,
                      f.srcWidth, f.srcHeight, f.dstX, f.dstY, f.dstWidth, f.dstHeight);
        s += buf;
    }
    return s;
}

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::lround would
// give -3.
int roundHalfUp(float x) { return static_cast<int>(std::floor(x + 0.5f)); }

// Keeps GL state from leaking between tests. The contexts are locals of the test bodies, so they
// are destroyed before TearDown runs, and a GL error raised while they release their textures
// still fails the test that caused it.
class TextureStoreTest : public ::testing::Test {
protected:
    // Errors left over from earlier GL calls would otherwise be charged to this test by the check
    // in TearDown.
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override {
        // Limit overrides outlive the test body, so without this a lowered limit would change
        // which textures the next test gets. TearDown also runs after a failed ASSERT, which a
        // reset at the end of the body would not.
        testseam::clearGlLimitOverrides();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

// The expected content of one plane of one face: black, with every facet of
// the face pasted one source pixel per texel.
std::vector<uint8_t> expectedFace(const std::vector<Facet>& facets, int face, const std::vector<uint8_t>& plane,
                                  int planeWidth, int planeHeight, int side, size_t bytes, uint8_t black) {
    // Texels no facet reaches keep the fill value. Facets are pasted in list order, so where two
    // overlap the later one wins.
    std::vector<uint8_t> texels(size_t(side) * side * bytes, black);
    for (const Facet& f : facets) {
        // Facet types count from 1 and faces from 0: Front, type 1, is face 0.
        if (f.type - 1 != face) continue;
        // The destination's width and height are not used, because pixels are copied and not
        // scaled. For the Front facet of kWholeRows in a 64 x 48 plane, 24 source rows land on
        // face rows 32 to 55; rows 56 to 63 stay black although the facet's destination reaches
        // the face's lower edge.
        int sx = roundHalfUp(planeWidth * f.srcX), sy = roundHalfUp(planeHeight * f.srcY);
        int w = roundHalfUp(planeWidth * f.srcWidth), h = roundHalfUp(planeHeight * f.srcHeight);
        int dx = roundHalfUp(side * f.dstX), dy = roundHalfUp(side * f.dstY);
        // Nothing is clipped here: the facets of a case must lie inside both the plane and the
        // face, or the copy runs outside the vectors.
        for (int r = 0; r < h; ++r)
            std::memcpy(&texels[(size_t(dy + r) * side + dx) * bytes],
                        &plane[(size_t(sy + r) * planeWidth + sx) * bytes], size_t(w) * bytes);
    }
    return texels;
}

struct UploadCase {
    const char* name;
    bool i420;
    // Asks for one 2D texture per face instead of cube maps, which the test brings about by
    // lowering the cube map size limit.
    bool faceTextures;
    std::vector<Facet> facets;
    // The side is the expected result and not an input to the context: the test asserts that the
    // context derives the same value from the facets and the mosaic size.
    int width = 64, height = 48, side = 64; // mosaic and cube side
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages,
// not the raw bytes of the struct.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

// Two facets of whole rows, and two side by side (uploaded with the plane's
// row length); the mosaic is 64 x 48 (the cube side 64) unless a case says
// otherwise.
const std::vector<Facet> kWholeRows = {makeFacet(Front, 0, 0, 1, 0.5f, 0, 0.5f, 1, 0.5f),
                                       makeFacet(Right, 0, 0.5f, 1, 0.5f, 0, 0, 1, 0.375f)};
const std::vector<Facet> kPartialRows = {makeFacet(Front, 0, 0, 0.5f, 1, 0, 0, 0.5f, 0.75f),
                                         makeFacet(Back, 0.5f, 0, 0.5f, 1, 0.25f, 0.25f, 0.5f, 0.75f)};

class UploadTest : public TextureStoreTest, public ::testing::WithParamInterface<UploadCase> {};

// Sends a patterned frame through the exported stream functions, reads all six faces back from GL
// and compares them with expectedFace. Faces without a facet are compared too, so a facet landing
// on the wrong face fails twice: on the face it misses and on the one it hits.
TEST_P(UploadTest, FrameLandsOnItsFacesTexelForTexel) {
    const UploadCase& c = GetParam();
    const int W = c.width, H = c.height, side = c.side;
    // A limit of 32 is below the cube side of 64, so cube maps cannot hold the faces and the
    // context has to choose face textures.
    if (c.faceTextures) testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 32);
    ScopedContext context(c.i420 ? 1 : 0);
    int32_t stream = 0;
    const std::string layout = layoutString(c.facets);
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, layout.c_str(), W, H, 2), ZELVO_PAMRIX_SUCCESS)
        << pamrix_test::lastError(context.id);
    ContextImpl& impl = context.impl();
    // Fatal, because the readbacks below size their buffers and their expected faces from this
    // side.
    ASSERT_EQ(impl.textureCubeSideLength(), static_cast<uint32_t>(side));
    ASSERT_EQ(impl.useCubeMaps(), !c.faceTextures);

    const auto frame = pamrix_test::patternFrame(W, H, c.i420);
    // A row length the caller left set neither shapes the upload nor is lost.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    pamrix_test::pushFrame(stream, frame);
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 5);
    // Back to the default before the second frame is pushed, so the caller's odd row length is in
    // force for the first upload only.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    const size_t bytes = c.i420 ? 1 : 4;
    const GLenum format = c.i420 ? GL_RED : GL_BGRA;
    // With GL_BGRA, this packed type yields the bytes B, G, R, A in memory on a little-endian
    // machine, so the texels compare directly with the frame's bytes.
    const GLenum type = c.i420 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        if (!c.faceTextures) {
            for (size_t plane = 0; plane < impl.numPlanes(); ++plane) {
                SCOPED_TRACE(plane);
                // I420 chroma has half the luma size in both directions: a 64 x 48 mosaic with
                // side 64 has 32 x 24 chroma planes on faces of side 32.
                const int pw = plane == 0 ? W : W / 2, ph = plane == 0 ? H : H / 2, s = plane == 0 ? side : side / 2;
                // Interleaved chroma: Cr is the second channel of Cb's cube.
                const GLenum planeFormat = plane == 2 && impl.interleavedChroma() ? GL_GREEN : format;
                auto actual = pamrix_test::readCubeFace(impl.cubeTexture(plane), _glCubeFaceID[size_t(face)],
                                                        planeFormat, type, s, bytes);
                // Black is 0 in luma and BGRA but 0x7F in chroma, where 0 would be a strong
                // colour.
                auto expected = expectedFace(c.facets, face, frame[plane], pw, ph, s, bytes, plane == 0 ? 0 : 0x7F);
                EXPECT_EQ(actual, expected);
            }
        } else {
            // Y in the upper rows, Cb and Cr side by side below.
            auto actual =
                pamrix_test::read2D(impl.faceTexture(size_t(face)), GL_RED, GL_UNSIGNED_BYTE, side, 3 * side / 2, 1);
            auto y = expectedFace(c.facets, face, frame[0], W, H, side, 1, 0);
            auto cb = expectedFace(c.facets, face, frame[1], W / 2, H / 2, side / 2, 1, 0x7F);
            auto cr = expectedFace(c.facets, face, frame[2], W / 2, H / 2, side / 2, 1, 0x7F);
            std::vector<uint8_t> expected(y);
            // Each row below the luma is half Cb and half Cr. For side 64, 32 rows of 32 + 32
            // texels extend the 4096 luma bytes to 6144, the 64 x 96 texels read back.
            for (int r = 0; r < side / 2; ++r) {
                expected.insert(expected.end(), cb.begin() + r * (side / 2), cb.begin() + (r + 1) * (side / 2));
                expected.insert(expected.end(), cr.begin() + r * (side / 2), cr.begin() + (r + 1) * (side / 2));
            }
            EXPECT_EQ(actual, expected);
        }
    }
    // A frame handed back without upload leaves the textures as they are.
    const auto before = pamrix_test::readCubeFace(impl.useCubeMaps() ? impl.cubeTexture(0) : 0, _glCubeFaceID[0],
                                                  format, type, side, bytes);
    // The XOR changes every byte, so an upload of this frame could not go unnoticed. Face 0 is
    // enough to look at, since both facet lists have a Front facet.
    auto other = frame;
    for (auto& plane : other)
        for (auto& b : plane) b = static_cast<uint8_t>(b ^ 0x5A);
    pamrix_test::pushFrame(stream, other, false);
    if (impl.useCubeMaps()) {
        EXPECT_EQ(pamrix_test::readCubeFace(impl.cubeTexture(0), _glCubeFaceID[0], format, type, side, bytes), before);
    }
    EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_SUCCESS);
}

// There is no BGRA case with face textures, because a BGRA context refuses sizes beyond the cube
// map limit (see LimitsChooseFaceTexturesOrRefuse). The names become part of the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Arrangements, UploadTest,
    ::testing::Values(UploadCase{"BgraWholeRows", false, false, kWholeRows},
                      UploadCase{"BgraPartialRows", false, false, kPartialRows},
                      UploadCase{"I420WholeRows", true, false, kWholeRows},
                      UploadCase{"I420PartialRows", true, false, kPartialRows},
                      // Chroma facets larger than one band of interleaved rows.
                      UploadCase{"I420WholeRowsInBands", true, false, kWholeRows, 1536, 1152, 1536},
                      UploadCase{"I420PartialRowsInBands", true, false, kPartialRows, 1536, 1152, 1536},
                      UploadCase{"I420FaceTexturesWholeRows", true, true, kWholeRows},
                      UploadCase{"I420FaceTexturesPartialRows", true, true, kPartialRows}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureStoreTest, NewTexturesAreBlackEvenWithACallersUnpackBufferBound) {
    // A caller's unpack buffer full of junk must not become texture content.
    GLuint junk = 0;
    glGenBuffers(1, &junk);
    // While an unpack buffer is bound, GL takes the data pointer of a texture upload as an offset
    // into that buffer, so even a null pointer would read the junk.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, junk);
    // 0xAB differs from both black values, 0 and 0x7F. The 65536 bytes are far more than a 16 x 16
    // face needs, so a wrong read would deliver junk and not just a GL error.
    std::vector<uint8_t> bytes(1 << 16, 0xAB);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);

    // ContextImpl takes the I420 flag as its second argument, while ScopedContext takes it first.
    ContextImpl i420(1, 1);
    i420.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1"), 16, 16);
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    // The context may unbind the buffer for its own uploads, but has to put the caller's binding
    // back.
    EXPECT_EQ(static_cast<GLuint>(bound), junk);
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 7);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDeleteBuffers(1, &junk);

    // No frame has been pushed, so this is purely the initial content, on the five faces without a
    // facet as well.
    for (size_t face = 0; face < 6; ++face) {
        EXPECT_EQ(pamrix_test::readCubeFace(i420.cubeTexture(0), _glCubeFaceID[face], GL_RED, GL_UNSIGNED_BYTE, 16, 1),
                  std::vector<uint8_t>(256, 0));
        for (size_t plane : {1u, 2u})
            EXPECT_EQ(pamrix_test::readCubeFace(i420.cubeTexture(plane), _glCubeFaceID[face],
                                                plane == 2 && i420.interleavedChroma() ? GL_GREEN : GL_RED,
                                                GL_UNSIGNED_BYTE, 8, 1),
                      std::vector<uint8_t>(64, 0x7F));
    }
    ContextImpl bgra(1, 0);
    // Face 3 has no facet. All 16 x 16 x 4 = 1024 bytes are 0, so alpha starts at 0 too.
    bgra.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1"), 16, 16);
    EXPECT_EQ(
        pamrix_test::readCubeFace(bgra.cubeTexture(0), _glCubeFaceID[3], GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 16, 4),
        std::vector<uint8_t>(1024, 0));
}

// A cube map is bound as a whole but queried by face, hence two targets; for a 2D texture both are
// GL_TEXTURE_2D. Afterwards nothing is bound to that target on the active unit.
GLint levelSize(GLuint texture, GLenum bindTarget, GLenum target, GLenum which) {
    GLint value = 0;
    glBindTexture(bindTarget, texture);
    glGetTexLevelParameteriv(target, 0, which, &value);
    glBindTexture(bindTarget, 0);
    return value;
}

TEST_F(TextureStoreTest, SideLengthFitsTheLargestFacet) {
    ContextImpl context(1, 1);
    // Facet type 0 is no face, so this layout has no facet to take a side length from.
    // EXPECT_THROW checks just the type of the exception; the inner handler compares the text and
    // rethrows.
    EXPECT_THROW(
        try {
            context.setStreamLayout(parseLayoutInfo("v1,1,0,0,0,1,1,0,0,1,1"), 64, 64);
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid stream size(s)");
            throw;
        },
        std::invalid_argument);
    // Half the width of a 1920 x 1080 mosaic onto a whole face: 1080.
    const LayoutInfo half = parseLayoutInfo("v1,1,1,0,0,0.5,1,0,0,1,1");
    // The facet is 960 x 1080 pixels on a whole face. Across it needs 960 texels and down 1080,
    // and the larger wins, so no direction loses pixels.
    context.setStreamLayout(half, 1920, 1080);
    EXPECT_EQ(context.textureCubeSideLength(), 1080u);
    const GLuint luma = context.cubeTexture(0);
    EXPECT_EQ(levelSize(luma, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_WIDTH), 1080);
    EXPECT_EQ(levelSize(context.cubeTexture(1), GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_WIDTH),
              540);
    // The same side again keeps the textures.
    context.setStreamLayout(half, 1920, 1080);
    EXPECT_EQ(context.cubeTexture(0), luma);
    // Facets that round to no pixels, or have negative sizes, do not count.
    EXPECT_THROW(context.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,-0.5,1,0,0,1,1"), 1920, 1080),
                 std::invalid_argument);
    // 1920 * 0.0001 is 0.192 pixels, which rounds to 0. The height alone would still ask for a
    // side of 1080, so the exception shows that the facet is dropped as a whole.
    EXPECT_THROW(context.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,0.0001,1,0,0,1,1"), 1920, 1080),
                 std::invalid_argument);
    // An odd side: chroma faces of half the side, rounded down.
    context.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1"), 1001, 1001);
    EXPECT_EQ(levelSize(context.cubeTexture(2), GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_HEIGHT),
              500);
}

TEST_F(TextureStoreTest, LimitsChooseFaceTexturesOrRefuse) {
    // With these two limits, a side up to 64 fits a cube map, a larger one needs face textures,
    // and above 256 neither will do.
    testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 64);
    testseam::setGlLimitOverride(GL_MAX_TEXTURE_SIZE, 256);
    const LayoutInfo whole = parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1");

    ContextImpl i420(1, 1);
    i420.setStreamLayout(whole, 101, 101);
    EXPECT_FALSE(i420.useCubeMaps());
    EXPECT_EQ(levelSize(i420.faceTexture(5), GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 101);
    // 3 * 101 / 2 in whole numbers: 151 rows, 101 of luma and 50 of chroma.
    EXPECT_EQ(levelSize(i420.faceTexture(5), GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 151);
    // Back to a size the cube maps hold.
    i420.setStreamLayout(whole, 64, 64);
    EXPECT_TRUE(i420.useCubeMaps());
    EXPECT_EQ(levelSize(i420.cubeTexture(0), GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_WIDTH),
              64);

    ContextImpl bgra(1, 0);
    try {
        // 101 is too big for a cube map of 64, and BGRA has no face textures to fall back on, so
        // the size that I420 accepted above is refused.
        bgra.setStreamLayout(whole, 101, 101);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stream size too big for the configured streaming format. Must use I420 format");
    }
    // Beyond the 2D limit, both formats report the limit itself; BGRA no longer advises I420,
    // which could not hold the size either.
    for (ContextImpl* context : {&i420, &bgra}) {
        try {
            context->setStreamLayout(whole, 300, 300);
            ADD_FAILURE() << "no exception";
        } catch (const OpenGlException& e) {
            EXPECT_TRUE(e.unsupported());
            EXPECT_STREQ(e.what(), "Video stream size exceeds openGL texture limit of 256");
        }
    }
    // Face textures are 3/2 as high as wide: a side of 200 would need 300 rows.
    EXPECT_THROW(i420.setStreamLayout(whole, 200, 200), OpenGlException);

    // Through the export: result 4 with the text.
    ScopedContext exported(1);
    int32_t stream = 0;
    // The exported function lets no exception out: the same failure arrives as a result code, with
    // its text kept for the context.
    EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(exported.id, &stream, "v1,1,1,0,0,1,1,0,0,1,1", 300, 300, 1),
              ZELVO_PAMRIX_GL_UNSUPPORTED);
    EXPECT_EQ(pamrix_test::lastError(exported.id), "Video stream size exceeds openGL texture limit of 256");
}

// Needs no GL context, since the choice is made from the renderer string and the format alone.
TEST(UploadPathsTest, SoftwareRasterisersBuildLevelsOnTheCpuAndInterleaveI420Chroma) {
    struct Case {
        const char* renderer;
        bool i420;
        bool cpuMipmaps, interleavedChroma;
    };
    // The Radeon entry names LLVM although it is hardware, so looking for "LLVM" would misjudge
    // it. Interleaved chroma needs both a software renderer and I420, hence the second llvmpipe
    // entry without it.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true, true, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false, true, false},
        {"softpipe", true, true, true},
        {"Google SwiftShader", true, true, true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", true, false, false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, false, false},
        {"", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        const UploadPaths paths = chooseUploadPaths(c.renderer, c.i420);
        EXPECT_FALSE(paths.faceTextures);
        EXPECT_EQ(paths.cpuMipmaps, c.cpuMipmaps);
        EXPECT_EQ(paths.interleavedChroma, c.interleavedChroma);
    }
    // A missing renderer string, which glGetString may return on an error, counts as hardware,
    // like the empty one.
    EXPECT_FALSE(chooseUploadPaths(nullptr, true).cpuMipmaps);
}

TEST_F(TextureStoreTest, FacetCopiesFollowTheFacetRows) {
    ContextImpl context(1, 1);
    // Both facets ask for the same side: Back has 20 x 20 pixels on half a face, Front 40 x 10 on
    // a full width and a quarter of the height, so each gives 40.
    const LayoutInfo layout = parseLayoutInfo("v1,2,2,0.5,0.25,0.5,0.5,0.25,0.5,0.5,0.5,1,0,0,1,0.25,0,0,1,0.25");
    context.setStreamLayout(layout, 40, 40);
    ASSERT_EQ(context.textureCubeSideLength(), 40u);
    std::vector<FacetCopy> copies;
    facetCopies(layout.facets, 0, 40, 40, context.textureCubeSideLength(), ALL_CUBE_FACES, copies);
    // Flattens a copy into one list, so a single comparison covers all its fields and a failure
    // prints them together. The expected lists below follow this order.
    auto fields = [](const FacetCopy& c) {
        return std::vector<uint64_t>{c.plane, c.face,  c.sourceX, c.sourceY, c.rowLength,
                                     c.destX, c.destY, c.width,   c.height};
    };
    // One copy per facet, with the plane's row length: the Back facet at
    // srcX 0.5 as well as the Front facet that spans whole rows.
    ASSERT_EQ(copies.size(), 2u);
    // Back is face 1. Its source starts at 40 * 0.5 = 20 and 40 * 0.25 = 10, its destination at 10
    // and 20, and it measures 20 x 20.
    EXPECT_EQ(fields(copies[0]), (std::vector<uint64_t>{0, 1, 20, 10, 40, 10, 20, 20, 20}));
    EXPECT_EQ(fields(copies[1]), (std::vector<uint64_t>{0, 0, 0, 0, 40, 0, 0, 40, 10}));
    EXPECT_FALSE(copies[0].wholeFace());
    // Only the faces asked for.
    facetCopies(layout.facets, 0, 40, 40, 40, uint8_t(1u << 0), copies);
    // The mask has one bit per face, and bit 0 is Front. The vector still held two copies before
    // this call, so a size of 1 also shows that old entries are replaced and not added to.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].face, 0u);
}

TEST_F(TextureStoreTest, ContextMosaicFollowsTheAnnouncedFacets) {
    ContextImpl context(1, 1);
    context.setStreamLayout(parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1"), 32, 32);
    EXPECT_EQ(context.mosaicWidth(), 1280u);
    EXPECT_EQ(context.mosaicHeight(), 1288u);
    for (const char* layout : {"v1,1,3,0,0,1,1,0,0,1,1", "v1,1,4,0,0,1,1,0,0,1,1", "v1,1,6,0,0,1,1,0,0,1,1"})
        context.setStreamLayout(parseLayoutInfo(layout), 32, 32);
    // Faces add up over successive announcements: Front from the first layout, then types 3, 4 and
    // 6. The mosaic's size comes from that set of faces and not from the 32 x 32 streams.
    EXPECT_EQ(context.mosaicWidth(), 864u);
    EXPECT_EQ(context.mosaicHeight(), 2680u);
    const auto& facets = context.mosaicLayout().facets;
    ASSERT_EQ(facets.size(), 4u);
    EXPECT_EQ(facets[3].type, Bottom);
    EXPECT_FLOAT_EQ(facets[3].srcY, 0.66883f);
    EXPECT_FLOAT_EQ(facets[1].srcY, 0.22615007f);
    EXPECT_FLOAT_EQ(facets[0].dstY, 0.3284f);

    // A layout of four facets at once counts as four facets, not sixteen.
    ContextImpl stacked(1, 1);
    // Each facet has a quarter of the 256 rows, so 64 x 64 pixels for its face.
    stacked.setStreamLayout(
        parseLayoutInfo(
            "v1,4,1,0,0,1,0.25,0,0,1,1,3,0,0.25,1,0.25,0,0,1,1,4,0,0.5,1,0.25,0,0,1,1,6,0,0.75,1,0.25,0,0,1,1"),
        64, 256);
    EXPECT_EQ(stacked.mosaicLayout().facets.size(), 4u);
    EXPECT_EQ(stacked.mosaicWidth(), 864u);
}

TEST_F(TextureStoreTest, BindingWaitsForDataBoundsAndRebuildsMipmapsLazily) {
    ScopedContext context(0, 0); // BGRA, mipmapped
    ContextImpl& impl = context.impl();
    int32_t stream = 0;
    ASSERT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, "v1,1,4,0,0,1,1,0,0,1,1", 8, 8, 1),
              ZELVO_PAMRIX_SUCCESS);
    // With empty bounds there is nothing to show yet, so the bind must return 0 although the
    // stream and its textures exist.
    impl.setDataBounds(DataBounds{});
    EXPECT_EQ(impl.bindStreamTextures(), 0u);

    // Level 1 of an 8 x 8 face is 4 x 4 texels of 4 bytes, 64 bytes in all. It binds the texture
    // directly and not through bindStreamTextures, so looking at the level does not bring it up to
    // date.
    auto readLevel1 = [&] {
        std::vector<uint8_t> texels(16 * 4);
        glBindTexture(GL_TEXTURE_CUBE_MAP, impl.cubeTexture(0));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return texels;
    };
    // One value throughout, alpha included: averaging equal texels gives exactly 200 again,
    // whatever filter builds the level.
    std::vector<std::vector<uint8_t>> grey = {std::vector<uint8_t>(8 * 8 * 4, 200)};
    pamrix_test::pushFrame(stream, grey);
    DataBounds bounds;
    bounds.angularWidth = 1;
    bounds.angularHeight = 1;
    impl.setDataBounds(bounds);
    EXPECT_EQ(impl.bindStreamTextures(), 1u);
    EXPECT_EQ(readLevel1(), std::vector<uint8_t>(64, 200));
    // A new frame makes the mipmaps stale; they follow at the next bind only.
    std::vector<std::vector<uint8_t>> dark = {std::vector<uint8_t>(8 * 8 * 4, 40)};
    pamrix_test::pushFrame(stream, dark);
    // Level 0 already holds the dark frame here, while level 1 still shows the previous one.
    EXPECT_EQ(readLevel1(), std::vector<uint8_t>(64, 200));
    EXPECT_EQ(impl.bindStreamTextures(), 1u);
    EXPECT_EQ(readLevel1(), std::vector<uint8_t>(64, 40));
    // glBindTexture acts on the active unit, so each unit is made active before it is cleared.
    // Unit 0 is then made active again, as later GL code expects by default.
    for (int unit = 0; unit < 2; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

} // namespace
