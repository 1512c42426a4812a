// Frames in steady state allocate nothing on the heap: neither a frame
// hand-over nor a render of any view kind, nor reading the camera's metadata
// from each frame's SEI unit.
#include "pamrix/pamrix.h"

#include "common/camera_sei.h"

#include "platform/gl.h"
#include "support/coded_frame.h"
#include "support/gl_fixtures.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// AddressSanitizer brings its own allocator; counting is done in the plain
// build only.
#if !defined(__SANITIZE_ADDRESS__)
#define PAMRIX_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;
} // namespace

// Counts the C++ allocations of this thread while counting is switched on.
// Where GCC inlines these replacements into their callers (mingw-w64), it
// takes the free() of memory from the replaced operator new for a mismatch.
#if defined(PAMRIX_COUNT_ALLOCATIONS)
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 11
#pragma GCC diagnostic pop
#endif
#endif

namespace {

struct Counting {
    Counting() {
        g_allocations = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
    size_t count() const { return g_allocations; }
};

// A frame in memory: its layout, size and planes.
struct Frame {
    std::string layout;
    uint64_t width, height;
    std::vector<std::vector<uint8_t>> planes;
};

// Frames of a stacked cube, and of an I420 side-by-side mosaic whose
// facets are narrower than the plane; with and without mipmaps (which this
// driver builds on the CPU).
struct AllocationCase {
    const char* name;
    uint32_t i420, optimizedType;
    bool sideBySide;
    // One immersive view that turns between the front and the back every
    // frame, so that faces not sampled at the upload get their levels later.
    bool turning = false;
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

Frame makeFrame(const AllocationCase& c) {
    if (!c.sideBySide) {
        const pamrix_test::CodedCube cube = pamrix_test::makeCodedCube(32);
        if (c.i420 == 1)
            return {cube.layout, cube.width, cube.height, pamrix_test::patternFrame(cube.width, cube.height, true)};
        return {cube.layout, cube.width, cube.height, {cube.bgra}};
    }
    const char* layout = "v1.0,3,1,0,0,0.33333334,1,0,0,1,1,4,0.33333334,0,0.33333334,1,0,0,1,1,"
                         "6,0.6666667,0,0.33333334,1,0,0,1,1";
    return {layout, 96, 32, pamrix_test::patternFrame(96, 32, c.i420 == 1)};
}

class SteadyStateAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(SteadyStateAllocationTest, FramesAndRendersAllocateNothing) {
#if !defined(PAMRIX_COUNT_ALLOCATIONS)
    GTEST_SKIP() << "allocations are counted in the build without AddressSanitizer";
#endif
    const AllocationCase& c = GetParam();
    pamrix_test::ScopedContext context(c.i420, c.optimizedType);
    const Frame frame = makeFrame(c);
    int32_t stream = 0;
    ASSERT_EQ(
        zelvo_pamrix_gl_create_video_stream(context.id, &stream, frame.layout.c_str(), frame.width, frame.height, 2),
        ZELVO_PAMRIX_SUCCESS);
    std::vector<int32_t> views(c.turning ? 1 : 3);
    for (uint32_t type = 0; type < views.size(); ++type) {
        ASSERT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, type, &views[type]), ZELVO_PAMRIX_SUCCESS);
        ASSERT_EQ(zelvo_pamrix_gl_resize_view(views[type], 64, 32), ZELVO_PAMRIX_SUCCESS);
    }
    int frames = 0;
    std::vector<uint8_t> pixels(64 * 32 * 4);
    // render_direct draws into a caller's framebuffer object.
    const pamrix_test::CallerFramebuffer target(64, 32);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto frameAndRenders = [&] {
        void* p[3] = {};
        ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
        for (size_t plane = 0; plane < frame.planes.size(); ++plane)
            std::memcpy(p[plane], frame.planes[plane].data(), frame.planes[plane].size());
        ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(stream, p[0], true), ZELVO_PAMRIX_SUCCESS);
        if (c.turning) {
            ASSERT_EQ(zelvo_pamrix_set_view_angle(views[0], frames++ % 2 == 0 ? 0.0f : 3.1f, 0.0f),
                      ZELVO_PAMRIX_SUCCESS);
        }
        for (int32_t view : views) {
            ASSERT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), 64), ZELVO_PAMRIX_SUCCESS);
            target.bind();
            ASSERT_EQ(zelvo_pamrix_gl_render_direct(view), ZELVO_PAMRIX_SUCCESS);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    };
    // The first frame measures the data bounds and builds what is built lazily.
    frameAndRenders();
    frameAndRenders();
    {
        Counting counting;
        for (int i = 0; i < 5; ++i) frameAndRenders();
        EXPECT_EQ(counting.count(), 0u);
    }
    for (int32_t view : views) zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
}

