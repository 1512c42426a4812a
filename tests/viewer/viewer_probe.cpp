// The viewer tests' reference: shows one frame of a recording in one view of
// the library on a headless GL context, in a pose the test gives, and prints
// what the library says about it, independently of the viewer process.
//
//   pamrix_viewer_probe INPUT --view immersive|mercator|270 --size WxH
//       [--frame N] [--zoom2 Z] [--angle PAN,TILT] [--corridor] [--tilt-correction]
//       [--pixel X,Y]... [--png OUT]
//
// Prints one JSON line: the view angle and stored zoom after the pose was
// applied, and for every --pixel the direction (view_to_spherical) and the
// mosaic position (view_to_mosaic_pos), or null outside the picture.
// --png writes the library's read-back of the view.
#include "common/headless_gl.h"
#include "media/png_file.h"
#include "media/video_reader.h"
#include "pamrix/pamrix.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns a failed library result into an exception that ends the run through the handler in main.
// The error text is fetched for the given context, or for -1 while no context exists yet. The
// buffer starts zeroed, so it reads as an empty string if the call writes nothing.
void check(uint32_t result, int32_t context, const char* what) {
    if (result == ZELVO_PAMRIX_SUCCESS) return;
    char text[512] = {0};
    uint32_t length = 0;
    zelvo_pamrix_get_last_error_details(context, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result) + " " + text);
}

