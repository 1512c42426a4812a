// The sample camera: three stacked side sensors and a bottom sensor packed
// into one mosaic, described by the camera's layout info string, and the
// synthetic frame it delivers.
#pragma once

#include "scene/scene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pamrix_sample {

// Layout info string of the camera (version 1.0: four facets, each given as
// type, source rectangle in fractions of the mosaic, destination rectangle
// in fractions of its cube face).
extern const char* const kLayoutInfo;

// Mosaic size of the camera's stream.
constexpr int kMosaicWidth = 1728;
constexpr int kMosaicHeight = 5360;

struct Facet {
    int type = 0; // 1 Front, 2 Back, 3 Left, 4 Right, 5 Top, 6 Bottom
    double srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    double dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
};

// Reads the facets of a version 1 layout info string; throws
// std::runtime_error when the string is malformed.
std::vector<Facet> parseLayout(const std::string& layoutInfo);

// 8-bit RGB pixels, top row first, rows tightly packed.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Planar I420: Y at full size, Cb and Cr at half width and height.
struct I420Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// Renders the scene into the mosaic: every pixel inside a facet shows the
// scene in the direction that the facet maps it to; side sensors show a dark
// border above the picture, and their picture runs to their last row (the
// cube face's edge that the downward sensor continues); pixels outside the
// facets are black.
// samples x samples rays per pixel; with a ball, the ball rolls through the
// scene.
RgbImage renderMosaic(const std::vector<Facet>& facets, int width, int height);
RgbImage renderMosaic(const std::vector<Facet>& facets, int width, int height, int samples, const Ball* ball);

// The mosaic with the ball, rendering only the pixels where the ball or its
// shadow may show and copying all others from background (the mosaic of the
// same size without the ball).
RgbImage renderMosaicOver(const RgbImage& background, const std::vector<Facet>& facets, int samples, const Ball& ball);

// Where direction d (any length) falls in a mosaic of the given size: the
// facet that shows it and the position in pixel units (pixel (i, j) covers
// [i, i + 1) x [j, j + 1)). False when no facet shows the direction.
struct MosaicPoint {
    double x = 0.0, y = 0.0;
    int facetType = 0;
};
bool mosaicPointOf(const std::vector<Facet>& facets, int width, int height, const Vec3& d, MosaicPoint& point);

// The centroid, in the pixel units of mosaicPointOf, of the mosaic pixels
// whose centre shows the ball, and their number (0, with the centroid unset,
// when none does).
int ballPixelCentroid(const std::vector<Facet>& facets, int width, int height, const Ball& ball, double& x, double& y);

// The YCbCr encoding of toI420: the matrix's Kr and Kb and the range.
struct YCbCrCoding {
    double kr = 0.299, kb = 0.114; // BT.601
    bool fullRange = false;
};

// RGB to I420 in the coding (chroma averaged over 2 x 2 pixels); fromI420
// converts BT.601 video range back.
I420Frame toI420(const RgbImage& image, const YCbCrCoding& coding = {});
RgbImage fromI420(const I420Frame& frame);

// Box-filtered reduction by an integer factor.
RgbImage downscale(const RgbImage& image, int factor);

} // namespace pamrix_sample
