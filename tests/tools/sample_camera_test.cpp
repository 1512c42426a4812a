// The sample camera's mosaic: each side sensor's picture runs to its last
// row, the bottom edge of its cube face, which the downward sensor's
// picture continues; a row darkened there is a seam in every view.
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pamrix_tool_test {
namespace {

using namespace pamrix_sample;

std::vector<uint8_t> row(const RgbImage& image, int y) {
    const auto start = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 3;
    return std::vector<uint8_t>(start, start + image.width * 3);
}

// A side sensor's last rows show the scene as any other row does: made four
// rows taller (the same directions for the rows it had), the sensor shows
// exactly the same pixels in what were its last rows.
TEST(SampleCamera, SideSensorsShowTheirPictureToTheirLastRow) {
    const std::vector<Facet> facets = parseLayout(kLayoutInfo);
    const int width = 216, height = 670;
    const RgbImage mosaic = renderMosaic(facets, width, height, 1, nullptr);
    int sides = 0;
    for (size_t i = 0; i < facets.size(); ++i) {
        if (facets[i].type < 1 || facets[i].type > 4) continue;
        ++sides;
        SCOPED_TRACE("facet type " + std::to_string(facets[i].type));
        std::vector<Facet> taller = facets;
        Facet& f = taller[i];
        const double grown = f.srcHeight + 4.0 / height;
        f.dstHeight *= grown / f.srcHeight;
        f.srcHeight = grown;
        const RgbImage longer = renderMosaic(taller, width, height, 1, nullptr);
        // The last rows whose centres lie inside the sensor as it is.
        const int last = static_cast<int>(std::ceil((facets[i].srcY + facets[i].srcHeight) * height - 0.5)) - 1;
        for (int y = last - 2; y <= last; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            EXPECT_TRUE(row(mosaic, y) == row(longer, y));
        }
    }
    EXPECT_EQ(sides, 3);
}

} // namespace
} // namespace pamrix_tool_test
