/*
 * Parses the layout string into facets, ray casts the scene through them into an RGB mosaic, and
 * converts such pictures to and from I420. The render functions meet in renderRows, where
 * mosaicPixel takes a pixel from its mosaic position to a point on a cube face, then to a
 * direction, and asks the scene for that direction's colour. mosaicPointOf runs the same mapping
 * backwards, and ballPixelCentroid runs it forwards at pixel centres, so a change to the face
 * orientations or the facet arithmetic has to keep both directions in step. Facets hold fractions,
 * not pixels, which lets one layout serve mosaics of different sizes.
 */
#include "scene/camera.h"

#include "scene/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pamrix_sample {

// The side facets fill their faces only from v = 0.3284 down to the bottom edge. In the mosaic,
// rows from 0.21653 to 0.22615007, between the first two facets, belong to no facet, and neither
// do those below 0.9912199.
const char* const kLayoutInfo = "v1.0,4,"
                                "1,0,0,1,0.21653,0,0.3284,1,0.6716,"
                                "3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716,"
                                "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716,"
                                "6,0,0.66883,1,0.3223899,0,0,1,1";

namespace {

constexpr double kPi = 3.14159265358979323846;

// Side sensors: the dark border above the picture covers this fraction of
// the facet's rows in the middle column, plus kBorderCurve at the outer
// columns (the lens' image circle cuts the sensor's top corners deeper).
constexpr double kBorderTop = 0.045;
constexpr double kBorderCurve = 0.02;
// Comes out as the bytes (4, 4, 5).
const Rgb kBorderColour{0.015, 0.015, 0.02};

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

// Rises from 0 at edge0 to 1 at edge1 with zero slope at both ends; the edges must differ, since
// their distance is the divisor.
double smoothstep(double edge0, double edge1, double x) {
    const double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Clamps before the cast, so values that overshoot, as the colour conversions can produce,
// saturate instead of wrapping around.
uint8_t toByte(double value) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, value)))); }

// The rotation panTilt(pan, tilt) applied to p: it turns +Z into the
// direction (sin pan cos tilt, sin tilt, cos pan cos tilt).
Vec3 panTilt(double pan, double tilt, const Vec3& p) {
    // The tilt is applied first, then the pan. Its sign is flipped because a positive turn about
    // +X would take +Z downward, while a positive tilt here must look up.
    const double cp = std::cos(pan), sp = std::sin(pan);
    const double ct = std::cos(-tilt), st = std::sin(-tilt);
    return {cp * p.x + sp * st * p.y + sp * ct * p.z, ct * p.y - st * p.z, -sp * p.x + cp * st * p.y + cp * ct * p.z};
}

// Direction of the point (u, v) of a cube face (fractions of the face, v
// down): the face-local point (u - 0.5, 0.5 - v, 0.5) turned by the face's
// orientation.
Vec3 faceDirection(int type, double u, double v) {
    // The result is not of unit length: it runs from 0.5 at the face's centre to about 0.87 at a
    // corner. On a side face's middle column, v = 1 gives (0, -0.5, 0.5), 45 degrees down, and v =
    // 0.3284 gives about 19 degrees up.
    const Vec3 local{u - 0.5, 0.5 - v, 0.5};
    switch (type) {
    case 1: return panTilt(1.5 * kPi, 0.0, local);   // Front, toward -X
    case 2: return panTilt(0.5 * kPi, 0.0, local);   // Back, toward +X
    case 3: return panTilt(kPi, 0.0, local);         // Left, toward -Z
    case 4: return panTilt(0.0, 0.0, local);         // Right, toward +Z
    case 5: return panTilt(0.0, 0.5 * kPi, local);   // Top
    default: return panTilt(0.0, -0.5 * kPi, local); // Bottom
    }
}

// Side facets are the ones that get the dark border and the shading in mosaicPixel.
bool isSide(int type) { return type >= 1 && type <= 4; }

