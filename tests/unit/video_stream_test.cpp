// Video streams through the exported functions: the frame-buffer pool,
// layout and size changes, and every argument check.
#include "pamrix/pamrix.h"

#include "context/context_impl.h"
#include "api/registry.h"
#include "stream/video_stream.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace zelvo::pamrix;
using pamrix_test::lastError;
using pamrix_test::ScopedContext;

// After the version and the facet count come nine numbers per facet: its type, then x, y, width
// and height in the frame as fractions, then the same four for the destination. Here type 1 takes
// the left half (0,0,0.5,1) and type 4 the right half (0.5,0,0.5,1), both with the full
// destination 0,0,1,1.
const char* const kTwoFacets = "v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1";
// One facet covering the whole frame. The short version form "v1" is accepted as well as "v1.0".
const char* const kOneFacet = "v1,1,1,0,0,1,1,0,0,1,1";

// Reads GL state, so a context must be current; 0 means that no unpack buffer is bound.
GLuint boundUnpackBuffer() {
    GLint name = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &name);
    return static_cast<GLuint>(name);
}

// Leaves the unpack binding at 0 whatever it was before, so a test that checks the binding has to
// do so before calling this. The result stays -1 if the query writes nothing.
GLint bufferSize(GLuint name) {
    GLint size = -1;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return size;
}

// Errors are drained before each test and checked after it. TearDown runs once the locals of the
// test body are gone, so a GL error raised while a ScopedContext is destroyed fails the test too.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { pamrix_test::drainGlErrors(); }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed creation
    // is therefore reported, with the context's error text, but the test carries on with the
    // returned id.
    int32_t createStream(const ScopedContext& context, const char* layout, size_t w, size_t h, size_t n) {
        int32_t id = 0;
        EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &id, layout, w, h, n), ZELVO_PAMRIX_SUCCESS)
            << lastError(context.id);
        return id;
    }
    // The lookup result is dereferenced unchecked: pass only the id of a live stream, and drop the
    // reference once that stream is deleted.
    VideoStreamImpl& impl(int32_t id) { return *streamRegistry().find(id); }
};

// Format 1 has three planes, so each borrow fills three addresses. The pool's order is observed
// through the GL name of the last plane's buffer, which a successful borrow leaves bound.
TEST_F(StreamTest, BuffersAreLentRoundRobin) {
    ScopedContext context(1);
    const int32_t id = createStream(context, kOneFacet, 16, 16, 3);
    VideoStreamImpl& stream = impl(id);
    // Indexed by borrow, then by plane; frames[i][0] is the address that gives buffer i back.
    void* frames[3][3];
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &frames[i][0], &frames[i][1], &frames[i][2]),
                  ZELVO_PAMRIX_SUCCESS);
        // The last plane's buffer stays bound.
        EXPECT_EQ(boundUnpackBuffer(), stream.bufferName(2, i));
    }
    // Starts as null, so the check after the refused fourth borrow shows that no address was
    // handed out.
    void* p[3] = {};
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "Attempt to get too many buffers - need to release a buffer first");
    EXPECT_EQ(p[0], nullptr);

    // Buffer 1 is returned while 0 and 2 are still lent. It is then the only free one, so the next
    // borrow has to yield index 1 again.
    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(id, frames[1][0], false), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(boundUnpackBuffer(), 0u);
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(boundUnpackBuffer(), stream.bufferName(2, 1));

    // Releasing twice, or a chroma plane's address, is refused.
    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(id, frames[0][0], true), ZELVO_PAMRIX_SUCCESS);
    // In turn: a buffer already given back, both chroma addresses of buffer 2, which is still
    // lent, and an address that never came from the pool. Only the first plane's address of a lent
    // buffer identifies it.
    for (void* wrong : {frames[0][0], frames[2][1], frames[2][2], static_cast<void*>(&p)}) {
        EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(id, wrong, true), ZELVO_PAMRIX_INVALID_ARGUMENT);
        EXPECT_EQ(lastError(context.id), "Unknown frame pointer");
    }
    EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(id), ZELVO_PAMRIX_SUCCESS); // buffers still lent: fine

    // A pool of no buffers can be created, but its first borrow fails just as it does for an
    // exhausted pool.
    const int32_t none = createStream(context, kOneFacet, 16, 16, 0);
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(none, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "Attempt to get too many buffers - need to release a buffer first");
    zelvo_pamrix_gl_delete_video_stream(none);
}

