// The sample job: creates the library on a headless GL context and reports
// what it decided.
#include "pamrix/pamrix.h"
#include "support/gl_test_context.h"

#include <GL/gl.h>

#include <cstdio>
#include <exception>

int main() {
    try {
        pamrix_test::GlTestContext gl;
        std::printf("GL renderer: %s\n", gl.renderer().c_str());
        std::printf("GL version:  %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        for (uint32_t optimizedType : {0u, 1u, 2u}) {
            int32_t id = 0;
            uint32_t result = zelvo_pamrix_gl_create_context(&id, optimizedType, 1);
            if (result != ZELVO_PAMRIX_SUCCESS) {
                char text[256] = {0};
                uint32_t length = 0;
                zelvo_pamrix_get_last_error_details(-1, text, sizeof text, &length);
                std::printf("context creation failed (%u): %s\n", result, text);
                return 1;
            }
            uint32_t type = 0;
            uint64_t width = 0, height = 0;
            zelvo_pamrix_get_stream_optimized_type(id, &type);
            zelvo_pamrix_get_mosaic_dim(id, &width, &height);
            std::printf("context %d (optimizedType %u): mipmaps %s, mosaic %llu x %llu\n", id, optimizedType,
                        type == 0 ? "on" : "off", static_cast<unsigned long long>(width),
                        static_cast<unsigned long long>(height));
            zelvo_pamrix_gl_delete_context(id);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