// Facet holding the mosaic point given in fractions, or null between facets. Rectangles are half
// open, so a point on a shared edge goes to one facet; where rectangles overlap, the first in the
// list wins.
const Facet* facetAt(const std::vector<Facet>& facets, double mx, double my) {
    for (const Facet& f : facets) {
        if (f.type != 0 && mx >= f.srcX && mx < f.srcX + f.srcWidth && my >= f.srcY && my < f.srcY + f.srcHeight) {
            return &f;
        }
    }
    return nullptr;
}

// The colour of mosaic pixel (px, py): the scene seen through the facet,
// averaged over samples x samples rays, with the sensor's border and shading.
Rgb mosaicPixel(const std::vector<Facet>& facets, int px, int py, int width, int height, int samples,
                const Ball* ball) {
    // The pixel's centre picks the facet for all of its rays, even those that fall just across the
    // facet's edge, so a pixel never blends two sensors.
    const double mx = (px + 0.5) / width;
    const double my = (py + 0.5) / height;
    const Facet* f = facetAt(facets, mx, my);
    if (f == nullptr) return {};
    Rgb sum;
    for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
            // Rays sit at the centres of a samples x samples grid: for 3 samples, at 1/6, 1/2 and
            // 5/6 of the pixel. The count must be at least 1, as it divides here and in the
            // average.
            const double sx = (px + (i + 0.5) / samples) / width;
            const double sy = (py + (j + 0.5) / samples) / height;
            const double u = f->dstX + (sx - f->srcX) / f->srcWidth * f->dstWidth;
            const double v = f->dstY + (sy - f->srcY) / f->srcHeight * f->dstHeight;
            const Vec3 d = faceDirection(f->type, u, v);
            // The overload with the ball also draws its shadow on the paving, so it is needed for
            // pixels that the ball itself does not cover.
            const Rgb c = ball != nullptr ? sceneColour(d, *ball) : sceneColour(d);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
    }
    const double count = samples * samples;
    Rgb c{sum.r / count, sum.g / count, sum.b / count};
    if (!isSide(f->type)) return c;

    const double fu = (mx - f->srcX) / f->srcWidth;
    const double fv = (my - f->srcY) / f->srcHeight;
    // The border's depth follows a parabola across the facet: 0.045 at fu = 0.5, 0.05 at fu = 0.25
    // and 0.065 at either side.
    const double border = kBorderTop + kBorderCurve * (2.0 * fu - 1.0) * (2.0 * fu - 1.0);
    // Height of one mosaic row as a fraction of the facet: about 1/1161 for a side facet at 5360
    // rows.
    const double rowFraction = 1.0 / (f->srcHeight * height);
    // Light falls off toward the border, which itself is nearly black. The
    // picture runs to the facet's last row: that row is the cube face's
    // bottom edge, which the downward sensor's picture continues, so any
    // darkening there would show as a seam in every view.
    const double gain = 0.8 + 0.2 * smoothstep(border, border + 0.15, fv);
    // Blends from border to picture over three rows centred on the border line, which keeps the
    // curved edge from showing steps at whatever size the mosaic is rendered.
    const double picture = smoothstep(border - 1.5 * rowFraction, border + 1.5 * rowFraction, fv);
    return {kBorderColour.r + (c.r * gain - kBorderColour.r) * picture,
            kBorderColour.g + (c.g * gain - kBorderColour.g) * picture,
            kBorderColour.b + (c.b * gain - kBorderColour.b) * picture};
}

// Tests the pixel's centre only and relies on the angular margin in ballMayShow for rays elsewhere
// in the pixel. False outside the facets.
bool ballMayShowAt(const std::vector<Facet>& facets, int px, int py, int width, int height, const Ball& ball) {
    const double mx = (px + 0.5) / width;
    const double my = (py + 0.5) / height;
    const Facet* f = facetAt(facets, mx, my);
    if (f == nullptr) return false;
    const double u = f->dstX + (mx - f->srcX) / f->srcWidth * f->dstWidth;
    const double v = f->dstY + (my - f->srcY) / f->srcHeight * f->dstHeight;
    return ballMayShow(faceDirection(f->type, u, v), ball);
}