TEST_F(StreamTest, BufferSizesFollowTheFormat) {
    ScopedContext i420(1), bgra(0);
    // A facet of 5 x 3 pixels; the cube side is 5.
    const int32_t a = createStream(i420, kOneFacet, 5, 3, 1);
    // Chroma size is a quarter of the whole area, rounded down: 5 * 3 = 15 and 15 / 4 = 3 bytes.
    // Halving each side first would give 2 * 1 = 2.
    EXPECT_EQ(bufferSize(impl(a).bufferName(0, 0)), 15);
    EXPECT_EQ(bufferSize(impl(a).bufferName(1, 0)), 3);
    EXPECT_EQ(bufferSize(impl(a).bufferName(2, 0)), 3);
    const int32_t b = createStream(bgra, kOneFacet, 5, 3, 1);
    // Packed BGRA has one plane of four bytes per pixel: 5 * 3 * 4 = 60.
    EXPECT_EQ(bufferSize(impl(b).bufferName(0, 0)), 60);
    zelvo_pamrix_gl_delete_video_stream(a);
    zelvo_pamrix_gl_delete_video_stream(b);
}

// What counts is the area, not the shape: 1920 x 1080 and 1080 x 1920 both have 2073600 pixels,
// while 1280 x 720 has 921600 and needs new storage.
TEST_F(StreamTest, ResizeKeepsStorageOfTheSameAreaAndRefusesOthersWhileLent) {
    ScopedContext context(0);
    const int32_t id = createStream(context, kOneFacet, 1920, 1080, 2);
    VideoStreamImpl& stream = impl(id);
    void* p[3] = {};
    ASSERT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], nullptr, nullptr), ZELVO_PAMRIX_SUCCESS);

    // Same area while lent out: allowed, the mapping stays valid.
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(id, kTwoFacets, 1080, 1920), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(stream.width(), 1080u);
    EXPECT_EQ(stream.height(), 1920u);
    // Writes the last byte of the frame, index 8294399, through the address obtained before the
    // update.
    static_cast<uint8_t*>(p[0])[1080 * 1920 * 4 - 1] = 7;

    // Another area while lent out: refused, layout and size unchanged.
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(id, kOneFacet, 1280, 720), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(context.id), "Must release all frame buffers before attempting to resize the video stream");
    EXPECT_EQ(stream.width(), 1080u);
    // Two facets are those of the update accepted earlier; the refused one-facet layout must not
    // have been stored in part.
    EXPECT_EQ(stream.layout().facets.size(), 2u);

    ASSERT_EQ(zelvo_pamrix_gl_release_frame_buffer(id, p[0], true), ZELVO_PAMRIX_SUCCESS);
    // Binds one of the stream's own buffers so that the next check can tell that the resize resets
    // the binding. That check must come before bufferSize, which would clear the binding itself.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, stream.bufferName(0, 1));
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(id, kOneFacet, 1280, 720), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(boundUnpackBuffer(), 0u);
    EXPECT_EQ(bufferSize(stream.bufferName(0, 1)), 1280 * 720 * 4);
    zelvo_pamrix_gl_delete_video_stream(id);
}

