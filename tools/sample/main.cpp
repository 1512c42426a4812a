// The sample job: renders the built-in sample camera frame into each kind of
// view and writes the pictures, and the mosaic itself, as PNG files.
//
//   pamrix-sample [--small] [OUTPUT_FOLDER]
//
// The frame is made here: a courtyard scene ray cast into the mosaic of a
// camera with three stacked side sensors and a bottom sensor, converted to
// I420 as a camera delivers it. The library sees it only through its C API,
// on a headless EGL context.
#include "common/headless_gl.h"
#include "common/seamless_cube_maps.h"
#include "media/png_file.h"
#include "pamrix/pamrix.h"
#include "scene/camera.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pamrix_sample;
using pamrix_media::writePng;

constexpr float kPi = 3.14159265f;

// The text the library keeps for the last failure on a context (-1: the
// last failed context creation).
std::string errorDetails(int32_t contextId) {
    uint32_t length = 0;
    const zelvo_pamrix_result probe = zelvo_pamrix_get_last_error_details(contextId, nullptr, 0, &length);
    if (probe != ZELVO_PAMRIX_SUCCESS && probe != ZELVO_PAMRIX_BUFFER_TOO_SMALL) return "(no error details)";
    std::vector<char> text(length + 1u, '\0');
    if (zelvo_pamrix_get_last_error_details(contextId, text.data(), static_cast<int32_t>(text.size()), &length) !=
        ZELVO_PAMRIX_SUCCESS) {
        return "(no error details)";
    }
    return length > 0 ? std::string(text.data(), length) : "(no error details)";
}

void check(zelvo_pamrix_result result, int32_t contextId, const char* call) {
    if (result != ZELVO_PAMRIX_SUCCESS) {
        throw std::runtime_error(std::string(call) + " failed with result " + std::to_string(result) + ": " +
                                 errorDetails(contextId));
    }
}

// Owners of the library's handles, deleted in reverse order of creation
// (views, then the stream, then the context) while the GL context is current.
struct ContextHandle {
    int32_t id = 0;
    ~ContextHandle() {
        if (id != 0) zelvo_pamrix_gl_delete_context(id);
    }
};
struct StreamHandle {
    int32_t id = 0;
    ~StreamHandle() {
        if (id != 0) zelvo_pamrix_gl_delete_video_stream(id);
    }
};
struct ViewHandle {
    int32_t id = 0;
    ~ViewHandle() {
        if (id != 0) zelvo_pamrix_gl_delete_view_generator(id);
    }
};

struct ViewSpec {
    const char* file;
    uint32_t type; // ZELVO_PAMRIX_VIEW_*
    int width, height;
    bool steered; // pose below applies (immersive views)
    float zoom, pan, tilt;
};

// Full-size pictures; --small halves every side. The immersive poses look
// at the north wall, into the north-east corner and down at the paving
// across the edge between the side and bottom sensors.
const ViewSpec kViews[] = {
    {"immersive_north.png", ZELVO_PAMRIX_VIEW_IMMERSIVE, 1280, 720, true, 0.35f, 1.5f * kPi, -0.30f},
    {"immersive_northeast.png", ZELVO_PAMRIX_VIEW_IMMERSIVE, 1280, 720, true, 0.30f, 1.75f * kPi, -0.42f},
    {"immersive_floor.png", ZELVO_PAMRIX_VIEW_IMMERSIVE, 1280, 720, true, 0.15f, 1.5f * kPi, -0.95f},
    {"mercator.png", ZELVO_PAMRIX_VIEW_MERCATOR, 1600, 600, false, 0.0f, 0.0f, 0.0f},
    {"optimized270.png", ZELVO_PAMRIX_VIEW_OPTIMIZED_270, 1600, 600, false, 0.0f, 0.0f, 0.0f},
};

std::string writeImage(const std::filesystem::path& folder, const char* name, const RgbImage& image) {
    const std::filesystem::path path = folder / name;
    writePng(path.string(), image.width, image.height, image.pixels.data());
    return path.string();
}

