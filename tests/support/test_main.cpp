// Test entry point: one headless GL context for the whole process, current on
// the main thread before any test runs.
#include "platform/gl.h"
#include "support/gl_test_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {
class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        _context = std::make_unique<pamrix_test::GlTestContext>();
        // Tests call GL 2+ entry points themselves, before any library
        // context has loaded them.
        if (!zelvo::pamrix::loadGlEntryPoints()) std::fprintf(stderr, "GL entry points could not be loaded\n");
    }
    void TearDown() override { _context.reset(); }

private:
    std::unique_ptr<pamrix_test::GlTestContext> _context;
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);
    return RUN_ALL_TESTS();
}