// A stream takes over the mosaic role when it is created with at least two facets: the 640 x 320
// stream keeps it when the single-facet one follows, then loses it to the 400 x 200 one.
TEST_F(StreamTest, MosaicStreamIsTheLatestWithTwoOrMoreFacets) {
    ScopedContext context(1);
    uint64_t w = 0, h = 0;
    const int32_t older = createStream(context, kTwoFacets, 640, 320, 1);
    const int32_t single = createStream(context, kOneFacet, 100, 100, 1);
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(context.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 320u);
    const int32_t newer = createStream(context, kTwoFacets, 400, 200, 1);
    // A later layout update keeps it the mosaic stream.
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(newer, kOneFacet, 300, 200), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(context.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    // The new width, 300 instead of 400, is reported although the stream now has one facet: an
    // update does not judge the role again.
    EXPECT_EQ(w, 300u);
    // Deleting it falls back to the context's own size, not to the older one.
    zelvo_pamrix_gl_delete_video_stream(newer);
    EXPECT_EQ(zelvo_pamrix_get_mosaic_dim(context.id, &w, &h), ZELVO_PAMRIX_SUCCESS);
    // The older stream is still alive with two facets here, yet its 640 x 320 is not picked up
    // again.
    EXPECT_EQ(w, context.impl().mosaicWidth());
    EXPECT_EQ(h, context.impl().mosaicHeight());
    zelvo_pamrix_gl_delete_video_stream(older);
    zelvo_pamrix_gl_delete_video_stream(single);
}

TEST_F(StreamTest, HandlesAndUnknownHandles) {
    ScopedContext context(1);
    // The handle is checked before the other arguments: null pointers and zero sizes come with it,
    // but the unknown handle decides the result.
    EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context.id + 50, nullptr, nullptr, 0, 0, 0),
              ZELVO_PAMRIX_UNKNOWN_HANDLE);
    const int32_t first = createStream(context, kOneFacet, 8, 8, 1);
    const int32_t second = createStream(context, kOneFacet, 8, 8, 1);
    // Exact ids hold only if no stream is left over from an earlier test, since the registry is
    // shared by all contexts.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // A freed id is not reused while another stream lives: with 1 deleted and 2 alive, the next is
    // 3. Once the last stream is gone, numbering starts again at 1.
    zelvo_pamrix_gl_delete_video_stream(first);
    const int32_t third = createStream(context, kOneFacet, 8, 8, 1);
    EXPECT_EQ(third, 3);
    zelvo_pamrix_gl_delete_video_stream(second);
    zelvo_pamrix_gl_delete_video_stream(third);
    EXPECT_EQ(createStream(context, kOneFacet, 8, 8, 1), 1);
    zelvo_pamrix_gl_delete_video_stream(1);

    zelvo_pamrix_get_non_orvana_cam_mode_setting(context.id, nullptr); // leaves a text
    const int32_t unknown = 99;
    void* p = nullptr;
    EXPECT_EQ(zelvo_pamrix_gl_delete_video_stream(unknown), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(unknown, nullptr, 0, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_update_layout_dest(unknown, nullptr, 1, false, 0, 0, 0, 0), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(unknown, nullptr, nullptr, nullptr), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(unknown, &p, true), ZELVO_PAMRIX_UNKNOWN_HANDLE);
    // The text left before the five calls is still there, so a call with an unknown stream handle
    // does not touch the context's last error.
    EXPECT_EQ(lastError(context.id), "pNonOrvana can't be NULL");
}

