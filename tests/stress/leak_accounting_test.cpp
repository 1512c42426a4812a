// Leak accounting: many create / upload / render / delete cycles of
// contexts, streams and views leave the host heap and the GL objects where
// they started; and every failure after GL objects were made releases them.
// PAMRIX_LEAK_CYCLES in the environment sets the number of cycles.
#include "pamrix/pamrix.h"

#include "context/mipmap_probe.h"
#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "support/allocation_counter.h"
#include "support/coded_frame.h"
#include "support/gl_census.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// ---- a failing glTexImage2D ----------------------------------------------------
// OpenGL 1.1 functions are linked directly, so the executable's own definition
// stands in for the driver's: it forwards every call, except that while armed
// the next call fails as GL rejects an upload (GL_INVALID_VALUE, nothing done).
namespace {
int g_failTexImageCalls = 0;
}

extern "C" void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                        GLint border, GLenum format, GLenum type, const void* pixels) {
    using Fn = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glTexImage2D"));
    if (g_failTexImageCalls > 0) {
        --g_failTexImageCalls;
        real(target, level, internalFormat, -1, -1, border, format, type, nullptr);
        return;
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

namespace {

using pamrix_test::AllocationCounter;
using pamrix_test::CallerFramebuffer;
using pamrix_test::GlCensus;
using pamrix_test::lastError;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultCycles = 1000;
#else
constexpr int kDefaultCycles = 10000;
#endif

int cycleCount() {
    const char* text = std::getenv("PAMRIX_LEAK_CYCLES");
    const int cycles = text != nullptr ? std::atoi(text) : kDefaultCycles;
    return cycles > 0 ? cycles : kDefaultCycles;
}

constexpr int kCyclesPerContext = 100;

// The two texture paths of a context's stream textures.
enum class TexturePath { CubeMaps, FaceTextures };

// One context with a view of each kind; its stream comes and goes per cycle.
// The face-texture path is reached with I420 frames and a cube-map limit
// below the cube side.
class Rig {
public:
    Rig(TexturePath path, uint32_t i420, uint32_t mipmaps)
        : _path(path), _i420(path == TexturePath::FaceTextures ? 1 : i420), _cube(pamrix_test::makeCodedCube(8)) {
        if (path == TexturePath::FaceTextures)
            zelvo::pamrix::testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 4);
        EXPECT_EQ(zelvo_pamrix_gl_create_context(&_context, mipmaps, _i420), ZELVO_PAMRIX_SUCCESS);
        for (uint32_t kind = 0; kind < 3; ++kind) {
            EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(_context, kind, &_views[kind]), ZELVO_PAMRIX_SUCCESS)
                << lastError(_context);
            EXPECT_EQ(zelvo_pamrix_gl_resize_view(_views[kind], 16, 8), ZELVO_PAMRIX_SUCCESS);
        }
        _frame = _i420 == 1 ? pamrix_test::patternFrame(_cube.width, _cube.height, true)
                            : std::vector<std::vector<uint8_t>>{_cube.bgra};
    }
    ~Rig() {
        for (int32_t view : _views) EXPECT_EQ(zelvo_pamrix_gl_delete_view_generator(view), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_delete_context(_context), ZELVO_PAMRIX_SUCCESS);
        zelvo::pamrix::testseam::clearGlLimitOverrides();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A stream made, fed two frames and deleted; every view with a motion
    // grid and an overlay bitmap, rendered into the caller's framebuffer;
    // every tenth cycle also a read-back, a block array and a resize.
    void cycle(int n, CallerFramebuffer& target) {
        int32_t stream = 0;
        ASSERT_EQ(
            zelvo_pamrix_gl_create_video_stream(_context, &stream, _cube.layout.c_str(), _cube.width, _cube.height, 2),
            ZELVO_PAMRIX_SUCCESS)
            << lastError(_context);
        pamrix_test::pushFrame(stream, _frame);
        pamrix_test::pushFrame(stream, _frame);
        const uint8_t cells[6] = {1, 0, 1, 1, 0, 1};
        const uint8_t bitmap[2 * 2 * 4] = {10, 20, 30, 255, 10, 20, 30, 0, 10, 20, 30, 128, 1, 2, 3, 4};
        for (int32_t view : _views) {
            ASSERT_EQ(zelvo_pamrix_gl_apply_motion_grid(view, cells, 3, 2, n % 2 == 0), ZELVO_PAMRIX_SUCCESS);
            ASSERT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(view, uint32_t(n % 8), 1, 2, 2, bitmap),
                      ZELVO_PAMRIX_SUCCESS);
            target.bind();
            ASSERT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS) << lastError(_context);
        }
        if (n % 10 == 0) {
            const int32_t width = n % 20 == 0 ? 16 : 17;
            std::vector<uint8_t> pixels(size_t(width) * 8 * 4);
            for (int32_t view : _views) {
                ASSERT_EQ(zelvo_pamrix_gl_resize_view(view, width, 8), ZELVO_PAMRIX_SUCCESS);
                ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), width), ZELVO_PAMRIX_SUCCESS);
            }
            uint8_t blocks[64];
            uint32_t written = 0;
            ASSERT_EQ(zelvo_pamrix_gl_load_camera_motion_block_array(_views[ZELVO_PAMRIX_VIEW_MERCATOR], blocks,
                                                                     sizeof blocks, 4, 4, &written),
                      ZELVO_PAMRIX_SUCCESS);
        }
        ASSERT_EQ(zelvo_pamrix_gl_delete_video_stream(stream), ZELVO_PAMRIX_SUCCESS);
    }

