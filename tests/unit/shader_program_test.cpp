// The shader source texts and the program build, on the real headless GL
// context.
#include "base/exceptions.h"
#include "platform/gl.h"
#include "support/gl_test_context.h"
#include "views/program_cache.h"
#include "views/shader_program.h"
#include "views/shader_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zelvo::pamrix;

// compare() clamps the count to the text's length, so a text shorter than the prefix compares
// unequal instead of throwing, and an empty text is accepted too.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// Source texts

struct SourceCase {
    const char* name;
    const char* text;
    size_t length;
    bool versionLine;
    int linesEndingInBlank;
};

TEST(ShaderSourcesTest, TextsHaveTheirLengthsAndShape) {
    // The lengths are exact, so an edit to a shader text, even of one blank, has to be matched by
    // a new number in its row.
    const SourceCase cases[] = {
        {"vertexShaderSource", vertexShaderSource, 240, true, 0},
        {"fragmentHeaderSource", fragmentHeaderSource, 1129, true, 0},
        {"yCbCrCubeSamplerSource", yCbCrCubeSamplerSource, 715, false, 0},
        {"bgraCubeSamplerSource", bgraCubeSamplerSource, 109, false, 0},
        {"faceSamplerSource", faceSamplerSource, 1987, false, 0},
        {"immersiveMainSource", immersiveMainSource, 120, false, 0},
        {"mercatorMainSource", mercatorMainSource, 965, false, 1},
        {"optimized270MainSource", optimized270MainSource, 1526, false, 2},
        {"motionVertexShaderSource", motionVertexShaderSource, 237, true, 0},
        {"motionFragmentShaderSource", motionFragmentShaderSource, 95, true, 0},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        EXPECT_EQ(text.size(), c.length);
        EXPECT_EQ(startsWith(text, "#version 130\n"), c.versionLine);
        // For a text with a version line this pins the first occurrence to the start. For the
        // other texts it proves there is none at all, which matters because GLSL accepts the
        // directive only ahead of the rest of the source.
        EXPECT_EQ(text.find("#version"), c.versionLine ? 0 : std::string::npos);
        // A tab or a carriage return, such as one from a changed line ending, is reported here by
        // kind and not just as a wrong length.
        EXPECT_EQ(text.find_first_of("\t\r"), std::string::npos);
        // This has to be an ASSERT, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        int blankEnds = 0;
        // The search resumes one character after each hit. "a \nb \n" gives hits at 1 and 4 and so
        // counts 2, while a line ending in two blanks still counts once.
        for (size_t pos = text.find(" \n"); pos != std::string::npos; pos = text.find(" \n", pos + 1)) ++blankEnds;
        EXPECT_EQ(blankEnds, c.linesEndingInBlank);
    }
    // The blanks that a transcription loses most easily.
    EXPECT_NE(std::string(mercatorMainSource).find("texCoord.x <= 1 && \n"), std::string::npos);
    EXPECT_NE(std::string(mercatorMainSource).find("\n     float tilt = "), std::string::npos);
    EXPECT_NE(std::string(optimized270MainSource).find("texCoord.x <= 1 && \n"), std::string::npos);
    EXPECT_NE(std::string(optimized270MainSource).find("> 0.577) \n"), std::string::npos);
    EXPECT_NE(std::string(faceSamplerSource).find("}\n\nvec4 getMainTextureValue"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Program build

class ShaderProgramTest : public ::testing::Test {
protected:
    // Runs once per suite, before its first test, and the derived fixtures inherit it. The GL
    // calls in SetUp and in the tests depend on the entry points loaded here.
    static void SetUpTestSuite() { ASSERT_TRUE(loadGlEntryPoints()); }
    // GL keeps an error flag until it is read, so one left by an earlier test would otherwise show
    // up in this test's glGetError checks.
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override {
        // This also runs when a test never built _prog or has already deleted it, so deleteProgram
        // has to accept an all-zero record.
        deleteProgram(_prog);
        pamrix_test::drainGlErrors();
    }
    // Tests build into this record so that TearDown can release the GL objects even after a failed
    // assertion or a build that threw halfway.
    ShaderProgram _prog;
};

// Size of the active uniform "sampler" (or "sampler[0]"), 0 when not active.
GLint activeSamplerSize(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        // For an array, GL reports one entry whose size is the highest element index in use plus
        // one. A sampler array declared with three elements but read only at 0 and 1 therefore
        // gives 2.
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        // Drivers differ in whether they report an array under its base name or with "[0]"
        // appended, so both spellings are accepted.
        if (std::strcmp(name, "sampler") == 0 || std::strcmp(name, "sampler[0]") == 0) return size;
    }
    return 0;
}

// A texture piece with what the linked program should show for it: samplerUnits is the active size
// of the sampler array, not the declared one, and yCbCr tells whether the conversion uniforms are
// expected to be active.
struct PieceCase {
    const char* name;
    const char* texturePiece;
    GLint samplerUnits;
    bool yCbCr;
};
// A main piece, with panorama selecting whether the coordinate and data uniforms are expected to
// be active.
struct MainCase {
    const char* name;
    const char* mainPiece;
    bool panorama;
};

// The table is filled during static initialisation and keeps bare pointers. The function that
// supplies the interleaved text must therefore work before main() and without GL, and its text
// must stay alive for the whole run.
const PieceCase kPieces[] = {
    {"YCbCrCube", yCbCrCubeSamplerSource, 3, true},
    // Cb and Cr in one cube: the third sampler is declared but unused.
    {"YCbCrInterleavedCube", yCbCrInterleavedCubeSamplerSource(), 2, true},
    {"BgraCube", bgraCubeSamplerSource, 1, false},
    {"Faces", faceSamplerSource, 6, true},
};
// The suite instantiation below gives the number of these rows as a literal 3, so a further row is
// only tested once that bound is raised with it.
const MainCase kMains[] = {
    {"Immersive", immersiveMainSource, false},
    {"Mercator", mercatorMainSource, true},
    {"Optimized270", optimized270MainSource, true},
};

// The first number of the parameter indexes kPieces and the second indexes kMains.
class ShaderCombinationTest : public ShaderProgramTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST(ShaderSourcesTest, HeaderWithoutOverlayDiffersOnlyInApplyOverlays) {
    const std::string full = fragmentHeaderSource, derived = fragmentHeaderWithoutOverlaySource();
    const std::string begin = "vec4 applyOverlays(in vec4 clr) {\n", end = "  return clr;\n}\n";
    // The end is searched from the function's opening line onwards, so an equal ending earlier in
    // the header cannot match. If the opening line is absent, the ASSERT below stops the test
    // before either position is used.
    const size_t from = full.find(begin), to = full.find(end, from) + end.size();
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(derived, full.substr(0, from) + begin + end + full.substr(to));
    // The overlay is read with texelFetch, so the derived header must not contain it. The check on
    // the full header guards against this one passing merely because the call was renamed.
    EXPECT_EQ(derived.find("texelFetch"), std::string::npos);
    EXPECT_NE(full.find("texelFetch"), std::string::npos);
}

TEST(ShaderSourcesTest, InterleavedChromaPieceReadsCbAndCrWithOneSample) {
    const std::string full = yCbCrCubeSamplerSource, derived = yCbCrInterleavedCubeSamplerSource();
    const std::string separate = "  return yCbCrToRgb(texture(sampler[0], texDir).r, texture(sampler[1], texDir).r,\n"
                                 "                    texture(sampler[2], texDir).r);\n";
    // The expected text is made by swapping just this statement and keeping everything around it,
    // so any other difference between the two pieces fails the comparison. Cb moves to the red
    // channel and Cr to the green channel of sampler[1], which leaves sampler[2] unread.
    const size_t at = full.find(separate);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(derived, full.substr(0, at) +
                           "  vec2 CbCr = texture(sampler[1], texDir).rg;\n"
                           "  return yCbCrToRgb(texture(sampler[0], texDir).r, CbCr.r, CbCr.g);\n" +
                           full.substr(at + separate.size()));
}

TEST_P(ShaderCombinationTest, BuildsAndFindsItsInputs) {
    const PieceCase& piece = kPieces[std::get<0>(GetParam())];
    const MainCase& main = kMains[std::get<1>(GetParam())];

    // The rest of the test needs a complete program, so an exception ends it here.
    ASSERT_NO_THROW(buildProgram(_prog, piece.texturePiece, main.mainPiece));
    EXPECT_NE(_prog._vertexShader, 0u);
    EXPECT_NE(_prog._fragmentShader, 0u);
    ASSERT_NE(_prog._shaderProgram, 0u);
    GLint linked = 0;
    glGetProgramiv(_prog._shaderProgram, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);

    // GL gives -1 for an attribute that is not active, so zero is a valid result.
    EXPECT_GE(_prog._vertexLoc, 0);
    // Each location is the program's own for the uniform's name. The common
    // uniforms are active in every program; the immersive main piece never
    // draws the letterboxing colour, so the linker may drop it (-1); the
    // panorama uniforms are active in the panoramas only, the YCbCr
    // conversion in the I420 pieces only.
    struct UniformCase {
        // The three flags are alternatives: one that applies to the current combination is enough
        // to expect the uniform. Rows that leave out the last flag get false for it.
        ViewUniform uniform;
        const char* name;
        bool activeInEvery, activeInPanoramas, activeInYCbCr = false;
    };
    const UniformCase uniforms[] = {
        {ViewUniform::ViewTransform, "viewTransform", true, true},
        {ViewUniform::FlipView, "flipView", true, true},
        {ViewUniform::WindowSize, "windowSize", true, true},
        {ViewUniform::Sampler, "sampler", true, true},
        {ViewUniform::Overlay, "overlayTexture", true, true},
        {ViewUniform::LetterboxingColor, "letterboxingColor", false, true},
        {ViewUniform::CoordTransform, "coordTransform", false, true},
        {ViewUniform::DataOffsetPan, "dataOffsetPan", false, true},
        {ViewUniform::DataOffsetTilt, "dataOffsetTilt", false, true},
        {ViewUniform::DataWidth, "dataWidth", false, true},
        {ViewUniform::DataHeight, "dataHeight", false, true},
        {ViewUniform::YCbCrOffset, "yCbCrOffset", false, false, true},
        {ViewUniform::LumaScale, "lumaScale", false, false, true},
        {ViewUniform::ChromaScale, "chromaScale", false, false, true},
        {ViewUniform::ViewportOrigin, "viewportOrigin", true, true},
    };
    // A new enumerator before Count stops the build until it gets a row. Only the number of rows
    // is compared, so a duplicated row together with a missing one would not be noticed here.
    static_assert(std::size(uniforms) == size_t(ViewUniform::Count), "every uniform has a case");
    for (const UniformCase& u : uniforms) {
        SCOPED_TRACE(u.name);
        // This holds for inactive uniforms as well, since both sides are then -1.
        EXPECT_EQ(_prog.location(u.uniform), glGetUniformLocation(_prog._shaderProgram, u.name));
        // With BgraCube and Immersive, DataWidth and YCbCrOffset match no condition and must be
        // -1. With Faces and Mercator both must be found, the first through panorama and the
        // second through yCbCr.
        if (u.activeInEvery || (main.panorama && u.activeInPanoramas) || (piece.yCbCr && u.activeInYCbCr)) {
            EXPECT_GE(_prog.location(u.uniform), 0);
        } else if (u.uniform != ViewUniform::LetterboxingColor) {
            EXPECT_EQ(_prog.location(u.uniform), -1);
        }
    }
    EXPECT_EQ(activeSamplerSize(_prog._shaderProgram), piece.samplerUnits);

    // The shaders are detached but alive until deleteProgram.
    GLint attached = -1;
    glGetProgramiv(_prog._shaderProgram, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
    // A detached shader object exists until glDeleteShader is called on it, so a true result shows
    // that the build has not deleted it yet.
    EXPECT_EQ(glIsShader(_prog._vertexShader), GL_TRUE);
    EXPECT_EQ(glIsShader(_prog._fragmentShader), GL_TRUE);

    // The whole sampler array is set through the base-name location.
    glUseProgram(_prog._shaderProgram);
    const std::array<GLint, 6> units = {0, 1, 2, 3, 4, 5};
    // glUniform calls act on the program in use, hence the glUseProgram before them. The location
    // names element 0 and the count covers the rest: for Faces, sampler[0] to sampler[5] get units
    // 0 to 5.
    glUniform1iv(_prog.location(ViewUniform::Sampler), piece.samplerUnits, units.data());
    // The overlay takes the first unit after the samplers, which is 6 for Faces and 1 for
    // BgraCube. It must not share one, because GL refuses to draw when samplers of different types
    // point to the same unit.
    glUniform1i(_prog.location(ViewUniform::Overlay), piece.samplerUnits);
    // GL only flags a program for deletion while it is in use, so without this the glIsProgram
    // check after deleteProgram would still find it.
    glUseProgram(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The name is copied first because deleteProgram zeroes the record.
    const GLuint program = _prog._shaderProgram;
    deleteProgram(_prog);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
    const ShaderProgram zero{};
    // Comparing raw bytes is meaningful because the record has no padding, which
    // RecordStartsAllZero asserts by its size. The locations return to 0 as well, not to -1.
    EXPECT_EQ(std::memcmp(&_prog, &zero, sizeof zero), 0);
}

// Range excludes its upper bound, so four pieces and three main pieces give 12 tests. The names
// are joined from both tables, as in "FacesMercator", and must stay unique and free of characters
// that googletest does not allow in names.
INSTANTIATE_TEST_SUITE_P(ShaderPieces, ShaderCombinationTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPieces))), ::testing::Range(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kPieces[std::get<0>(info.param)].name) +
                                    kMains[std::get<1>(info.param)].name;
                         });