TEST_F(StreamTest, ArgumentChecks) {
    ScopedContext i420(1);
    struct Case {
        const char* name;
        int32_t* out;
        const char* layout;
        size_t w, h;
        uint32_t result;
        const char* text;
    };
    // A marker no successful creation here would return; it must survive each failed call, which
    // shows that the out value is written only on success.
    int32_t id = -5;
    // 2^33 * 2^33 is 2^66, which wraps to 0 in a 64-bit size_t, so the area cannot be judged by
    // its plain product.
    const size_t huge = size_t{1} << 33;
    // Each row breaks one thing and expects its own text; only the version has a different code,
    // 7. The last row is a well-formed string whose one facet has type 0, so it passes the parser
    // and is refused for its size.
    const Case cases[] = {
        {"null out", nullptr, kOneFacet, 8, 8, 1, "NULL ptr"},
        {"null layout", &id, nullptr, 8, 8, 1, "NULL layout info string"},
        {"zero width", &id, kOneFacet, 0, 8, 1, "invalid stream dimensions"},
        {"zero height", &id, kOneFacet, 8, 0, 1, "invalid stream dimensions"},
        {"area overflows", &id, kOneFacet, huge, huge, 1, "invalid stream dimensions"},
        {"bad layout", &id, "v1,1,7", 8, 8, 1, "Invalid facet type in facet layout string"},
        {"bad version", &id, "v3,0", 8, 8, 7, "Invalid Version"},
        {"only None facets", &id, "v1,1,0,0,0,1,1,0,0,1,1", 8, 8, 1, "invalid stream size(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(i420.id, c.out, c.layout, c.w, c.h, 1), c.result);
        EXPECT_EQ(lastError(i420.id), c.text);
        EXPECT_EQ(id, -5);
    }
    // None of the eight failures may leave a half-made stream registered.
    EXPECT_EQ(streamRegistry().size(), 0u);

    const int32_t stream = createStream(i420, kOneFacet, 8, 8, 1);
    void* p[3] = {};
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream, nullptr, &p[1], &p[2]), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(i420.id), "NULL pointer");
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(stream, &p[0], nullptr, &p[2]), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(stream, nullptr, true), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(i420.id), "NULL pointer");
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(stream, nullptr, 8, 8), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(i420.id), "NULL layout info string");
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(stream, kOneFacet, 8, 0), ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(lastError(i420.id), "invalid stream dimensions");
    // A failed update leaves the stream usable; success clears the details.
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(stream, "v1,1,9", 8, 8), ZELVO_PAMRIX_INVALID_ARGUMENT);
    pamrix_test::pushFrame(stream, pamrix_test::patternFrame(8, 8, true));
    EXPECT_EQ(lastError(i420.id), "");
    zelvo_pamrix_gl_delete_video_stream(stream);

    // BGRA needs only the first plane pointer.
    ScopedContext bgra(0);
    const int32_t packed = createStream(bgra, kOneFacet, 8, 8, 1);
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(packed, &p[0], nullptr, nullptr), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(packed, p[0], false), ZELVO_PAMRIX_SUCCESS);
    zelvo_pamrix_gl_delete_video_stream(packed);
}

