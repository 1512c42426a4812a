/*
 * Times one full rebuild of a cube map's mip levels on the current GL context and answers whether
 * it took at most 50 ms. mipmapRebuildFastEnough turns down contexts whose cube maps cannot have
 * 1024 texels a side, then looks for an earlier timing in a map shared by the process, and calls
 * timeRebuild only when there is none. timeRebuild fills test cubes and runs glGenerateMipmap or
 * MipmapChain::buildFrom, as the upload paths ask, between two glFinish calls. The map holds
 * seconds rather than verdicts, and its mutex is not held while timing.
 */
#include "context/mipmap_probe.h"

#include "base/gl_check.h"
#include "base/gl_object.h"
#include "base/gl_state.h"
#include "base/log.h"
#include "platform/gl_limits.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace zelvo::pamrix {

namespace {

constexpr uint32_t kTestSide = 1024;
constexpr double kLimitSeconds = 0.05;

using Clock = std::chrono::steady_clock;

// The test textures, deleted however the timing ends.
struct TestTextures {
    explicit TestTextures(size_t count) : n(GLsizei(count)) { PAMRIX_GL(glGenTextures(n, names.data())); }
    // The body runs before the members are destroyed, so the cube is unbound while the names still
    // exist.
    ~TestTextures() { PAMRIX_GL_UNCHECKED(glBindTexture(GL_TEXTURE_CUBE_MAP, 0)); }
    TestTextures(const TestTextures&) = delete;
    TestTextures& operator=(const TestTextures&) = delete;
    GLsizei n;
    // Room for three planes and the warm-up cube.
    GlNames<GlTextureKind, 4> names;
};

// Seconds of one rebuild of every level of every face of the planes.
double timeRebuild(const SampleFormat& sample, const UploadPaths& paths) {
    // The interleaved path counts only for I420, where it leaves two planes to time: luma and one
    // chroma plane at half the side.
    const bool interleaved = paths.interleavedChroma && sample.i420;
    const size_t planes = interleaved ? 2 : sample.numPlanes;
    const uint32_t sides[3] = {kTestSide, kTestSide / 2, kTestSide / 2};
    // The uploads below pass host pointers, which GL would read as buffer offsets if an unpack
    // buffer were bound.
    ScopedNoPixelBuffer hostImage(GL_PIXEL_UNPACK_BUFFER);
    ScopedUnpackRowLength hostRows;
    ScopedHostPackLayout hostPack;
    // The smallest levels have rows shorter than GL's default alignment of 4, which would
    // otherwise make it expect padding.
    PAMRIX_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    std::vector<uint8_t> image(size_t(kTestSide) * kTestSide * sample.bytesPerSample, 0x55);
    // A cube of the same format with two levels first: the driver's first
    // glGenerateMipmap may set up what later ones reuse.
    TestTextures textures(planes + 1);
    PAMRIX_GL(glActiveTexture(GL_TEXTURE0));
    std::array<MipmapChain, 3> chains;
    MipScratch scratch;
    if (paths.cpuMipmaps) scratch.allocate(kTestSide, sample.bytesPerSample);
    for (size_t plane = 0; plane <= planes; ++plane) {
        // The extra last cube has side 2 and plane 0's format, and is dealt with before the clock
        // starts.
        const bool warmUp = plane == planes;
        const uint32_t side = warmUp ? 2 : sides[plane];
        const CubePlaneStorage storage = cubePlaneStorage(sample, interleaved, warmUp ? 0 : plane);
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, textures.names[plane]));
        PAMRIX_GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
        for (size_t face = 0; face < _glCubeFaceID.size(); ++face) {
            // Defines every level down to side 1, eleven for 1024, because the glTexSubImage2D
            // calls in the CPU path need levels that already exist.
            for (uint32_t s = side, level = 0;; s = std::max(1u, s / 2), ++level) {
                PAMRIX_GL(glTexImage2D(_glCubeFaceID[face], GLint(level), storage.internalFormat, GLsizei(s),
                                       GLsizei(s), 0, storage.format, sample.dataType, image.data()));
                if (s == 1) break;
            }
        }
        if (warmUp && !paths.cpuMipmaps) PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
        if (!warmUp && paths.cpuMipmaps) chains[plane].allocate(side, storage.bytesPerTexel);
    }

    // Waits for the uploads above, so that their cost is not counted in the rebuild.
    glFinish();
    const Clock::time_point t0 = Clock::now();
    for (size_t plane = 0; plane < planes; ++plane) {
        PAMRIX_GL(glBindTexture(GL_TEXTURE_CUBE_MAP, textures.names[plane]));
        if (paths.cpuMipmaps) {
            // What a frame of whole-face facets does: the levels reduced from
            // the frame and uploaded.
            const CubePlaneStorage storage = cubePlaneStorage(sample, interleaved, plane);
            for (size_t face = 0; face < _glCubeFaceID.size(); ++face)
                chains[plane].buildFrom(face, image.data(), size_t(sides[plane]) * storage.bytesPerTexel, SIZE_MAX,
                                        storage.format, sample.dataType, scratch);
        } else {
            PAMRIX_GL(glGenerateMipmap(GL_TEXTURE_CUBE_MAP));
        }
    }
    // GL may only have queued the work; without this wait the clock would stop before the levels
    // are done.
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