// Uploads one frame through a lent-out frame buffer.
void pushFrame(int32_t contextId, int32_t streamId, const I420Frame& frame) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(streamId, &planes[0], &planes[1], &planes[2]), contextId,
          "zelvo_pamrix_gl_get_frame_buffer");
    if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) {
        throw std::runtime_error("zelvo_pamrix_gl_get_frame_buffer returned no address for an I420 plane");
    }
    std::memcpy(planes[0], frame.y.data(), frame.y.size());
    std::memcpy(planes[1], frame.cb.data(), frame.cb.size());
    std::memcpy(planes[2], frame.cr.data(), frame.cr.size());
    check(zelvo_pamrix_gl_release_frame_buffer(streamId, planes[0], true), contextId,
          "zelvo_pamrix_gl_release_frame_buffer");
}

RgbImage renderView(int32_t contextId, const ViewSpec& shot, int divisor) {
    ViewHandle view;
    check(zelvo_pamrix_gl_create_view_generator(contextId, shot.type, &view.id), contextId,
          "zelvo_pamrix_gl_create_view_generator");
    const int width = shot.width / divisor, height = shot.height / divisor;
    check(zelvo_pamrix_gl_resize_view(view.id, width, height), contextId, "zelvo_pamrix_gl_resize_view");
    check(zelvo_pamrix_set_letterboxing_color(view.id, 0, 0, 0), contextId, "zelvo_pamrix_set_letterboxing_color");
    if (shot.steered) {
        // The view angle is kept inside the picture data for the field of
        // view that the zoom gives.
        check(zelvo_pamrix_set_view_pose(view.id, shot.pan, shot.tilt, shot.zoom), contextId,
              "zelvo_pamrix_set_view_pose");
    }
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    check(zelvo_pamrix_gl_render_to_buffer(view.id, bgra.data(), width), contextId, "zelvo_pamrix_gl_render_to_buffer");
    RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        image.pixels[3 * i] = bgra[4 * i + 2];
        image.pixels[3 * i + 1] = bgra[4 * i + 1];
        image.pixels[3 * i + 2] = bgra[4 * i];
    }
    return image;
}

int usage(const char* program, int code) {
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: %s [--small] [OUTPUT_FOLDER]\n"
                 "Renders the built-in sample camera frame into an immersive view (three poses), a Mercator\n"
                 "panorama and a 270-degree panorama, and writes them and the mosaic as PNG files into\n"
                 "OUTPUT_FOLDER (default ./sample-output, created if missing). --small writes pictures at\n"
                 "half size and the mosaic at an eighth, for the documentation.\n",
                 program);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    bool small = false;
    std::filesystem::path folder = "sample-output";
    bool folderGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") {
            small = true;
        } else if (arg == "-h" || arg == "--help") {
            return usage(argv[0], 0);
        } else if (arg.rfind("-", 0) == 0 || folderGiven) {
            return usage(argv[0], 2);
        } else {
            folder = arg;
            folderGiven = true;
        }
    }
    try {
        std::filesystem::create_directories(folder);
        folder = std::filesystem::absolute(folder);

        const std::vector<Facet> facets = parseLayout(kLayoutInfo);
        const I420Frame frame = toI420(renderMosaic(facets, kMosaicWidth, kMosaicHeight));

        pamrix_common::HeadlessGl gl;
        pamrix_common::enableSeamlessCubeMaps(); // the program's own context: no edge between cube faces
        ContextHandle context;
        const zelvo_pamrix_result created =
            zelvo_pamrix_gl_create_context(&context.id, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420);
        if (created != ZELVO_PAMRIX_SUCCESS) {
            context.id = 0;
            check(created, -1, "zelvo_pamrix_gl_create_context");
        }
        StreamHandle stream;
        check(zelvo_pamrix_gl_create_video_stream(context.id, &stream.id, kLayoutInfo, kMosaicWidth, kMosaicHeight, 1),
              context.id, "zelvo_pamrix_gl_create_video_stream");
        pushFrame(context.id, stream.id, frame);

        std::vector<std::string> written;
        const RgbImage mosaic = fromI420(frame); // the frame as the library received it
        written.push_back(writeImage(folder, "mosaic.png", small ? downscale(mosaic, 8) : mosaic));
        for (const ViewSpec& shot : kViews) {
            written.push_back(writeImage(folder, shot.file, renderView(context.id, shot, small ? 2 : 1)));
        }
        for (const std::string& path : written) std::printf("%s\n", path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pamrix-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