// The strings carry full destinations (0,0,1,1), so any other value found afterwards comes from
// the position 0.25 and extent 0.5 passed in the call.
TEST_F(StreamTest, UpdateLayoutDestMovesTheChosenFacets) {
    ScopedContext context(1);
    // Type 1 appears once and type 4 twice, so choosing type 4 has to move facets 1 and 2
    // together.
    const char* layout = "v1,3,1,0,0,0.5,0.5,0,0,1,1,4,0.5,0,0.5,0.5,0,0,1,1,4,0,0.5,1,0.5,0,0,1,1";
    const int32_t id = createStream(context, layout, 64, 64, 1);
    VideoStreamImpl& stream = impl(id);
    struct Case {
        int32_t type;
        uint8_t vertical;
        uint32_t result;
        std::vector<bool> moved;
    };
    // Type -1 stands for every facet. The second field picks the axis: y and height for 1, x and
    // width for other values.
    const Case cases[] = {
        {-1, 1, 0, {true, true, true}},
        {4, 0, 0, {false, true, true}},
        {4, 2, 0, {false, true, true}}, // only 1 means vertical
        {3, 1, 1, {}},                  // no Left facet
    };
    for (const Case& c : cases) {
        // Gives each row its own number in a failure message: -9, 40, 42 and 31.
        SCOPED_TRACE(c.type * 10 + c.vertical);
        // Restores the string's own destinations, so that a move made by one row is not seen by
        // the next.
        ASSERT_EQ(zelvo_pamrix_gl_update_stream_layout(id, layout, 64, 64), ZELVO_PAMRIX_SUCCESS);
        // A C caller may pass any byte as the bool; call through the byte-sized
        // parameter type it uses, so no invalid bool is formed here.
        using ByteBoolUpdate = uint32_t (*)(int32_t, const char*, int32_t, uint8_t, float, float, size_t, size_t);
        // The step through void (*)() keeps GCC's -Wcast-function-type quiet, as that type is
        // exempt from the warning.
        const auto update =
            reinterpret_cast<ByteBoolUpdate>(reinterpret_cast<void (*)()>(&zelvo_pamrix_gl_update_layout_dest));
        EXPECT_EQ(update(id, layout, c.type, c.vertical, 0.25f, 0.5f, 64, 64), c.result);
        const auto& facets = stream.layout().facets;
        // The refused call must leave the freshly restored layout alone. Skipping the rest is also
        // necessary: this row's moved list is empty, and indexing it would be out of range.
        if (c.result != 0) {
            EXPECT_EQ(lastError(context.id), "Facettype not found in layoutstring");
            EXPECT_EQ(facets[0].dstWidth, 1.0f);
            continue;
        }
        for (size_t i = 0; i < 3; ++i) {
            const bool moved = c.moved[i];
            if (c.vertical == 1) {
                EXPECT_EQ(facets[i].dstY, moved ? 0.25f : 0.0f);
                EXPECT_EQ(facets[i].dstHeight, moved ? 0.5f : 1.0f);
                EXPECT_EQ(facets[i].dstX, 0.0f);
            } else {
                EXPECT_EQ(facets[i].dstX, moved ? 0.25f : 0.0f);
                EXPECT_EQ(facets[i].dstWidth, moved ? 0.5f : 1.0f);
                EXPECT_EQ(facets[i].dstY, 0.0f);
            }
        }
    }
    // The parse cache keeps the string's own values.
    EXPECT_EQ(parseLayoutInfo(layout).facets[1].dstX, 0.0f);
    zelvo_pamrix_gl_delete_video_stream(id);
}

TEST_F(StreamTest, FailedMappingLeavesTheBufferFree) {
    // A 1 x 1 I420 frame has chroma planes of no bytes, which GL cannot map.
    ScopedContext context(1);
    // One pixel gives a luma plane of 1 byte and chroma planes of 1 / 4 = 0 bytes, so the failure
    // comes after the first plane has been mapped.
    const int32_t id = createStream(context, kOneFacet, 1, 1, 1);
    void* p[3] = {};
    // Mesa answers an empty buffer's mapping with NULL and GL_INVALID_OPERATION.
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_FAILURE);
    // The code is printed in hexadecimal; 0x502 is GL_INVALID_OPERATION. The failing call also has
    // to take that error off GL's queue, or TearDown would find it.
    EXPECT_EQ(lastError(context.id),
              "Failed call: glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY) OpenGl Err Code: 502");
    EXPECT_EQ(p[1], nullptr);
    EXPECT_EQ(boundUnpackBuffer(), 0u);
    // The luma plane, mapped before, was unmapped again: the buffer is not
    // lent out, so a resize to another area is allowed and the next borrow
    // works.
    EXPECT_EQ(zelvo_pamrix_gl_update_stream_layout(id, kOneFacet, 4, 4), ZELVO_PAMRIX_SUCCESS);
    // At 4 x 4 each chroma plane has 4 bytes and can be mapped. The pool holds a single buffer, so
    // this borrow would be refused if the failed one still counted as lent.
    EXPECT_EQ(zelvo_pamrix_gl_get_frame_buffer(id, &p[0], &p[1], &p[2]), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_release_frame_buffer(id, p[0], true), ZELVO_PAMRIX_SUCCESS);
    zelvo_pamrix_gl_delete_video_stream(id);
}

} // namespace
