// Context creation, deletion, error details and the context-wide settings,
// on the real headless GL context.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "platform/gl_limits.h"
#include "support/gl_test_context.h"
#include "support/process.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace zelvo::pamrix;

// Uses EXPECT because ASSERT cannot return from a function with a result. If creation fails, the
// id stays 0 and the calls that follow in the test report the failure too.
int32_t createContext(uint32_t optimizedType = 1, uint32_t i420 = 1) {
    int32_t id = 0;
    EXPECT_EQ(zelvo_pamrix_gl_create_context(&id, optimizedType, i420), ZELVO_PAMRIX_SUCCESS);
    return id;
}

using pamrix_test::lastError;

// Leaves GL_INVALID_ENUM pending, as a caller's faulty GL call would.
void leaveGlErrorPending() { glEnable(0x1234); }

// A GL error pending from elsewhere makes context creation fail, so errors are drained before each
// test. Limit overrides outlive the test body, so they are cleared in TearDown, which also runs
// when an ASSERT has ended the test early.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override {
        testseam::clearGlLimitOverrides();
        pamrix_test::drainGlErrors();
    }
};

// The absolute values hold only while no other context is alive, so a test that leaks a context
// breaks this one. After c is deleted the largest live handle is 2, which gives 3 again. After a
// is deleted it is still 3, which gives 4, and handle 1 stays unused.
TEST_F(ContextTest, HandlesAreLargestPlusOne) {
    int32_t a = createContext(), b = createContext(), c = createContext();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    ASSERT_EQ(zelvo_pamrix_gl_delete_context(c), ZELVO_PAMRIX_SUCCESS);
    int32_t d = createContext();
    EXPECT_EQ(d, 3);
    ASSERT_EQ(zelvo_pamrix_gl_delete_context(a), ZELVO_PAMRIX_SUCCESS);
    int32_t e = createContext();
    EXPECT_EQ(e, 4);
    for (int32_t id : {b, d, e}) EXPECT_EQ(zelvo_pamrix_gl_delete_context(id), ZELVO_PAMRIX_SUCCESS);
    // Deleted handles are unknown to every context function.
    EXPECT_EQ(zelvo_pamrix_gl_delete_context(e), ZELVO_PAMRIX_UNKNOWN_HANDLE);
}

