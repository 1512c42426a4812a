// Read-backs of every view kind in both sample formats, with and without
// mipmaps, with and without an overlay, compared with reference pictures
// drawn with the driver's mip levels (tests/data/view_pixels.bin, compiled
// in). Without mipmaps nothing may change. With
// them the levels are built another way: their texels may differ from the
// driver's by a few steps, which the I420 matrix (2.017 for Cb) can double,
// so a mipmapped pixel may differ by up to 4.
//
// PAMRIX_WRITE_VIEW_PIXELS=<file> writes the pictures instead of comparing.
#include "pamrix/pamrix.h"

#include "context/cube_store.h"
#include "support/gl_test_context.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 48, kHeight = 32;

// A side-by-side mosaic of the four side sensors and a bottom sensor (the
// facets narrower than the plane), 200 x 48 pixels of an opaque pattern.
constexpr const char* kLayout =
    "v1.0,5,1,0,0,0.2,1,0,0.25,1,0.75,3,0.2,0,0.2,1,0,0.25,1,0.75,2,0.4,0,0.2,1,0,0.25,1,0.75,"
    "4,0.6,0,0.2,1,0,0.25,1,0.75,6,0.8,0,0.2,1,0,0,1,1";
constexpr uint64_t kMosaicWidth = 200, kMosaicHeight = 48;

struct Scene {
    uint32_t i420, viewType, optimizedType;
    bool overlay;
};

std::vector<Scene> scenes() {
    std::vector<Scene> all;
    for (uint32_t i420 : {1u, 0u})
        for (uint32_t type : {0u, 1u, 2u})
            for (uint32_t optimizedType : {1u, 0u})
                for (bool overlay : {false, true}) all.push_back({i420, type, optimizedType, overlay});
    return all;
}

std::string sceneName(const Scene& s) {
    return std::string(s.i420 ? "I420" : "BGRA") + " view " + std::to_string(s.viewType) +
           (s.optimizedType == 0 ? " mipmaps" : "") + (s.overlay ? " overlay" : "");
}

std::vector<uint8_t> render(const Scene& s, const zelvo::pamrix::UploadPaths* paths = nullptr) {
    zelvo::pamrix::testseam::setUploadPathsOverride(paths);
    pamrix_test::ScopedContext context(s.i420, s.optimizedType);
    zelvo::pamrix::testseam::setUploadPathsOverride(nullptr);
    int32_t stream = 0, view = 0;
    EXPECT_EQ(zelvo_pamrix_gl_create_video_stream(context.id, &stream, kLayout, kMosaicWidth, kMosaicHeight, 1),
              ZELVO_PAMRIX_SUCCESS);
    auto frame = pamrix_test::patternFrame(kMosaicWidth, kMosaicHeight, s.i420 == 1);
    if (s.i420 == 0)
        for (size_t i = 3; i < frame[0].size(); i += 4) frame[0][i] = 255; // decoded video is opaque
    pamrix_test::pushFrame(stream, frame);
    EXPECT_EQ(zelvo_pamrix_gl_create_view_generator(context.id, s.viewType, &view), ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(zelvo_pamrix_gl_resize_view(view, kWidth, kHeight), ZELVO_PAMRIX_SUCCESS);
    zelvo_pamrix_set_letterboxing_color(view, 20, 120, 220);
    if (s.viewType == 0) {
        // Zoomed out far enough that the mip levels are sampled.
        zelvo_pamrix_set_view_angle(view, 0.7f, -0.3f);
        zelvo_pamrix_set_zoom(view, 0.0f);
    }
    if (s.overlay) {
        std::vector<uint8_t> bitmap(16 * 8 * 4);
        for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 29 + 7);
        EXPECT_EQ(zelvo_pamrix_gl_add_bitmap_to_overlay(view, 5, 3, 16, 8, bitmap.data()), ZELVO_PAMRIX_SUCCESS);
    }
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(zelvo_pamrix_gl_render_to_buffer(view, pixels.data(), kWidth), ZELVO_PAMRIX_SUCCESS);
    zelvo_pamrix_gl_delete_view_generator(view);
    zelvo_pamrix_gl_delete_video_stream(stream);
    return pixels;
}