TEST_F(ShaderProgramTest, RecordStartsAllZero) {
    // The 4 stands for the two shaders, the program and the vertex attribute location. With the 15
    // uniforms this makes 19 fields, or 76 bytes.
    constexpr size_t fields = 4 + size_t(ViewUniform::Count);
    static_assert(sizeof(ShaderProgram) == fields * 4, "three GL names and the locations, 32 bits each");
    // Declared without braces on purpose of the check: the zeros have to come from the record's
    // own initialisers, not from value initialisation at this place.
    const ShaderProgram prog;
    const std::array<uint32_t, fields> zero{};
    EXPECT_EQ(std::memcmp(&prog, zero.data(), sizeof prog), 0);
}

// Each variant is its own program, built once: the texture piece decides the
// sampler array, the overlay flag whether the overlay texture is read.
TEST_F(ShaderProgramTest, ProgramCacheBuildsEachVariantOnce) {
    struct VariantCase {
        ProgramVariant variant;
        GLint samplerUnits;
    };
    const VariantCase cases[] = {
        {{TexturePiece::YCbCrCube, true}, 3},
        {{TexturePiece::YCbCrCube, false}, 3},
        {{TexturePiece::YCbCrInterleavedCube, true}, 2},
        {{TexturePiece::BgraCube, false}, 1},
        {{TexturePiece::Faces, true}, 6},
        {{TexturePiece::Faces, false}, 6},
    };
    // The main piece is fixed for the whole cache, so a variant differs only in its texture piece
    // and overlay flag. The Mercator piece keeps DataWidth active, which is checked below for each
    // variant.
    ProgramCache cache(mercatorMainSource);
    std::vector<GLuint> names;
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(names.size());
        EXPECT_FALSE(cache.built(c.variant));
        // Asking with built() or find() must not build anything, so both are tried before
        // program() makes the variant.
        EXPECT_EQ(cache.find(c.variant), nullptr);
        const ShaderProgram& prog = cache.program(c.variant);
        EXPECT_TRUE(cache.built(c.variant));
        EXPECT_EQ(cache.find(c.variant), &prog);
        // A second request has to return the same record, not merely an equal one.
        EXPECT_EQ(&cache.program(c.variant), &prog);
        EXPECT_EQ(activeSamplerSize(prog._shaderProgram), c.samplerUnits);
        // Without the overlay read, the linker drops the uniform and its location is -1. This
        // shows that the flag really reached the shader source.
        EXPECT_EQ(prog.location(ViewUniform::Overlay) >= 0, c.variant.overlay);
        EXPECT_GE(prog.location(ViewUniform::DataWidth), 0);
        // A repeated GL name would mean that two variants share one program.
        EXPECT_EQ(std::count(names.begin(), names.end(), GLuint(prog._shaderProgram)), 0);
        names.push_back(prog._shaderProgram);
    }
    // BgraCube was built without overlay only, so its other variant must still be unbuilt.
    EXPECT_FALSE(cache.built({TexturePiece::BgraCube, true}));
    cache.clear();
    for (const VariantCase& c : cases) EXPECT_FALSE(cache.built(c.variant));
    // The names were collected separately because the records may not be read after clear(). The
    // GL objects must be gone too, not just the cache entries.
    for (GLuint name : names) EXPECT_EQ(glIsProgram(name), GL_FALSE);
}