TEST_F(ContextTest, UnknownHandleChangesNothing) {
    int32_t id = createContext();
    bool mode = false;
    // Fails on purpose to leave a message in the valid context. The check at the end of the test
    // shows that calls with an unknown handle neither replaced nor cleared it.
    ASSERT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    const int32_t unknown = id + 100;
    uint32_t value = 7;
    uint64_t w = 1, h = 1;
    char buffer[8];
    uint32_t length = 99;
    EXPECT_EQ(zelvo_pamrix_gl_delete_context(unknown), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(unknown, buffer, 8, &length), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(unknown, &value), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_set_non_orvana_cam_mode_setting(unknown, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(unknown, &mode), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(unknown, &w, &h), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    // The handle is checked before the pointers: with both wrong, the result is the unknown handle
    // and not the invalid argument.
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(unknown, nullptr, nullptr), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(lastError(id), "pNonOrvana can't be NULL");
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, ErrorDetailsAreRecordedAndClearedBySuccess) {
    int32_t id = createContext();
    uint64_t w = 0, h = 0;
    // A single NULL among the two outputs is enough to be refused, and the message names both
    // whichever one is missing.
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(id, &w, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(id), "pHeight and pWidth can't be NULL");
    // A successful read consumes the details.
    EXPECT_EQ(lastError(id), "");

    EXPECT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // Direct returns (a NULL output of get_stream_optimized_type) keep them ...
    EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(id, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, nullptr, 0, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // ... and any successful call clears them.
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(lastError(id), "");
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, ErrorDetailsBufferProtocol) {
    int32_t id = createContext();
    uint32_t length = 99;
    char buffer[64];

    // Empty details: size 0 never fits, size 1 receives the NUL alone.
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, nullptr, 0, &length), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    // The length leaves out the terminating NUL, so it is 0 here although one byte of room is
    // needed. It is written even when the call reports that the buffer is too small.
    EXPECT_EQ(length, 0u);
    // Filled with a visible character so that the NUL found below must have been written by the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, buffer, 1, &length), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(buffer[0], '\0');
    // A negative size counts as too small. It must not be converted to a huge unsigned size, which
    // would let the copy run past the buffer.
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, buffer, -5, &length), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    // A NULL buffer is accepted as a query only together with size 0. With a positive size it is
    // an invalid argument.
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, nullptr, 4, &length), ZELVO_PAMRIX_INVALID_ARGUMENT);

    const std::string text = "pNonOrvana can't be NULL";
    // The text has 24 characters. A buffer of 24 is refused because the NUL does not fit, and 25
    // is the smallest that works. The two refused reads below must keep the details, or the third
    // would find nothing.
    const auto n = static_cast<int32_t>(text.size());
    zelvo_pamrix_get_non_orvana_cam_mode_setting(id, nullptr);
    // The query idiom: length first, then a buffer of length + 1.
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, nullptr, 0, &length), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, buffer, n, &length), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, buffer, n + 1, &length), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(std::string(buffer), text);
    // The successful read consumed them.
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(id, buffer, n + 1, &length), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], '\0');
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, PendingGlErrorFailsCreationAndKeepsCreationText) {
    int32_t id = -7;
    EXPECT_EQ(zelvo_pamrix_gl_create_context(nullptr, 0, 1), ZELVO_PAMRIX_INVALID_ARGUMENT);

    // Creation starts by looking for errors left by the caller's own GL calls and refuses to go on
    // if it finds one. The output id must then keep its old value, -7.
    leaveGlErrorPending();
    EXPECT_EQ(zelvo_pamrix_gl_create_context(&id, 1, 1), ZELVO_PAMRIX_FAILURE);
    EXPECT_EQ(id, -7);
    const std::string expected = "Errors prior to ContextImpl construction";
    // A failed creation leaves no context to hold the message, so it is read through handle -1.
    // Reading twice shows that this text is not consumed by a successful read, unlike the details
    // of a context.
    for (int i = 0; i < 2; ++i) {
        char buffer[64];
        uint32_t length = 0;
        ASSERT_EQ(zelvo_pamrix_get_last_error_details(-1, buffer, sizeof buffer, &length), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(std::string(buffer), expected); // the message alone, without the GL codes
        EXPECT_EQ(length, expected.size());
    }
    uint32_t length = 0;
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(-1, nullptr, 0, &length), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    EXPECT_EQ(zelvo_pamrix_get_last_error_details(-1, nullptr, 0, nullptr), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // A NULL out pointer neither stores nor clears the text.
    EXPECT_EQ(zelvo_pamrix_gl_create_context(nullptr, 0, 1), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(-1), expected);

    // Works only if the failed creation also consumed the pending GL error; otherwise this one
    // would fail in the same way. Success drops the stored creation text, so handle -1 then gives
    // the bracketed result 2 in place of a message.
    id = createContext();
    EXPECT_EQ(lastError(-1), "<result 2>");
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, CreateAndDeleteLeaveNoGlErrorPending) {
    // Deleting a context leaves nothing pending; creation right after works.
    int32_t id = createContext();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    zelvo_pamrix_gl_delete_context(id);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Only the value 1 turns the optimized type on here; 0, 3 and the largest 32-bit value all give 0.
// The value 2 is left to the next tests because its answer comes from a probe of the driver.
TEST_F(ContextTest, MipmapDecision) {
    struct Case {
        uint32_t optimizedType;
        uint32_t expected;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 0}, Case{0xFFFFFFFFu, 0}}) {
        SCOPED_TRACE(c.optimizedType);
        int32_t id = createContext(c.optimizedType);
        uint32_t type = 99;
        EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(id, &type), ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(type, c.expected);
        zelvo_pamrix_gl_delete_context(id);
    }
}

TEST_F(ContextTest, MipmapProbeRunsAndCleansUp) {
    // Generating and deleting one name shows where the driver's free texture names start. The test
    // then looks at that name and the three after it, where textures made by the probe are
    // expected to land.
    GLuint before = 0;
    glGenTextures(1, &before);
    glDeleteTextures(1, &before);
    int32_t id = createContext(2);
    uint32_t type = 99;
    EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(id, &type), ZELVO_PAMRIX_SUCCESS);
    // Either answer is right, since it depends on the driver. What the test pins down is that the
    // value is resolved to 0 or 1 and that the 2 passed in is not reported back.
    EXPECT_TRUE(type == 0 || type == 1);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(bound, 0);
    // The probe's test cube was deleted.
    for (GLuint name = before; name < before + 4; ++name) EXPECT_FALSE(glIsTexture(name)) << name;
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, MipmapProbeNeedsA1024CubeMap) {
    // Has to be set before the context exists, because creation settles the type. With a limit of
    // 512 the test cube cannot be made, and the request falls back to 1 whatever the driver could
    // do.
    testseam::setGlLimitOverride(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 512);
    int32_t id = createContext(2);
    uint32_t type = 99;
    EXPECT_EQ(zelvo_pamrix_get_stream_optimized_type(id, &type), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(type, 1u);
    zelvo_pamrix_gl_delete_context(id);
}

TEST_F(ContextTest, SampleFormats) {
    // Built directly, without a handle, because the plane layout is read from the object itself.
    // I420 is three planes of one byte per sample and BGRA one plane of four bytes, so code that
    // computes upload sizes must multiply by the value of its own context.
    ContextImpl i420(1, 1);
    EXPECT_EQ(i420.numPlanes(), 3u);
    EXPECT_EQ(i420.bytesPerSample(), 1u);
    EXPECT_EQ(i420.internalSampleFormat(), static_cast<GLenum>(GL_R8));
    EXPECT_EQ(i420.sampleFormat(), static_cast<GLenum>(GL_RED));
    EXPECT_EQ(i420.sampleDataType(), static_cast<GLenum>(GL_UNSIGNED_BYTE));
    ContextImpl bgra(1, 0);
    EXPECT_EQ(bgra.numPlanes(), 1u);
    EXPECT_EQ(bgra.bytesPerSample(), 4u);
    // Unsized: eight bits per channel, stored in whatever order suits BGRA uploads.
    EXPECT_EQ(bgra.internalSampleFormat(), static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(bgra.sampleFormat(), static_cast<GLenum>(GL_BGRA));
    EXPECT_EQ(bgra.sampleDataType(), static_cast<GLenum>(GL_UNSIGNED_INT_8_8_8_8_REV));

    int32_t id = 0;
    EXPECT_EQ(zelvo_pamrix_gl_create_context(&id, 1, 2), ZELVO_PAMRIX_INVALID_ARGUMENT);
    // The refused call produced no handle, so its message is found under -1 like that of any other
    // failed creation.
    EXPECT_EQ(lastError(-1), "i420Format must be 0 (BGRA) or 1 (I420)");
}

TEST_F(ContextTest, SettingsOfANewContext) {
    int32_t id = createContext();
    uint64_t w = 0, h = 0;
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(w, 864u);
    EXPECT_EQ(h, 2680u);

    // Starts as the opposite of the expected default, so a getter that succeeds without writing is
    // noticed.
    bool mode = true;
    EXPECT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, &mode), ZELVO_PAMRIX_SUCCESS);
    EXPECT_FALSE(mode);
    EXPECT_EQ(zelvo_pamrix_set_non_orvana_cam_mode_setting(id, true), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_non_orvana_cam_mode_setting(id, &mode), ZELVO_PAMRIX_SUCCESS);
    EXPECT_TRUE(mode);
    zelvo_pamrix_gl_delete_context(id);
}