TEST(PixelRegressionTest, ReadBacksAreThoseOfTheReferencePictures) {
    const std::vector<Scene> all = scenes();
    const size_t imageBytes = size_t(kWidth) * kHeight * 4;
    if (const char* out = std::getenv("PAMRIX_WRITE_VIEW_PIXELS")) {
        std::ofstream file(out, std::ios::binary);
        for (const Scene& s : all) {
            const std::vector<uint8_t> pixels = render(s);
            file.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        }
        GTEST_SKIP() << "reference pictures written to " << out;
    }
    static const uint8_t kReference[] = {
#include "view_pixels.inc"
    };
    const std::vector<uint8_t> reference(std::begin(kReference), std::end(kReference));
    ASSERT_EQ(reference.size(), all.size() * imageBytes);
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(sceneName(all[k]));
        const std::vector<uint8_t> pixels = render(all[k]);
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < imageBytes; ++i) {
            const int d = std::abs(int(pixels[i]) - int(reference[k * imageBytes + i]));
            largest = std::max(largest, d);
            differing += d != 0;
        }
        if (all[k].optimizedType == 1) {
            EXPECT_EQ(differing, 0u) << largest << " the largest difference";
        } else {
            EXPECT_LE(largest, 4) << differing << " bytes differ";
        }
    }
}

// Every way of storing and filling the cube, forced on this machine: cube
// maps or 2D face textures (I420 only; their own reference pictures, drawn
// on face textures), mip levels by the driver or the CPU, the chroma in two
// cubes or one. The driver's levels are the reference pictures' own; CPU
// levels may differ by a few steps, as above.
TEST(PixelRegressionTest, EveryUploadPathReadsBackItsReferencePictures) {
    using zelvo::pamrix::UploadPaths;
    struct PathCase {
        const char* name;
        UploadPaths paths;
        bool i420Only;
    };
    const PathCase cases[] = {
        {"cube, driver mip levels, planar chroma", UploadPaths{false, false, false}, false},
        {"cube, CPU mip levels, planar chroma", UploadPaths{false, true, false}, false},
        {"cube, driver mip levels, interleaved chroma", UploadPaths{false, false, true}, true},
        {"cube, CPU mip levels, interleaved chroma", UploadPaths{false, true, true}, true},
        {"2D faces", UploadPaths{true, false, false}, true},
    };
    static const uint8_t kCubeReference[] = {
#include "view_pixels.inc"
    };
    static const uint8_t kFacesReference[] = {
#include "view_pixels_faces.inc"
    };
    const std::vector<Scene> all = scenes();
    const size_t imageBytes = size_t(kWidth) * kHeight * 4;
    ASSERT_EQ(sizeof kFacesReference, all.size() / 2 * imageBytes);
    for (const PathCase& c : cases) {
        size_t i420Scene = 0;
        for (size_t k = 0; k < all.size(); ++k) {
            const bool i420 = all[k].i420 == 1;
            if (c.i420Only && !i420) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + sceneName(all[k]));
            const uint8_t* reference =
                c.paths.faceTextures ? kFacesReference + (i420Scene++) * imageBytes : kCubeReference + k * imageBytes;
            const std::vector<uint8_t> pixels = render(all[k], &c.paths);
            int largest = 0;
            size_t differing = 0;
            for (size_t i = 0; i < imageBytes; ++i) {
                const int d = std::abs(int(pixels[i]) - int(reference[i]));
                largest = std::max(largest, d);
                differing += d != 0;
            }
            if (c.paths.cpuMipmaps && all[k].optimizedType == 0)
                EXPECT_LE(largest, 4) << differing << " bytes differ";
            else
                EXPECT_EQ(differing, 0u) << largest << " the largest difference";
        }
    }
}

} // namespace
