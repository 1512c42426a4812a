// The exported call frame: exception-to-result mapping, recording of the
// message in the context, clearing on success; and the handle registries.
#include "context/context_impl.h"
#include "api/call_frame.h"
#include "base/exceptions.h"
#include "base/gl_check.h"
#include "api/registry.h"
#include "support/gl_test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace zelvo::pamrix;

// Does not derive from std::exception, so it carries no what() text. Throwing it reaches the
// fallback of the frame, which has to supply a message of its own: "Unknown Error".
struct NotAnException {};

// A null recorded text means that the exact message is not compared, because the wording of
// std::system_error differs between standard libraries. Such a case must still leave some text in
// the context.
struct MappingCase {
    const char* name;
    std::function<void()> raise;
    uint32_t result;
    const char* recorded;
};

TEST(CallFrameTest, MapsExceptionsToResultsAndRecordsTheirText) {
    // One context serves all the cases, so each round has to end with empty details. The
    // successful call at the end of the loop body sees to that; without it a message left by one
    // case could hide that the next one recorded nothing.
    ContextImpl context(1, 1);
    const MappingCase cases[] = {
        {"invalid_argument", [] { throw std::invalid_argument("bad arg"); }, InvalidArgument, "bad arg"},
        {"out_of_range", [] { throw std::out_of_range("too far"); }, OutOfRange, "too far"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, OutOfMemory, "std::bad_alloc"},
        {"gl out of memory", [] { throw OpenGlException({0x0505}, "Failed call: glX()"); }, OutOfMemory,
         "Failed call: glX() OpenGl Err Code: 505"},
        {"gl invalid value", [] { throw OpenGlException({0x0501}, "Failed call: glX()"); }, Failure,
         "Failed call: glX() OpenGl Err Code: 501"},
        {"gl two codes",
         [] {
             // 0x0505 is GL_OUT_OF_MEMORY. It stands second here, so the mapping has to search all
             // the codes: looking at the first one alone, 0x0500, would give Failure. The text
             // lists the codes in hexadecimal without a prefix, and the label turns plural.
             throw OpenGlException({0x0500, 0x0505}, "Failed call: glY()");
         },
         OutOfMemory, "Failed call: glY() OpenGl Err Codes: 500, 505"},
        {"gl unsupported", [] { throw OpenGlException("no cube maps"); }, GlUnsupported, "no cube maps"},
        {"version", [] { throw VersionException(3.0f); }, UnsupportedVersion, "Invalid Version"},
        {"range_error", [] { throw std::range_error("illegal zoom value"); }, Failure, "illegal zoom value"},
        {"system_error",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); }, Failure,
         nullptr},
        {"not an exception", [] { throw NotAnException{}; }, Failure, "Unknown Error"},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result = guarded(&context, [&]() -> uint32_t {
            c.raise();
            return Success;
        });
        EXPECT_EQ(result, c.result);
        if (c.recorded != nullptr) {
            EXPECT_EQ(context.errorDetails(), c.recorded);
        }
        EXPECT_FALSE(context.errorDetails().empty());
        // A direct return keeps the details; success clears them.
        EXPECT_EQ(guarded(&context, [] { return uint32_t{InvalidArgument}; }), InvalidArgument);
        EXPECT_FALSE(context.errorDetails().empty());
        EXPECT_EQ(guarded(&context, [] { return uint32_t{Success}; }), Success);
        EXPECT_EQ(context.errorDetails(), "");
    }
}

TEST(CallFrameTest, OutOfMemoryPolicyMapsEverythingAndRecordsNothing) {
    ContextImpl context(1, 1);
    // Under the default policy this exception would give InvalidArgument and the text "x". The
    // context is new, so empty details afterwards prove that nothing was recorded.
    uint32_t result = guarded(
        &context, []() -> uint32_t { throw std::invalid_argument("x"); }, OnException::MapToOutOfMemory);
    EXPECT_EQ(result, OutOfMemory);
    EXPECT_EQ(context.errorDetails(), "");
}

TEST(CallFrameTest, UnsupportedGlExceptionHasNoCodes) {
    OpenGlException e("Video stream size exceeds openGL texture limit of 8192");
    EXPECT_TRUE(e.unsupported());
    EXPECT_TRUE(e.glErrors().empty());
    EXPECT_EQ(e.formattedText(), "Video stream size exceeds openGL texture limit of 8192");
}

TEST(GlCheckTest, PendingErrorBecomesOpenGlExceptionWithItsCode) {
    // GL errors stay pending until they are read. One left by an earlier test would make the check
    // that expects no exception fail.
    pamrix_test::drainGlErrors();
    EXPECT_NO_THROW(checkGlError("Failed call: nothing"));
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(0x1234); // GL_INVALID_ENUM
    try {
        checkGlError("Failed call: glEnable(0x1234)");
        FAIL() << "no exception";
    } catch (const OpenGlException& e) {
        EXPECT_FALSE(e.unsupported());
        ASSERT_EQ(e.glErrors().size(), 1u);
        EXPECT_EQ(e.glErrors()[0], static_cast<uint32_t>(GL_INVALID_ENUM));
        EXPECT_EQ(e.formattedText(), "Failed call: glEnable(0x1234) OpenGl Err Code: 500");
    }
    // Building the exception has to consume the pending error, or the next check would report the
    // same error again for an unrelated call.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct Dummy {};

// A new handle is the largest live one plus one. With 1 and 2 live, erasing 1 leaves 2 as the
// largest, so the next is 3 and the gap at 1 stays. Erasing 3 frees the top, so 3 comes back. Once
// the registry is empty, counting restarts at 1.
TEST(RegistryTest, HandlesAreLargestPlusOneAndReusedOnlyAtTheTop) {
    Registry<Dummy> registry;
    Dummy objects[4];
    EXPECT_EQ(registry.add(&objects[0], nullptr), 1);
    EXPECT_EQ(registry.add(&objects[1], nullptr), 2);
    registry.erase(1);
    EXPECT_EQ(registry.add(&objects[2], nullptr), 3);
    registry.erase(3);
    int32_t out = 0;
    EXPECT_EQ(registry.add(&objects[3], &out), 3);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(registry.find(3), &objects[3]);
    EXPECT_EQ(registry.find(1), nullptr);
    registry.erase(2);
    registry.erase(3);
    EXPECT_EQ(registry.add(&objects[0], nullptr), 1);
}

TEST(RegistryTest, ConcurrentUseKeepsHandlesUnique) {
    Registry<Dummy> registry;
    constexpr int kThreads = 6, kPerThread = 200;
    // Sized before the threads start, so the object addresses stay put. Thread t uses only the
    // slice from t * 200 to t * 200 + 199.
    std::vector<Dummy> objects(kThreads * kPerThread);
    std::vector<std::vector<int32_t>> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Dummy* object = &objects[static_cast<size_t>(t * kPerThread + i)];
                int32_t handle = registry.add(object, nullptr);
                // A failed lookup leaves -1 in the list, which then shows up as the smallest value
                // below. Each thread appends to its own inner vector and the outer one is not
                // resized, so the lists need no lock.
                if (registry.find(handle) != object) handles[static_cast<size_t>(t)].push_back(-1);
                handles[static_cast<size_t>(t)].push_back(handle);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<int32_t> all;
    for (const auto& list : handles) all.insert(list.begin(), list.end());
    // Nothing is erased, so 1200 adds must give exactly 1 to 1200. 1200 distinct values with
    // smallest 1 and largest 1200 leave room for neither a gap nor a duplicate.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kPerThread);
    EXPECT_EQ(registry.size(), static_cast<size_t>(kThreads * kPerThread));
}

} // namespace
