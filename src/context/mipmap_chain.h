// Mip levels of a cube-map plane built on the CPU. Where the driver runs one
// blit per face and level (a software rasteriser spends a fixed time on each,
// whatever its size), reducing the frame in host memory and uploading the
// levels costs a fraction of that. The reduction follows the driver's: every
// texel of a level is the bilinear sample of the level above at the texel's
// centre, which for an even side is the mean of a 2 x 2 block.
#pragma once

#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo::pamrix {

class MipmapChain {
public:
    // Host storage for levels 0 to the 1 x 1 level of six square faces, every
    // byte `fill` (the textures' initial content); the only allocation, made
    // when the textures are created. A failed allocation leaves the chain as
    // it was.
    void allocate(uint32_t side, size_t bytesPerTexel, uint8_t fill);
    void release() noexcept;
    bool empty() const { return _storage.empty(); }

    // Number of levels, level 0 included, and the side of one.
    size_t levels() const { return _levelOffset.size(); }
    uint32_t levelSide(size_t level) const;
    size_t bytesPerTexel() const { return _bytesPerTexel; }

    // Level 0 of a face, rows of side texels; the cube store copies each facet's
    // texels here (markChanged) before the level-0 upload.
    uint8_t* base(size_t face) { return _storage.data() + face * _faceBytes; }
    const uint8_t* level(size_t face, size_t level) const {
        return _storage.data() + face * _faceBytes + _levelOffset[level];
    }
    void markChanged(size_t face) {
        _changed[face] = true;
        _hostLevels[face] = 0;
        _uploadedLevels[face] = 0;
    }
    bool changed(size_t face) const { return _changed[face]; }

    // A facet that covers its whole face: level 1 straight from the
    // facet's texels (rows rowBytes apart), without copying level 0. Level 0
    // in host memory is stale from then on until refilled (baseStale).
    void reduceWholeFace(size_t face, const uint8_t* texels, size_t rowBytes);
    bool baseStale(size_t face) const { return _baseStale[face]; }
    // Level 0 of the face was rewritten whole in place (base): level 1 from
    // it now, while it is in the cache.
    void reduceBase(size_t face);
    void baseRefilled(size_t face) { _baseStale[face] = false; }
    // A whole-face facet went into the texture alone, its levels left for
    // when a view samples the face: level 0 is then read back from the
    // texture.
    void markTextureOnly(size_t face) {
        markChanged(face);
        _baseStale[face] = true;
    }
    bool anyChanged() const;

    // Brings levels 1 to topLevel of every changed face in `faces` (bit i
    // for face i) up to date and uploads them into the cube map bound to
    // GL_TEXTURE_CUBE_MAP on the active unit; a face whose level 0 is only in
    // the texture is read from it first. Other faces and levels keep what
    // they hold until asked for. Host memory on both sides: the caller has
    // no unpack or pack buffer bound, row lengths 0 and alignments 1.
    void rebuildAndUpload(GLenum format, GLenum type, uint8_t faces = 0x3F, size_t topLevel = SIZE_MAX);

private:
    std::vector<uint8_t> _storage;
    std::vector<size_t> _levelOffset; // bytes from the start of a face's block
    size_t _faceBytes = 0;
    size_t _bytesPerTexel = 1;
    uint32_t _side = 0;
    // Rebuilds levels up to top of one face in host memory.
    void rebuild(size_t face, size_t top);

    // Per face: some level above 0 is not yet the current frame's; the
    // highest level computed in host memory and the highest uploaded, for
    // the current frame; level 0 in host memory is not the texture's.
    std::array<bool, 6> _changed{};
    std::array<size_t, 6> _hostLevels{};
    std::array<size_t, 6> _uploadedLevels{};
    std::array<bool, 6> _baseStale{};
    // Per-axis sample positions for odd sides (index and weight of 256).
    std::vector<uint32_t> _sampleIndex;
    std::vector<uint32_t> _sampleWeight;
};

// One level from the one above: src is srcSide x srcSide (rows srcRowBytes
// apart), dst dstSide x
// dstSide, bytesPerTexel interleaved channels. index/weight hold at least
// dstSide entries of scratch for sides that do not halve exactly.
void reduceLevel(const uint8_t* src, uint32_t srcSide, size_t srcRowBytes, uint8_t* dst, uint32_t dstSide,
                 size_t bytesPerTexel, uint32_t* index, uint32_t* weight);

} // namespace zelvo::pamrix
