// How a context builds the mip levels of its cube textures: times one
// rebuild of a changed frame of this context's own textures (the I420 luma
// with the chroma in two one-channel cubes or one two-channel cube, or one
// BGRA plane, at a 1024 cube) with the driver's glGenerateMipmap and with
// the CPU chain, and keeps the faster.
#include "context/context_impl.h"

#include "base/gl_check.h"
#include "base/gl_object.h"
#include "base/gl_state.h"

#include <algorithm>
#include <chrono>

namespace zelvo::pamrix {

namespace {

constexpr uint32_t kTestSide = 1024;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The test textures, deleted however the timing ends.
struct TestTextures {
    explicit TestTextures(size_t count) : n(GLsizei(count)) { PAMRIX_GL(glGenTextures(n, names.data())); }
    ~TestTextures() { PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_CUBE_MAP, 0)); }
    TestTextures(const TestTextures&) = delete;
    TestTextures& operator=(const TestTextures&) = delete;
    GLsizei n;
    GlNames<GlTextureKind, 4> names;
};

} // namespace

double ContextImpl::timeMipmapRebuild() {
    // The planes with storage, stored as the context's cubes store them.
    const size_t planes = cubePlanesWithStorage();
    const uint32_t sides[3] = {kTestSide, kTestSide / 2, kTestSide / 2};
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    std::vector<uint8_t> image(size_t(kTestSide) * kTestSide * _bytesPerSample, 0x55);
    // A cube of the same format with two levels first: the driver's first
    // glGenerateMipmap may set up what later ones reuse.
    TestTextures textures(planes + 1);
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    std::array<MipmapChain, 3> chains;
    for (size_t plane = 0; plane <= planes; ++plane) {
        const bool warmUp = plane == planes;
        const uint32_t side = warmUp ? 2 : sides[plane];
        const CubePlaneStorage storage = cubePlaneStorage(warmUp ? 0 : plane);
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, textures.names[plane]));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        for (size_t face = 0; face < _glCubeFaceID.size(); ++face) {
            for (uint32_t s = side, level = 0;; s = std::max(1u, s / 2), ++level) {
                PAMRIX_GL(glTexImage2D(_glCubeFaceID[face], GLint(level), storage.internalFormat, GLsizei(s), GLsizei(s), 0, storage.format, _sampleDataType, image.data()));
                if (s == 1) break;
            }
        }
        if (warmUp) PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
        else chains[plane].allocate(side, storage.bytesPerTexel, 0x55);
    }

    // CPU: what a frame of whole-face facets does, the levels reduced from
    // the frame and uploaded.
    glFinish();
    Clock::time_point t0 = Clock::now();
    for (size_t plane = 0; plane < planes; ++plane) {
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, textures.names[plane]));
        for (size_t face = 0; face < _glCubeFaceID.size(); ++face)
            chains[plane].reduceWholeFace(face, image.data(), size_t(sides[plane]) * cubePlaneStorage(plane).bytesPerTexel);
        chains[plane].rebuildAndUpload(cubePlaneStorage(plane).format, _sampleDataType);
    }
    glFinish();
    const double cpuSeconds = secondsSince(t0);

    // The driver, texture by texture. It is kept only where it is at least
    // twice as fast as the CPU chain: near a tie the timing would pick either
    // way from run to run, and the two ways' texels differ by a few levels
    // of 255, so two contexts on one machine could render one frame
    // differently. Once the driver has lost, the rest need not be timed.
    t0 = Clock::now();
    double gpuSeconds = 0;
    for (size_t plane = 0; plane < planes && 2 * gpuSeconds < cpuSeconds; ++plane) {
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, textures.names[plane]));
        PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
        glFinish();
        gpuSeconds = secondsSince(t0);
    }
    _cpuMipmaps = !(2 * gpuSeconds < cpuSeconds);
    return _cpuMipmaps ? cpuSeconds : gpuSeconds;
}

} // namespace zelvo::pamrix