private:
    TexturePath _path;
    uint32_t _i420;
    pamrix_test::CodedCube _cube;
    std::vector<std::vector<uint8_t>> _frame;
    int32_t _context = 0;
    int32_t _views[3] = {0, 0, 0};
};

// Cycles [first, first + count): a new context and views every
// kCyclesPerContext cycles, alternating the texture paths, the sample
// formats of the cube-map path and mipmapping.
void runCycles(int first, int count, CallerFramebuffer& target) {
    for (int start = first; start < first + count; start += kCyclesPerContext) {
        const int context = start / kCyclesPerContext;
        Rig rig(context % 2 == 0 ? TexturePath::CubeMaps : TexturePath::FaceTextures, uint32_t(context / 2 % 2),
                context % 4 < 2 ? ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED : ZELVO_PAMRIX_STREAM_MIPMAPPED);
        for (int n = start; n < std::min(start + kCyclesPerContext, first + count); ++n) {
            rig.cycle(n, target);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

class LeakAccountingTest : public ::testing::Test {
protected:
    void SetUp() override {
        pamrix_test::drainGlErrors();
        zelvo::pamrix::testseam::clearGlLimitOverrides();
    }
    void TearDown() override {
        zelvo::pamrix::testseam::clearGlLimitOverrides();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_F(LeakAccountingTest, CyclesReturnHeapAndGlObjectsToWhereTheyStarted) {
    CallerFramebuffer target(16, 8);
    // Warm-up: both texture paths once, so that the parse cache and the
    // driver's shader caches hold what the cycles need.
    runCycles(0, 4 * kCyclesPerContext, target);
    ASSERT_FALSE(HasFatalFailure());
    glFinish();
    const GLuint bound = pamrix_test::glNameBound();
    const GlCensus before = pamrix_test::takeGlCensus(bound);

    const int cycles = cycleCount();
    int64_t liveBlocks = 0, liveBytes = 0;
    {
        AllocationCounter counter;
        runCycles(4 * kCyclesPerContext, cycles, target);
        liveBlocks = counter.liveBlocks();
        liveBytes = counter.liveBytes();
    }
    ASSERT_FALSE(HasFatalFailure());
    glFinish();
    const GlCensus after = pamrix_test::takeGlCensus(std::max(bound, pamrix_test::glNameBound()));
    EXPECT_EQ(after, before) << "after " << cycles << " cycles";
    if (AllocationCounter::available()) {
        EXPECT_EQ(liveBlocks, 0) << "heap blocks left after " << cycles << " cycles";
        // A block made before the cycles may be freed during them and one of
        // another size made instead (the driver's caches): a few bytes, not
        // a share of every cycle.
        EXPECT_LE(std::abs(liveBytes), 1024) << "heap bytes left after " << cycles << " cycles";
    }
}

// ---- failure paths ---------------------------------------------------------------

// Replaces a GL entry point (a pointer variable with either loader) for the
// lifetime of the object.
template <class Fn>
class EntryPointSwap {
public:
    EntryPointSwap(Fn& slot, Fn replacement) : _slot(slot), _saved(slot) { _slot = replacement; }
    ~EntryPointSwap() { _slot = _saved; }
    EntryPointSwap(const EntryPointSwap&) = delete;
    EntryPointSwap& operator=(const EntryPointSwap&) = delete;

private:
    Fn& _slot;
    Fn _saved;
};

PFNGLSHADERSOURCEPROC g_realShaderSource = nullptr;
PFNGLBUFFERDATAPROC g_realBufferData = nullptr;
GLenum g_failBufferTarget = 0;

// A driver that rejects every shader: the source it compiles is not GLSL.
void GLAPIENTRY rejectedShaderSource(GLuint shader, GLsizei, const GLchar* const*, const GLint*) {
    const GLchar* text = "not a shader";
    g_realShaderSource(shader, 1, &text, nullptr);
}

// A driver that cannot store buffers of one target (GL_INVALID_VALUE).
void GLAPIENTRY rejectedBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (target == g_failBufferTarget)
        g_realBufferData(target, -1, nullptr, usage);
    else
        g_realBufferData(target, size, data, usage);
}

GLenum GLAPIENTRY unsupportedFramebuffer(GLenum) { return GL_FRAMEBUFFER_UNSUPPORTED; }

struct FailurePath {
    const char* label;
    // Makes a context (and whatever else), fails the way the row says and
    // deletes everything it made through the API; returns the failed call's
    // result.
    std::function<uint32_t()> run;
    uint32_t expected;
};

void PrintTo(const FailurePath& path, std::ostream* os) { *os << path.label; }

std::string pathName(const ::testing::TestParamInfo<FailurePath>& info) {
    std::string name;
    for (const char* p = info.param.label; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// A context with a view of the kind, resized to 16 x 8, or with a stream.
struct Made {
    int32_t context = 0, stream = 0, view = 0;
    ~Made() {
        if (view != 0) zelvo_pamrix_gl_delete_view_generator(view);
        if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
        if (context != 0) zelvo_pamrix_gl_delete_context(context);
        zelvo::pamrix::testseam::clearGlLimitOverrides();
    }
    void makeContext(uint32_t i420 = 0) {
        EXPECT_EQ(zelvo_pamrix_gl_create_context(&context, 1, i420), ZELVO_PAMRIX_SUCCESS);
    }
    void makeView(uint32_t kind) {
        EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context, kind, &view), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, 16, 8), ZELVO_PAMRIX_SUCCESS);
    }
    void makeStream(const pamrix_test::CodedCube& cube, uint32_t i420 = 0) {
        EXPECT_EQ(
            zelvo_pamrix_gl_create_video_stream(context, &stream, cube.layout.c_str(), cube.width, cube.height, 1),
            ZELVO_PAMRIX_SUCCESS);
        pamrix_test::pushFrame(stream, i420 == 1 ? pamrix_test::patternFrame(cube.width, cube.height, true)
                                                 : std::vector<std::vector<uint8_t>>{cube.bgra});
    }
};

std::vector<FailurePath> failurePaths() {
    return {
        {"context with a GL error pending",
         [] {
             Made made;
             glEnable(0x1234);
             return zelvo_pamrix_gl_create_context(&made.context, 1, 0);
         },
         ZELVO_PAMRIX_FAILURE},
        {"context whose mipmap probe upload fails",
         [] {
             Made made;
             zelvo::pamrix::testseam::forgetMipmapProbeAnswers();
             g_failTexImageCalls = 1;
             const uint32_t result =
                 zelvo_pamrix_gl_create_context(&made.context, ZELVO_PAMRIX_STREAM_PROBE_MIPMAPS, 0);
             g_failTexImageCalls = 0;
             return result;
         },
         ZELVO_PAMRIX_FAILURE},
        {"stream whose frame buffers cannot be stored",
         [] {
             Made made;
             made.makeContext();
             const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(8);
             g_realBufferData = glBufferData;
             g_failBufferTarget = GL_PIXEL_UNPACK_BUFFER;
             EntryPointSwap<PFNGLBUFFERDATAPROC> swap(glBufferData, rejectedBufferData);
             return zelvo_pamrix_gl_create_video_stream(made.context, &made.stream, cube.layout.c_str(), cube.width,
                                                        cube.height, 2);
         },
         ZELVO_PAMRIX_FAILURE},
        {"view whose shaders do not compile",
         [] {
             Made made;
             made.makeContext();
             g_realShaderSource = glShaderSource;
             EntryPointSwap<PFNGLSHADERSOURCEPROC> swap(glShaderSource, rejectedShaderSource);
             return zelvo_pamrix_gl_create_view_generator(made.context, ZELVO_PAMRIX_VIEW_MERCATOR, &made.view);
         },
         ZELVO_PAMRIX_FAILURE},
        {"view whose framebuffer is incomplete",
         [] {
             Made made;
             made.makeContext();
             EntryPointSwap<PFNGLCHECKFRAMEBUFFERSTATUSPROC> swap(glCheckFramebufferStatus, unsupportedFramebuffer);
             return zelvo_pamrix_gl_create_view_generator(made.context, ZELVO_PAMRIX_VIEW_IMMERSIVE, &made.view);
         },
         ZELVO_PAMRIX_FAILURE},
        {"view whose vertex buffer cannot be stored",
         [] {
             Made made;
             made.makeContext();
             g_realBufferData = glBufferData;
             g_failBufferTarget = GL_ARRAY_BUFFER;
             EntryPointSwap<PFNGLBUFFERDATAPROC> swap(glBufferData, rejectedBufferData);
             return zelvo_pamrix_gl_create_view_generator(made.context, ZELVO_PAMRIX_VIEW_OPTIMIZED_270, &made.view);
         },
         ZELVO_PAMRIX_FAILURE},
        {"resize whose framebuffer is incomplete",
         [] {
             Made made;
             made.makeContext();
             made.makeView(ZELVO_PAMRIX_VIEW_MERCATOR);
             EntryPointSwap<PFNGLCHECKFRAMEBUFFERSTATUSPROC> swap(glCheckFramebufferStatus, unsupportedFramebuffer);
             const uint32_t result = zelvo_pamrix_gl_resize_view(made.view, 24, 12);
             pamrix_test::drainGlErrors();
             return result;
         },
         ZELVO_PAMRIX_FAILURE},
        {"motion grid whose program does not compile",
         [] {
             Made made;
             made.makeContext();
             made.makeView(ZELVO_PAMRIX_VIEW_MERCATOR);
             const uint8_t cells[4] = {1, 1, 1, 1};
             g_realShaderSource = glShaderSource;
             EntryPointSwap<PFNGLSHADERSOURCEPROC> swap(glShaderSource, rejectedShaderSource);
             uint32_t result = zelvo_pamrix_gl_apply_motion_grid(made.view, cells, 2, 2, true);
             // A second attempt must not add to what the first left.
             EXPECT_EQ(zelvo_pamrix_gl_apply_motion_grid(made.view, cells, 2, 2, true), result);
             return result;
         },
         ZELVO_PAMRIX_FAILURE},
        {"motion grid whose vertex buffer cannot be stored",
         [] {
             Made made;
             made.makeContext();
             made.makeView(ZELVO_PAMRIX_VIEW_OPTIMIZED_270);
             const uint8_t cells[4] = {1, 1, 1, 1};
             EXPECT_EQ(zelvo_pamrix_gl_apply_motion_grid(made.view, cells, 2, 2, true), ZELVO_PAMRIX_SUCCESS);
             g_realBufferData = glBufferData;
             g_failBufferTarget = GL_ARRAY_BUFFER;
             EntryPointSwap<PFNGLBUFFERDATAPROC> swap(glBufferData, rejectedBufferData);
             return zelvo_pamrix_gl_apply_motion_grid(made.view, cells, 2, 2, true);
         },
         ZELVO_PAMRIX_FAILURE},
        {"face program that does not compile at the first render",
         [] {
             Made made;
             zelvo::pamrix::testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 4);
             made.makeContext(1);
             made.makeStream(pamrix_test::makeCodedCube(8), 1);
             made.makeView(ZELVO_PAMRIX_VIEW_MERCATOR);
             std::vector<uint8_t> pixels(16 * 8 * 4);
             g_realShaderSource = glShaderSource;
             EntryPointSwap<PFNGLSHADERSOURCEPROC> swap(glShaderSource, rejectedShaderSource);
             uint32_t result = zelvo_pamrix_gl_render_to_buffer(made.view, pixels.data(), 16);
             EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(made.view, pixels.data(), 16), result);
             return result;
         },
         ZELVO_PAMRIX_FAILURE},
    };
}

class FailurePathTest : public ::testing::TestWithParam<FailurePath> {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override {
        g_failTexImageCalls = 0;
        zelvo::pamrix::testseam::clearGlLimitOverrides();
    }
};

TEST_P(FailurePathTest, ReleasesWhatItMade) {
    const FailurePath& path = GetParam();
    glFinish();
    const GLuint bound = pamrix_test::glNameBound();
    const GlCensus before = pamrix_test::takeGlCensus(bound);
    EXPECT_EQ(path.run(), path.expected);
    glFinish();
    EXPECT_EQ(pamrix_test::takeGlCensus(std::max(bound, pamrix_test::glNameBound())), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Paths, FailurePathTest, ::testing::ValuesIn(failurePaths()), pathName);

// A layout update whose cube textures cannot be made fails and leaves the
// previous textures in use: renders and hand-overs of the old size go on as
// before, and the update made again gives what a fresh context shows.
class CubeRollbackTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override { g_failTexImageCalls = 0; }
};

std::vector<uint8_t> renderOnce(const Made& made) {
    std::vector<uint8_t> pixels(16 * 8 * 4);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(made.view, pixels.data(), 16), ZELVO_PAMRIX_SUCCESS)
        << lastError(made.context);
    return pixels;
}