INSTANTIATE_TEST_SUITE_P(Streams, SteadyStateAllocationTest,
                         ::testing::Values(AllocationCase{"BgraStackedMipmaps", 0, 0, false},
                                           AllocationCase{"BgraStackedNoMipmaps", 0, 1, false},
                                           AllocationCase{"I420SideBySideMipmaps", 1, 0, true},
                                           AllocationCase{"I420SideBySideNoMipmaps", 1, 1, true},
                                           AllocationCase{"BgraStackedMipmapsTurning", 0, 0, false, true},
                                           AllocationCase{"I420StackedMipmapsTurning", 1, 0, false, true},
                                           AllocationCase{"I420StackedNoMipmapsTurning", 1, 1, false, true},
                                           AllocationCase{"BgraStackedNoMipmapsTurning", 0, 1, false, true}),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// One camera unit per frame, as a player reads them: after the first unit on
// a thread, units of that size parse without allocating; a unit far larger
// than ordinary ones does not leave its buffers behind, so the next ordinary
// unit allocates them again.
TEST(SteadyStateMetadataTest, ExtractingFromEachFrameAllocatesNothing) {
#if !defined(PAMRIX_COUNT_ALLOCATIONS)
    GTEST_SKIP() << "allocations are counted in the build without AddressSanitizer";
#endif
    using namespace pamrix_common;
    const auto unitWith = [](size_t textSize, SeiNalHeader header) {
        std::vector<MetadataRecord> records(2);
        records[0] = {kTagText, Bytes(textSize, 't')};
        records[1] = {kTagBinary, Bytes{0, 0, 0, 7, 0, 0, 9}};
        return cameraSeiUnit(records, header);
    };
    const Bytes h264 = unitWith(120, SeiNalHeader::H264), h265 = unitWith(100, SeiNalHeader::H265Suffix);
    const Bytes huge = unitWith(size_t{3} << 20, SeiNalHeader::H264);
    std::vector<char> text(256), binary(16);
    uint32_t textLength = 0, binaryLength = 0;
    const auto extract = [&](const Bytes& unit, bool h265Unit) {
        const auto call = h265Unit ? zelvo_pamrix_extract_metadata_from_H265 : zelvo_pamrix_extract_metadata_from_H264;
        return call(unit.data(), int32_t(unit.size()), text.data(), int32_t(text.size()), &textLength, binary.data(),
                    int32_t(binary.size()), &binaryLength);
    };
    ASSERT_EQ(extract(h264, false), ZELVO_PAMRIX_SUCCESS);
    {
        Counting counting;
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(extract(h264, false), ZELVO_PAMRIX_SUCCESS);
            ASSERT_EQ(extract(h265, true), ZELVO_PAMRIX_SUCCESS);
        }
        EXPECT_EQ(counting.count(), 0u);
    }
    EXPECT_EQ(std::string(text.data(), textLength), std::string(100, 't'));
    EXPECT_EQ(std::string(binary.data(), binaryLength), std::string("\0\x07\0\0\x09", 5));

    EXPECT_EQ(extract(huge, false), ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    EXPECT_EQ(textLength, uint32_t{3} << 20);
    Counting counting;
    ASSERT_EQ(extract(h264, false), ZELVO_PAMRIX_SUCCESS);
    EXPECT_GT(counting.count(), 0u);
}
