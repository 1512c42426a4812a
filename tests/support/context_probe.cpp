// Creates a headless GL context, then a library context on it, and prints
// the result code and the creation error text. The tests run it in a child
// process with Mesa's version overrides in its environment.
#include "pamrix/pamrix.h"
#include "support/gl_test_context.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    uint32_t optimizedType = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 0;
    uint32_t i420 = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    try {
        pamrix_test::GlTestContext gl;
        int32_t id = 0;
        uint32_t result = zelvo_pamrix_gl_create_context(&id, optimizedType, i420);
        char text[256] = {0};
        uint32_t length = 0;
        zelvo_pamrix_get_last_error_details(-1, text, sizeof text, &length);
        std::printf("result=%u\ntext=%s\nversion=%s\n", result, text,
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        if (result == 0) zelvo_pamrix_gl_delete_context(id);
    } catch (const std::exception& e) {
        std::printf("result=none\ntext=%s\n", e.what());
        return 2;
    }
    return 0;
}