// Copies one I420 frame into buffers lent by the library and hands them back. Each plane goes over
// in a single block, which relies on rows without padding on both sides.
void upload(int32_t stream, int32_t context, const pamrix_media::DecodedFrame& frame) {
    void* planes[3] = {nullptr, nullptr, nullptr};
    check(zelvo_pamrix_gl_get_frame_buffer(stream, &planes[0], &planes[1], &planes[2]), context, "get_frame_buffer");
    const size_t luma = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    // The planes lie one behind the other in pixels, and a chroma plane has half the width and
    // height. A frame of 864x2680 has 2315520 luma bytes and 578880 per chroma plane, so the
    // second chroma plane starts at byte 2894400.
    const size_t chroma = static_cast<size_t>(frame.width / 2) * static_cast<size_t>(frame.height / 2);
    std::memcpy(planes[0], frame.pixels.data(), luma);
    std::memcpy(planes[1], frame.pixels.data() + luma, chroma);
    std::memcpy(planes[2], frame.pixels.data() + luma + chroma, chroma);
    // The buffer set is handed back through its first plane pointer, so planes[0] must still hold
    // what get_frame_buffer stored there.
    check(zelvo_pamrix_gl_release_frame_buffer(stream, planes[0], true), context, "release_frame_buffer");
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) throw std::runtime_error("usage: pamrix_viewer_probe INPUT options...");
        const std::string input = argv[1];
        std::string view = "immersive", png;
        int width = 0, height = 0;
        long frameIndex = 0;
        float zoom2 = 0, pan = 0, tilt = 0;
        bool setAngle = false, setZoom = false, corridor = false, tiltCorrection = false;
        std::vector<std::pair<int, int>> pixels;
        // The next argument is only peeked at here; a branch that uses it steps i over it, while
        // the plain flags do not. After the last argument value is empty, which the sscanf
        // branches reject and which makes std::stol and std::stof throw.
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            const char* value = i + 1 < argc ? argv[i + 1] : "";
            if (arg == "--view") {
                view = value;
                ++i;
            } else if (arg == "--size") {
                if (std::sscanf(value, "%dx%d", &width, &height) != 2) throw std::runtime_error("bad --size");
                ++i;
            } else if (arg == "--frame") {
                frameIndex = std::stol(value);
                ++i;
            } else if (arg == "--zoom2") {
                zoom2 = std::stof(value);
                setZoom = true;
                ++i;
            } else if (arg == "--angle") {
                // Both numbers must be present: "30,-10" converts two fields and passes, "30"
                // converts one and is rejected.
                if (std::sscanf(value, "%f,%f", &pan, &tilt) != 2) throw std::runtime_error("bad --angle");
                setAngle = true;
                ++i;
            } else if (arg == "--pixel") {
                int x = 0, y = 0;
                if (std::sscanf(value, "%d,%d", &x, &y) != 2) throw std::runtime_error("bad --pixel");
                pixels.emplace_back(x, y);
                ++i;
            } else if (arg == "--png") {
                png = value;
                ++i;
            } else if (arg == "--corridor") {
                corridor = true;
            } else if (arg == "--tilt-correction") {
                tiltCorrection = true;
            } else {
                throw std::runtime_error("unknown argument " + arg);
            }
        }
        const uint32_t type = view == "mercator" ? ZELVO_PAMRIX_VIEW_MERCATOR
                              : view == "270"    ? ZELVO_PAMRIX_VIEW_OPTIMIZED_270
                                                 : ZELVO_PAMRIX_VIEW_IMMERSIVE;

        pamrix_media::VideoReader reader(input);
        pamrix_media::DecodedFrame first, frame;
        // The first frame is kept apart from the one asked for, because it gives the stream its
        // size and is uploaded first.
        if (!reader.read(first)) throw std::runtime_error("no frame");
        frame = first;
        // Gets to the wanted frame by reading every frame before it. The loop also ends when the
        // reader has no more, so the JSON line reports the index of the frame held and not the
        // option's value.
        while (frame.index < frameIndex && reader.read(frame)) {
        }

        // Has to exist before the first GL or library call below. As a local of the try block it
        // also outlives the delete calls at the end.
        pamrix_common::HeadlessGl gl;
        // The viewer filters across cube faces; so does its reference.
        glEnable(0x884F); // GL_TEXTURE_CUBE_MAP_SEAMLESS
        int32_t context = 0, stream = 0, viewId = 0;
        check(zelvo_pamrix_gl_create_context(&context, ZELVO_PAMRIX_STREAM_MIPMAPPED, ZELVO_PAMRIX_FORMAT_I420), -1,
              "create_context");
        check(zelvo_pamrix_gl_create_video_stream(context, &stream, reader.info().layoutTag.c_str(),
                                                  static_cast<size_t>(first.width), static_cast<size_t>(first.height),
                                                  2),
              context, "create_video_stream");
        check(zelvo_pamrix_gl_create_view_generator(context, type, &viewId), context, "create_view_generator");
        check(zelvo_pamrix_set_letterboxing_color(viewId, 32, 32, 32), context, "set_letterboxing_color");
        check(zelvo_pamrix_gl_resize_view(viewId, width, height), context, "resize_view");
        // The data bounds come from the first frame after the layout, as in
        // the viewer; then the frame asked for.
        upload(stream, context, first);
        // With --frame 0 the frame asked for is normally the first one, and a second upload of the
        // same picture is left out.
        if (frame.index != first.index) upload(stream, context, frame);
        check(zelvo_pamrix_enable_corridor_mode_correction(context, corridor), context, "corridor");
        check(zelvo_pamrix_enable_camera_tilt_correction(context, tiltCorrection), context, "tilt correction");
        // Without --zoom2 or --angle the setter is not called at all, so the view keeps the pose
        // the library gave it and that pose is the one reported.
        if (setZoom) check(zelvo_pamrix_set_zoom_2(viewId, zoom2), context, "set_zoom_2");
        if (setAngle) check(zelvo_pamrix_set_view_angle(viewId, pan, tilt), context, "set_view_angle");

        float outPan = 0, outTilt = 0, outZoom = 0;
        // The pose is read back instead of echoing the options, so the output shows the values in
        // effect even where they differ from those asked for.
        check(zelvo_pamrix_get_view_angle(viewId, &outPan, &outTilt), context, "get_view_angle");
        check(zelvo_pamrix_get_zoom_2(viewId, &outZoom), context, "get_zoom_2");
        // Nine significant digits are enough to restore the exact float, so a test can compare
        // values without loss from printing; 0.1f comes out as 0.100000001.
        std::printf("{\"frame\":%ld,\"pan\":%.9g,\"tilt\":%.9g,\"zoom2\":%.9g,\"pixels\":[",
                    static_cast<long>(frame.index), outPan, outTilt, outZoom);
        for (size_t i = 0; i < pixels.size(); ++i) {
            float p = 0, t = 0;
            int32_t mx = -1, my = -1;
            if (i > 0) std::printf(",");
            // The result is deliberately not passed to check: a failure is a valid answer for a
            // pixel and prints null. Once a direction exists, the mosaic lookup is expected to
            // work, and its failure ends the run.
            if (zelvo_pamrix_view_to_spherical(viewId, pixels[i].first, pixels[i].second, &p, &t) ==
                ZELVO_PAMRIX_SUCCESS) {
                check(zelvo_pamrix_gl_view_to_mosaic_pos(viewId, pixels[i].first, pixels[i].second, &mx, &my), context,
                      "view_to_mosaic_pos");
                std::printf("[%.9g,%.9g,%d,%d]", p, t, mx, my);
            } else {
                std::printf("null");
            }
        }
        std::printf("]}\n");
        if (!png.empty()) {
            // Four bytes per pixel in packed rows, so 1280x720 takes 3686400 bytes. Both calls
            // below get width as the row length.
            std::vector<uint8_t> bgra(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
            check(zelvo_pamrix_gl_render_to_buffer(viewId, bgra.data(), width), context, "render_to_buffer");
            pamrix_media::writePngFromBgra(png, width, height, bgra.data(), width);
        }
        // The view and the stream go before the context they were created in.
        zelvo_pamrix_gl_delete_view_generator(viewId);
        zelvo_pamrix_gl_delete_video_stream(stream);
        zelvo_pamrix_gl_delete_context(context);
    } catch (const std::exception& e) {
        // Errors go to standard error with exit status 1, which keeps messages out of the JSON on
        // standard output.
        std::fprintf(stderr, "pamrix_viewer_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