// Declared ahead because the public render functions come before its definition.
RgbImage renderRows(const std::vector<Facet>& facets, int width, int height, int samples, const Ball* ball,
                    const RgbImage* background);

} // namespace

// Expects the version, the facet count and nine fields for each facet, so four facets make 2 + 9 *
// 4 = 38 fields. Only the prefix "v1" is checked, which lets other minor versions through.
std::vector<Facet> parseLayout(const std::string& layoutInfo) {
    std::vector<std::string> fields;
    std::stringstream in(layoutInfo);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() < 2 || fields[0].rfind("v1", 0) != 0) throw std::runtime_error("layout: not a version 1 string");
    const size_t count = std::stoul(fields[1]);
    if (fields.size() != 2 + 9 * count) throw std::runtime_error("layout: wrong number of fields");
    std::vector<Facet> facets;
    for (size_t i = 0; i < count; ++i) {
        // Field k of facet i, after the two header fields; k = 0 is the type, read separately as
        // an integer.
        const auto value = [&](size_t k) { return std::stod(fields[2 + 9 * i + k]); };
        facets.push_back({std::stoi(fields[2 + 9 * i]), value(1), value(2), value(3), value(4), value(5), value(6),
                          value(7), value(8)});
    }
    return facets;
}

// Returns the first facet in the list that shows d and leaves point untouched when none does. For
// d = (-2, -1, 0) the Front face gives u = 0.5 and v = 0.75, which the sample layout places at
// about (864, 728.6) in a 1728 x 5360 mosaic.
bool mosaicPointOf(const std::vector<Facet>& facets, int width, int height, const Vec3& d, MosaicPoint& point) {
    for (const Facet& f : facets) {
        if (f.type < 1 || f.type > 6) continue;
        // The face's orientation is a rotation: its inverse is its transpose,
        // whose rows are the images of the face-local axes.
        const Vec3 origin = faceDirection(f.type, 0.5, 0.5); // local (0, 0, 0.5)
        // The points at u = 1.5 and v = -0.5 lie off the face on purpose: they are one unit from
        // the origin point, so the differences below are the turned unit axes without scaling.
        const Vec3 right = faceDirection(f.type, 1.5, 0.5);  // local (1, 0, 0.5)
        const Vec3 up = faceDirection(f.type, 0.5, -0.5);    // local (0, 1, 0.5)
        const Vec3 ex{right.x - origin.x, right.y - origin.y, right.z - origin.z};
        const Vec3 ey{up.x - origin.x, up.y - origin.y, up.z - origin.z};
        const Vec3 ez{2 * origin.x, 2 * origin.y, 2 * origin.z};
        const double lx = ex.x * d.x + ex.y * d.y + ex.z * d.z;
        const double ly = ey.x * d.x + ey.y * d.y + ey.z * d.z;
        const double lz = ez.x * d.x + ez.y * d.y + ez.z * d.z;
        // A direction behind or parallel to the face's plane has to go before the division, or it
        // would project mirrored onto the face or divide by zero.
        if (lz <= 0.0) continue;
        // Dividing by lz cancels the length of d, which is why it need not be normalised.
        const double u = 0.5 + 0.5 * lx / lz, v = 0.5 - 0.5 * ly / lz;
        if (u < f.dstX || u >= f.dstX + f.dstWidth || v < f.dstY || v >= f.dstY + f.dstHeight) continue;
        point.x = (f.srcX + (u - f.dstX) / f.dstWidth * f.srcWidth) * width;
        point.y = (f.srcY + (v - f.dstY) / f.dstHeight * f.srcHeight) * height;
        point.facetType = f.type;
        return true;
    }
    return false;
}