// ---- version checks against real drivers that report old versions ---------

std::map<std::string, std::string> runProbe(const std::string& environment) {
    std::map<std::string, std::string> out;
    // Runs in a child process because Mesa reads its version overrides from the environment, and
    // the context of this process already exists. The probe prints lines of the form key=value.
    std::istringstream lines(pamrix_test::runProgram(PAMRIX_CONTEXT_PROBE, {"1", "1"}, environment).output);
    for (std::string s; std::getline(lines, s);) {
        // Where the child writes its lines with CR LF, getline leaves the CR at the end, and the
        // comparisons of result and text would fail on it.
        if (!s.empty() && s.back() == '\r') s.pop_back();
        auto eq = s.find('=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are ignored.
        if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    return out;
}

TEST(ContextVersionTest, OldVersionsAreRefused) {
    auto old = runProbe("MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=130");
    ASSERT_FALSE(old["version"].empty()) << "the probe did not run";
    // Skips only where the platform is known not to pass the environment on to the driver.
    // Elsewhere a version other than 2.1 goes on to the check below and fails, so an override that
    // has stopped working is not hidden by a skip.
    if (old["version"].substr(0, 3) != "2.1" && !pamrix_test::kChildEnvironmentReachesGlDriver)
        GTEST_SKIP() << "the GL driver does not see the environment of a child process";
    EXPECT_EQ(old["version"].substr(0, 3), "2.1");
    struct Case {
        const char* environment;
        const char* result;
        const char* text;
    };
    // The GL and the GLSL version are checked separately: 3.0 with GLSL 1.20 is refused although
    // its GL version is high enough, while 2.1 with GLSL 1.30 passes. The results are compared as
    // the text the probe prints.
    const Case cases[] = {
        // OpenGL 2.1 rejects GL_MAJOR_VERSION; its version string says 2.
        {"MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=130", "0", ""},
        {"MESA_GL_VERSION_OVERRIDE=1.5", "4", "OpenGl version 2+ is required"},
        {"MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=120", "4", "GLSL version 1.3+ is required"},
        {"MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=130", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        // Reading a missing key from the map gives an empty string. A probe that printed nothing
        // therefore fails on the result, even in the rows that expect an empty text.
        auto out = runProbe(c.environment);
        EXPECT_EQ(out["result"], c.result);
        EXPECT_EQ(out["text"], c.text);
    }
}

} // namespace