TEST_P(CubeRollbackTest, AFailedTextureAllocationKeepsThePreviousCube) {
    const auto [i420, optimizedType] = GetParam();
    const pamrix_test::CodedCube small = pamrix_test::makeCodedCube(8), large = pamrix_test::makeCodedCube(16);
    auto frameOf = [i420 = i420](const pamrix_test::CodedCube& cube) {
        return i420 == 1 ? pamrix_test::patternFrame(cube.width, cube.height, true)
                         : std::vector<std::vector<uint8_t>>{cube.bgra};
    };
    auto open = [&](Made& made, const pamrix_test::CodedCube& cube) {
        ASSERT_EQ(zelvo_pamrix_gl_create_context(&made.context, optimizedType, i420), ZELVO_PAMRIX_SUCCESS);
        made.makeStream(cube, i420);
        made.makeView(ZELVO_PAMRIX_VIEW_MERCATOR);
    };
    Made fresh;
    open(fresh, large);
    const std::vector<uint8_t> expected = renderOnce(fresh);

    Made made;
    open(made, small);
    const std::vector<uint8_t> before = renderOnce(made);
    // The first glTexImage2D of the new cube fails.
    g_failTexImageCalls = 1;
    EXPECT_NE(zelvo_pamrix_gl_update_stream_layout(made.stream, large.layout.c_str(), large.width, large.height),
              ZELVO_PAMRIX_SUCCESS);
    g_failTexImageCalls = 0;
    EXPECT_EQ(renderOnce(made), before);
    pamrix_test::pushFrame(made.stream, frameOf(small));
    EXPECT_EQ(renderOnce(made), before);
    ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(made.stream, large.layout.c_str(), large.width, large.height),
              ZELVO_PAMRIX_SUCCESS);
    pamrix_test::pushFrame(made.stream, frameOf(large));
    EXPECT_EQ(renderOnce(made), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, CubeRollbackTest,
                         ::testing::Values(std::pair{1u, 0u}, std::pair{1u, 1u}, std::pair{0u, 0u}, std::pair{0u, 1u}));

} // namespace