int ballPixelCentroid(const std::vector<Facet>& facets, int width, int height, const Ball& ball, double& x, double& y) {
    double sumX = 0.0, sumY = 0.0;
    int count = 0;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Skips most of the work of the exact test, and also drops pixels outside the facets,
            // so the facet looked up below for the same centre is not null. The rough test accepts
            // the shadow and a margin too, hence ballShowsAt still decides.
            if (!ballMayShowAt(facets, px, py, width, height, ball)) continue;
            const double mx = (px + 0.5) / width, my = (py + 0.5) / height;
            const Facet* f = facetAt(facets, mx, my);
            const double u = f->dstX + (mx - f->srcX) / f->srcWidth * f->dstWidth;
            const double v = f->dstY + (my - f->srcY) / f->srcHeight * f->dstHeight;
            if (!ballShowsAt(faceDirection(f->type, u, v), ball)) continue;
            sumX += px + 0.5;
            sumY += py + 0.5;
            ++count;
        }
    }
    if (count > 0) {
        x = sumX / count;
        y = sumY / count;
    }
    return count;
}

// Nine rays per pixel and no ball.
RgbImage renderMosaic(const std::vector<Facet>& facets, int width, int height) {
    return renderMosaic(facets, width, height, 3, nullptr);
}

RgbImage renderMosaic(const std::vector<Facet>& facets, int width, int height, int samples, const Ball* ball) {
    return renderRows(facets, width, height, samples, ball, nullptr);
}

// The size comes from the background, which has to be rendered with the same facets, or the copied
// pixels would not line up with the rendered ones.
RgbImage renderMosaicOver(const RgbImage& background, const std::vector<Facet>& facets, int samples, const Ball& ball) {
    return renderRows(facets, background.width, background.height, samples, &ball, &background);
}

namespace {

// With a background, ball must not be null, since it decides which pixels are copied. Without one,
// every pixel is rendered and ball may be null.
RgbImage renderRows(const std::vector<Facet>& facets, int width, int height, int samples, const Ball* ball,
                    const RgbImage* background) {
    RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
    // Hands each row to exactly one thread. Taking rows one by one evens out the load, as copied
    // or empty rows cost far less than ray cast ones.
    std::atomic<int> nextRow{0};
    const auto work = [&] {
        for (int py = nextRow++; py < height; py = nextRow++) {
            // Threads write separate rows of a buffer that keeps its size, so the pixels need no
            // lock.
            uint8_t* row = &image.pixels[static_cast<size_t>(py) * static_cast<size_t>(width) * 3];
            for (int px = 0; px < width; ++px) {
                if (background != nullptr && !ballMayShowAt(facets, px, py, width, height, *ball)) {
                    std::copy_n(
                        &background
                             ->pixels[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) *
                                      3],
                        3, row + 3 * px);
                    continue;
                }
                const Rgb c = mosaicPixel(facets, px, py, width, height, samples, ball);
                row[3 * px] = toByte(c.r * 255.0);
                row[3 * px + 1] = toByte(c.g * 255.0);
                row[3 * px + 2] = toByte(c.b * 255.0);
            }
        }
    };
    // hardware_concurrency may return 0, which becomes one thread; the upper limit is 16. The
    // calling thread works as well, so 8 means seven extra threads.
    const unsigned threadCount = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < threadCount; ++i) threads.emplace_back(work);
    work();
    // The workers hold references to the locals here, so they must all end before the image is
    // returned.
    for (std::thread& t : threads) t.join();
    return image;
}

} // namespace