TEST_F(ShaderProgramTest, FragmentCompileFailureCarriesTheLog) {
    const std::string prefix = "Fragment Shader Compile Error: ";
    try {
        // The words are no valid GLSL, so the fragment shader fails to compile while the vertex
        // shader is unaffected.
        buildProgram(_prog, "this is not a texture piece;\n", immersiveMainSource);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(startsWith(text, prefix)) << text;
        // Being longer than the prefix means that some log text follows it.
        EXPECT_GT(text.size(), prefix.size()) << "empty driver log";
    }
    // The build stopped before the program; the shaders stay recorded.
    EXPECT_NE(_prog._vertexShader, 0u);
    EXPECT_NE(_prog._fragmentShader, 0u);
    EXPECT_EQ(_prog._shaderProgram, 0u);
    // A failed compile is a status of the shader object and not a GL error, so the error flag has
    // to be clear. TearDown releases the two shaders through _prog.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderProgramTest, StatusChecksRaiseWithLabelAndLog) {
    // A function that is declared but defined nowhere fails the link.
    const char* vertexText = "#version 130\nin vec4 p;\nvoid main(void) { gl_Position = p; }\n";
    // The prototype is enough for the call to compile, and the absent body is noticed only when
    // the program is linked.
    const char* fragmentText =
        "#version 130\nout vec4 c;\nvec4 undefinedColour();\nvoid main(void) { c = undefinedColour(); }\n";
    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vertexText, nullptr);
    glShaderSource(fs, 1, &fragmentText, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    // Both compile checks must pass quietly, otherwise the failure expected below could come from
    // the shaders instead of the link.
    EXPECT_NO_THROW(checkShaderStatus(vs, GL_COMPILE_STATUS, "Vertex"));
    EXPECT_NO_THROW(checkShaderStatus(fs, GL_COMPILE_STATUS, "Fragment"));
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    try {
        checkProgramStatus(program, GL_LINK_STATUS, "Link Label");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(startsWith(text, "Link Label: ")) << text;
        EXPECT_GT(text.size(), std::strlen("Link Label: "));
    }

    // A name of the wrong kind is a GL error, reported with the call text.
    try {
        // Shaders and programs share one set of names, so this is an existing object of the wrong
        // type. The query itself fails, and the label does not appear in the message.
        checkShaderStatus(program, GL_COMPILE_STATUS, "Unused");
        ADD_FAILURE() << "no exception";
    } catch (const OpenGlException& e) {
        // The message repeats the call with its argument names, so renaming target, pname or
        // result in the checking function changes this string.
        EXPECT_STREQ(e.what(), "Failed call: glGetShaderiv(target, pname, &result)");
        EXPECT_FALSE(e.glErrors().empty());
    }
    try {
        checkProgramStatus(vs, GL_LINK_STATUS, "Unused");
        ADD_FAILURE() << "no exception";
    } catch (const OpenGlException& e) {
        EXPECT_STREQ(e.what(), "Failed call: glGetProgramiv(target, pname, &result)");
    }
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

TEST_F(ShaderProgramTest, MotionShadersCompileAndLink) {
    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    const char* pSrc = motionVertexShaderSource;
    glShaderSource(vs, 1, &pSrc, nullptr);
    glCompileShader(vs);
    // glShaderSource copies the text before it returns, so the same pointer variable can be reused
    // for the second shader.
    pSrc = motionFragmentShaderSource;
    glShaderSource(fs, 1, &pSrc, nullptr);
    glCompileShader(fs);
    EXPECT_NO_THROW(checkShaderStatus(vs, GL_COMPILE_STATUS, "Motion Vertex Shader Compile Error"));
    EXPECT_NO_THROW(checkShaderStatus(fs, GL_COMPILE_STATUS, "Motion Fragment Shader Compile Error"));
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    EXPECT_NO_THROW(checkProgramStatus(program, GL_LINK_STATUS, "Program Link Error"));
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // Both names must survive linking; a shader that stopped reading one of them would give -1.
    EXPECT_GE(glGetUniformLocation(program, "flipView"), 0);
    EXPECT_GE(glGetAttribLocation(program, "in_Position"), 0);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// Vertex and overlay conventions, rendered: the BGRA cube immersive program
// into a 4 x 4 framebuffer. The view transform sends a quad point (x, y) to
// the direction (x, 2y, 1), so the top row sees the +Y face, the two middle rows
// the +Z face and the bottom row the -Y face. One opaque overlay texel sits
// at overlay row 0, column 0.

using Rgba = std::array<uint8_t, 4>;
// The six faces and their neighbours in the cube have distinct colours, so one pixel is enough to
// tell which face was sampled.
const Rgba kPlusY = {0, 0, 255, 255}, kMinusY = {255, 255, 0, 255}, kPlusZ = {0, 255, 255, 255};
const Rgba kOverlay = {255, 0, 0, 255};
constexpr int kSize = 4;

// Adds the textures, framebuffer and quad that render() needs. SetUp leaves them bound, and
// render() relies on that instead of binding them again.
class ShaderRenderTest : public ShaderProgramTest {
protected:
    void SetUp() override {
        // The base drains old GL errors first, so the error check at the end of this function
        // covers only the work done here.
        ShaderProgramTest::SetUp();
        buildProgram(_prog, bgraCubeSamplerSource, immersiveMainSource);

        // The order is that of the GL face constants: +X, -X, +Y, -Y, +Z, -Z. The upload loop
        // depends on it when it adds i to the +X constant.
        const Rgba faces[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, kPlusY, kMinusY, kPlusZ, {255, 0, 255, 255}};
        glGenTextures(1, &_cube);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, _cube);
        for (int i = 0; i < 6; ++i)
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_RGBA8, 1, 1, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, faces[i].data());
        // The default minifying filter expects mipmaps. With only level 0 present the texture
        // would be incomplete and would not return the face colours.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        // All other texels have zero alpha, so the picture shows through everywhere except under
        // the one opaque texel.
        std::vector<uint8_t> overlay(kSize * kSize * 4, 0);
        std::copy(kOverlay.begin(), kOverlay.end(), overlay.begin()); // row 0, column 0
        glGenTextures(1, &_overlay);
        // The cube stays on unit 0 and the overlay goes to unit 1, matching the sampler values
        // that render() sets.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, _overlay);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, overlay.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(GL_TEXTURE0);

        glGenRenderbuffers(1, &_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, _colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glGenFramebuffers(1, &_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colour);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        // The corners run top left, bottom left, bottom right, top right, with three floats each,
        // and fill the whole viewport.
        const float verts[12] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};
        glGenBuffers(1, &_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STATIC_DRAW);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void TearDown() override {
        // The bindings are released before their objects are deleted. If SetUp stopped early, the
        // remaining names are still 0, which the glDelete calls ignore.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteBuffers(1, &_vbo);
        glDeleteFramebuffers(1, &_fbo);
        glDeleteRenderbuffers(1, &_colour);
        glDeleteTextures(1, &_overlay);
        glDeleteTextures(1, &_cube);
        // The base comes last, so it deletes the program and also drains errors raised by the
        // calls above.
        ShaderProgramTest::TearDown();
    }

    // Renders and returns the pixels, window row 0 (bottom) first.
    std::vector<Rgba> render(bool flip) {
        // Row-major (x, 2y, 1, 1), uploaded transposed.
        const float transform[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
        const GLboolean blend = glIsEnabled(GL_BLEND);
        // Blending would mix the result with the framebuffer's undefined previous content. The
        // earlier state is put back after the draw.
        glDisable(GL_BLEND);
        glViewport(0, 0, kSize, kSize);
        glUseProgram(_prog._shaderProgram);
        // GL_TRUE makes GL read the array by rows. Its third row picks w, so a corner (x, y, 0, 1)
        // becomes (x, 2y, 1, 1).
        glUniformMatrix4fv(_prog.location(ViewUniform::ViewTransform), 1, GL_TRUE, transform);
        glUniform1i(_prog.location(ViewUniform::FlipView), flip ? 1 : 0);
        glUniform2f(_prog.location(ViewUniform::WindowSize), kSize, kSize);
        glUniform1i(_prog.location(ViewUniform::Sampler), 0);
        glUniform1i(_prog.location(ViewUniform::Overlay), 1);
        // The immersive program may have dropped this uniform, and GL silently ignores a value set
        // at location -1.
        glUniform4f(_prog.location(ViewUniform::LetterboxingColor), 1, 1, 1, 1);
        const GLuint vertexLoc = static_cast<GLuint>(_prog._vertexLoc);
        // With a buffer bound to GL_ARRAY_BUFFER, the null pointer is an offset of 0 into it, and
        // a stride of 0 means tightly packed positions.
        glVertexAttribPointer(vertexLoc, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(vertexLoc);
        // GL_QUADS exists only outside the core profile, so this test needs a compatibility
        // context.
        glDrawArrays(GL_QUADS, 0, 4);
        glDisableVertexAttribArray(vertexLoc);
        glUseProgram(0);
        if (blend == GL_TRUE) glEnable(GL_BLEND);
        std::vector<Rgba> pixels(kSize * kSize);
        // A row length left by other code would spread the rows apart and write past the vector.
        // The pack alignment does not matter, as each row is 16 bytes.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }

    GLuint _cube = 0, _overlay = 0, _colour = 0, _fbo = 0, _vbo = 0;
};

TEST_F(ShaderRenderTest, FlipMirrorsThePictureAndKeepsOverlayRowZeroOnTop) {
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipView" : "no flip");
        const std::vector<Rgba> pixels = render(flip);
        auto at = [&](int x, int row) { return pixels[static_cast<size_t>(row * kSize + x)]; };
        // Window row kSize-1 is the top of the framebuffer. The picture's top
        // (+Y) lands there without flip and at row 0 with it.
        const int top = flip ? 0 : kSize - 1;
        // Without flip the top is row 3 and the bottom row 0; with flip they change places.
        const int bottom = kSize - 1 - top;
        // Column 1 is used because the overlay texel hides column 0 of this row.
        EXPECT_EQ(at(1, top), kPlusY);
        EXPECT_EQ(at(1, bottom), kMinusY);
        // (1, 1) and (2, 2) lie in the two middle rows, which show +Z in both orientations.
        EXPECT_EQ(at(1, 1), kPlusZ);
        EXPECT_EQ(at(2, 2), kPlusZ);
        // Overlay row 0 always covers the picture's top row.
        EXPECT_EQ(at(0, top), kOverlay);
        // The same column at the other end shows the plain picture, so the overlay has not been
        // mirrored or repeated there.
        EXPECT_EQ(at(0, bottom), kMinusY);
    }
}

} // namespace