using ProbeKey = std::tuple<std::string, bool, bool, bool>;

std::mutex& answersMutex() {
    // A function-local static is constructed on first use, and safely so when several threads
    // arrive together.
    static std::mutex mutex;
    return mutex;
}
// The seconds each timing took.
std::map<ProbeKey, double>& answers() {
    static std::map<ProbeKey, double> kept;
    return kept;
}

void logDecision(const char* renderer, const SampleFormat& sample, const UploadPaths& paths, double seconds,
                 bool kept) {
    // Repeats the comparison the caller returns, so the two must change together; exactly 50 ms
    // counts as on.
    const bool fast = seconds <= kLimitSeconds;
    PAMRIX_LOG(log::Info,
               "mip level probe on \"%s\": one rebuild of the levels of a %u cube (%s, levels %s) %s %.1f ms, "
               "the limit is %.0f ms: mipmaps %s",
               renderer != nullptr ? renderer : "", kTestSide, sample.i420 ? "I420" : "BGRA",
               paths.cpuMipmaps ? "built on the CPU" : "built by the driver",
               kept ? "took, in an earlier timing of this process," : "took", seconds * 1000.0, kLimitSeconds * 1000.0,
               fast ? "on" : "off");
}

} // namespace

bool mipmapRebuildFastEnough(const char* renderer, const SampleFormat& sample, const UploadPaths& paths) {
    GLint maxTextureSize = 0;
    PAMRIX_GL_TEXT(maxTextureSize = glLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE),
                   "Failed call: glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, (int*)&maxTextureSize)");
    if (maxTextureSize < GLint(kTestSide)) {
        PAMRIX_LOG(log::Info,
                   "mip level probe: GL_MAX_CUBE_MAP_TEXTURE_SIZE %d is below the %u cube it times: mipmaps off",
                   static_cast<int>(maxTextureSize), kTestSide);
        // Returns before the map is touched, so this answer is not remembered and the limit is
        // queried again next time.
        return false;
    }
    // Holds what selects the timed work, so another format or upload path gets its own timing. The
    // fallback is needed because a std::string must not be built from a null pointer.
    const ProbeKey key{renderer != nullptr ? renderer : "", sample.i420, paths.cpuMipmaps, paths.interleavedChroma};
    {
        // The inner scope releases the lock before the slow timing, which would otherwise block
        // other threads.
        std::lock_guard<std::mutex> lock(answersMutex());
        const auto found = answers().find(key);
        if (found != answers().end()) {
            logDecision(renderer, sample, paths, found->second, true);
            return found->second <= kLimitSeconds;
        }
    }
    const double seconds = timeRebuild(sample, paths);
    logDecision(renderer, sample, paths, seconds, false);
    std::lock_guard<std::mutex> lock(answersMutex());
    // If another thread stored the same key meanwhile, emplace keeps that entry, while this call
    // still answers from its own timing.
    answers().emplace(key, seconds);
    return seconds <= kLimitSeconds;
}

namespace testseam {
void forgetMipmapProbeAnswers() {
    // Takes the same mutex as the lookups; after this the next call for any key times again.
    std::lock_guard<std::mutex> lock(answersMutex());
    answers().clear();
}
} // namespace testseam

} // namespace zelvo::pamrix