// Chroma planes are half the size rounded down, so the last column or row of an odd-sized picture
// adds nothing to them.
I420Frame toI420(const RgbImage& image, const YCbCrCoding& coding) {
    const int w = image.width, h = image.height, cw = w / 2, ch = h / 2;
    I420Frame frame{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h)),
                    std::vector<uint8_t>(static_cast<size_t>(cw) * static_cast<size_t>(ch)),
                    std::vector<uint8_t>(static_cast<size_t>(cw) * static_cast<size_t>(ch))};
    const auto channel = [&](int x, int y, int c) {
        return image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 +
                            static_cast<size_t>(c)] /
               255.0;
    };
    // Y' in [0, 1] and Cb, Cr in [-0.5, 0.5] onto the range's 8-bit codes.
    const double kr = coding.kr, kb = coding.kb, kg = 1.0 - kr - kb;
    // Video range puts black at 16 and white at 16 + 219 = 235, with chroma within 112 of 128;
    // full range uses all of 0 to 255.
    const double lumaOffset = coding.fullRange ? 0.0 : 16.0, lumaScale = coding.fullRange ? 255.0 : 219.0;
    const double chromaScale = coding.fullRange ? 255.0 : 224.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double r = channel(x, y, 0), g = channel(x, y, 1), b = channel(x, y, 2);
            frame.y[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                toByte(lumaOffset + lumaScale * (kr * r + kg * g + kb * b));
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            double r = 0, g = 0, b = 0;
            // k walks the 2 x 2 block: k % 2 is the column and k / 2 the row.
            for (int k = 0; k < 4; ++k) {
                r += channel(2 * x + k % 2, 2 * y + k / 2, 0) / 4.0;
                g += channel(2 * x + k % 2, 2 * y + k / 2, 1) / 4.0;
                b += channel(2 * x + k % 2, 2 * y + k / 2, 2) / 4.0;
            }
            const double luma = kr * r + kg * g + kb * b;
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(cw) + static_cast<size_t>(x);
            // The divisors bring the colour differences to within 0.5 of zero. Pure blue in BT.601
            // has luma 0.114, so (1 - 0.114) / 1.772 = 0.5 and video range gives 128 + 112 = 240.
            frame.cb[i] = toByte(128.0 + chromaScale * (b - luma) / (2.0 * (1.0 - kb)));
            frame.cr[i] = toByte(128.0 + chromaScale * (r - luma) / (2.0 * (1.0 - kr)));
        }
    }
    return frame;
}

// The factors are fixed for BT.601 video range, the default of toI420; a frame made with another
// coding comes back with shifted colours. White, 235 with neutral chroma, gives 1.164383 * 219 =
// 255.
RgbImage fromI420(const I420Frame& frame) {
    const int w = frame.width, h = frame.height, cw = w / 2;
    RgbImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            // Each chroma sample is repeated over its 2 x 2 block. The clamp serves odd sizes: at
            // width 5 there are two chroma columns, and x = 4 reuses column 1.
            const size_t ci = static_cast<size_t>(std::min(y / 2, h / 2 - 1)) * static_cast<size_t>(cw) +
                              static_cast<size_t>(std::min(x / 2, cw - 1));
            const double luma = 1.164383 * (frame.y[i] - 16.0);
            const double cb = frame.cb[ci] - 128.0, cr = frame.cr[ci] - 128.0;
            image.pixels[3 * i] = toByte(luma + 1.596027 * cr);
            image.pixels[3 * i + 1] = toByte(luma - 0.391762 * cb - 0.812968 * cr);
            image.pixels[3 * i + 2] = toByte(luma + 2.017232 * cb);
        }
    }
    return image;
}

// Averages factor x factor blocks, with factor at least 1. Pixels beyond the last whole block are
// left out: a width of 10 at factor 4 gives 2 and ignores two columns. The 1728 x 5360 mosaic at
// factor 8 becomes 216 x 670.
RgbImage downscale(const RgbImage& image, int factor) {
    const int w = image.width / factor, h = image.height / factor;
    RgbImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int j = 0; j < factor; ++j) {
                    for (int i = 0; i < factor; ++i) {
                        sum += image.pixels[(static_cast<size_t>(y * factor + j) * static_cast<size_t>(image.width) +
                                             static_cast<size_t>(x * factor + i)) *
                                                3 +
                                            static_cast<size_t>(c)];
                    }
                }
                out.pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 +
                           static_cast<size_t>(c)] = toByte(sum / (factor * factor));
            }
        }
    }
    return out;
}

} // namespace pamrix_sample
