/*
 * Shrinks square texel images on the CPU and sends each result to a cube map as one mip level.
 * reduceLevel chooses between an exact 2 x 2 mean and a fixed-point bilinear pass, and
 * MipmapChain::build runs it level after level, each output being the next input. buildFrom enters
 * that loop with the caller's texels, rebuildAndUpload with texels read back from the texture;
 * both keep _current and _changed in step with what was uploaded. Chain and scratch must be
 * allocated first, the scratch for at least the chain's side and texel size.
 */
#include "context/mipmap_chain.h"

#include "context/cube_store.h"
#include "base/gl_check.h"
#include "base/prefetch.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::pamrix {

namespace {

// Exact halving: the mean of each 2 x 2 block, rounded.
template <size_t Bpt>
void halve(const uint8_t* src, size_t srcRow, uint8_t* dst, uint32_t dstSide) {
    // The source is often a frame just written and out of the cache; its
    // two interleaved row streams are requested a few output rows ahead,
    // which the hardware's prefetcher alone does not keep up with.
    constexpr uint32_t kRowsAhead = 3;
    const size_t rowBytes = size_t(2) * dstSide * Bpt;
    for (uint32_t y = 0; y < dstSide; ++y) {
        const uint8_t* r0 = src + size_t(2 * y) * srcRow;
        const uint8_t* r1 = r0 + srcRow;
        // The bound keeps the request inside the source: with dstSide 4 only y = 0 looks ahead, to
        // source rows 6 and 7, the last two.
        if (y + kRowsAhead < dstSide) {
            prefetchBytes(r0 + size_t(2 * kRowsAhead) * srcRow, rowBytes);
            prefetchBytes(r1 + size_t(2 * kRowsAhead) * srcRow, rowBytes);
        }
        uint8_t* out = dst + size_t(y) * dstSide * Bpt;
        uint32_t x = 0;
#if defined(__SSE2__)
        if (Bpt == 1) {
            // Sixteen texels of two rows to eight: pairs summed in 16 bits.
            const __m128i lowBytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
            // Each step reads 16 source bytes per row, so the condition also stops the loads at
            // the row's end; leftover columns fall to the scalar loop.
            for (; x + 8 <= dstSide; x += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x));
                // Mask and shift split even and odd bytes into 16-bit lanes. Four texels plus the
                // rounding 2 reach at most 1022, so nothing overflows: 10, 11, 12, 14 give 49 >> 2
                // = 12.
                const __m128i sum =
                    _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)),
                                  _mm_add_epi16(_mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)), two));
                const __m128i mean = _mm_srli_epi16(sum, 2);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(mean, mean));
            }
        } else if (Bpt == 2) {
            // Eight texel pairs of two rows to four: each channel summed in
            // 16 bits, neighbours added in 32, interleaved again.
            const __m128i lowBytes = _mm_set1_epi16(0x00FF), ones = _mm_set1_epi16(1), two = _mm_set1_epi32(2);
            for (; x + 4 <= dstSide; x += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * x));
                const __m128i first = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
                const __m128i second = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
                // Multiplying by ones makes madd a plain sum of adjacent lanes, which here are
                // horizontal neighbours of the same channel.
                const __m128i m0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(first, ones), two), 2);
                const __m128i m1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(second, ones), two), 2);
                const __m128i c0 = _mm_packus_epi16(_mm_packs_epi32(m0, m0), _mm_setzero_si128());
                const __m128i c1 = _mm_packus_epi16(_mm_packs_epi32(m1, m1), _mm_setzero_si128());
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(c0, c1));
            }
        }
#endif
        // Finishes the columns the vector loops left, or the whole row for four-byte texels, with
        // the same rounding so both paths agree.
        for (; x < dstSide; ++x) {
            for (size_t c = 0; c < Bpt; ++c) {
                const size_t a = size_t(2 * x) * Bpt + c, b = a + Bpt;
                out[size_t(x) * Bpt + c] = uint8_t((unsigned(r0[a]) + r0[b] + r1[a] + r1[b] + 2) >> 2);
            }
        }
    }
}

// The bilinear sample at every texel centre of the smaller level, as a
// linear-filtered blit of the whole level computes it.
void positions(uint32_t srcSide, uint32_t dstSide, uint32_t* index, uint32_t* weight) {
    const double scale = double(srcSide) / double(dstSide);
    for (uint32_t i = 0; i < dstSide; ++i) {
        // Maps output centre to source centre: 5 to 2 has scale 2.5, so i = 0 gives 0.75 (index 0,
        // weight 192) and i = 1 gives 3.25 (index 3, weight 64).
        double u = (i + 0.5) * scale - 0.5;
        if (u < 0) u = 0;
        const double floorU = std::floor(u);
        uint32_t i0 = uint32_t(floorU);
        uint32_t w = uint32_t(std::lround((u - floorU) * 256.0));
        if (i0 >= srcSide - 1) {
            i0 = srcSide - 1;
            w = 0;
        }
        // A fraction such as 0.999 rounds to 256, which is the next texel at weight 0. The clamp
        // above has already zeroed the last texel's weight, so the increment stays in range.
        if (w == 256) {
            ++i0;
            w = 0;
        }
        index[i] = i0;
        weight[i] = w;
    }
}

} // namespace

void reduceLevel(const uint8_t* src, uint32_t srcSide, size_t srcRow, uint8_t* dst, uint32_t dstSide,
                 size_t bytesPerTexel, uint32_t* index, uint32_t* weight) {
    // 6 to 3 halves exactly and leaves index and weight untouched; 5 to 2, or a texel size other
    // than 1, 2 or 4, takes the bilinear pass.
    if (srcSide == 2 * dstSide) {
        if (bytesPerTexel == 1) return halve<1>(src, srcRow, dst, dstSide);
        if (bytesPerTexel == 2) return halve<2>(src, srcRow, dst, dstSide);
        if (bytesPerTexel == 4) return halve<4>(src, srcRow, dst, dstSide);
    }
    positions(srcSide, dstSide, index, weight);
    const size_t bpt = bytesPerTexel;
    for (uint32_t y = 0; y < dstSide; ++y) {
        const uint32_t y0 = index[y], wy = weight[y];
        // Keeps the second row inside the source when y0 is the last one; its weight is then 0.
        const uint32_t y1 = std::min(y0 + 1, srcSide - 1);
        const uint8_t* r0 = src + size_t(y0) * srcRow;
        const uint8_t* r1 = src + size_t(y1) * srcRow;
        uint8_t* out = dst + size_t(y) * dstSide * bpt;
        for (uint32_t x = 0; x < dstSide; ++x) {
            // The row pass reuses the column table: the faces are square.
            const uint32_t x0 = index[x], wx = weight[x];
            const uint32_t x1 = std::min(x0 + 1, srcSide - 1);
            for (size_t c = 0; c < bpt; ++c) {
                const uint32_t a = r0[x0 * bpt + c], b = r0[x1 * bpt + c];
                const uint32_t d = r1[x0 * bpt + c], e = r1[x1 * bpt + c];
                const uint32_t top = a * (256 - wx) + b * wx, bottom = d * (256 - wx) + e * wx;
                // Both passes scale by 256, hence the shift by 16 with 32768 as half a unit; the
                // largest sum fits 32 bits. Values 0 and 100 at weight 192 in both rows give 75.
                out[size_t(x) * bpt + c] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
}

void MipScratch::allocate(uint32_t side, size_t bytesPerTexel) {
    const uint32_t half = std::max(1u, side / 2);
    const size_t baseBytes = size_t(side) * side * bytesPerTexel;
    // All new vectors exist before the first swap, so an allocation that throws changes no member.
    std::vector<uint8_t> storage(baseBytes + size_t(half) * half * bytesPerTexel);
    std::vector<uint32_t> sampleIndex(half + 1, 0), sampleWeight(half + 1, 0);
    _storage.swap(storage);
    _sampleIndex.swap(sampleIndex);
    _sampleWeight.swap(sampleWeight);
    _baseBytes = baseBytes;
}

void MipScratch::release() noexcept {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(_storage);
    std::vector<uint32_t>().swap(_sampleIndex);
    std::vector<uint32_t>().swap(_sampleWeight);
    _baseBytes = 0;
}

void MipmapChain::allocate(uint32_t side, size_t bytesPerTexel) {
    size_t levels = 1;
    // Side 5 goes 5, 2, 1 and so counts three levels.
    for (uint32_t s = side; s > 1; s /= 2) ++levels;
    _levels = levels;
    _side = side;
    _bytesPerTexel = bytesPerTexel;
    _changed.fill(false);
    _current.fill(0);
}

void MipmapChain::release() noexcept {
    _levels = 0;
    _side = 0;
    _changed.fill(false);
    _current.fill(0);
}

uint32_t MipmapChain::levelSide(size_t level) const { return std::max(1u, _side >> level); }

void MipmapChain::build(size_t face, const uint8_t* src, size_t rowBytes, size_t from, size_t top, GLenum format,
                        GLenum type, MipScratch& scratch) {
    for (size_t l = from + 1; l <= top; ++l) {
        // Neighbouring levels differ in parity, so the destination never overlaps a source that
        // lies in the scratch.
        uint8_t* dst = scratch.region(l);
        const uint32_t s = levelSide(l);
        reduceLevel(src, levelSide(l - 1), rowBytes, dst, s, _bytesPerTexel, scratch.sampleIndex(),
                    scratch.sampleWeight());
        PAMRIX_GL(glTexSubImage2D(_glCubeFaceID[face], GLint(l), 0, 0, GLsizei(s), GLsizei(s), format, type, dst));
        // Advanced only after the level's upload, so a later readback can start from it.
        _current[face] = l;
        src = dst;
        // Only the first source may have padded rows; levels made here are tightly packed.
        rowBytes = size_t(s) * _bytesPerTexel;
    }
    // With four levels, a build up to level 2 leaves the face changed, and a later call continues
    // from there.
    _changed[face] = _current[face] < _levels - 1;
}

void MipmapChain::buildFrom(size_t face, const uint8_t* texels, size_t rowBytes, size_t topLevel, GLenum format,
                            GLenum type, MipScratch& scratch) {
    // Resets _current before building, since the levels above 0 belong to the previous frame. With
    // topLevel 0 nothing is built and the face stays changed.
    markChanged(face);
    if (_levels < 2) return;
    build(face, texels, rowBytes, 0, std::min(topLevel, _levels - 1), format, type, scratch);
}

bool MipmapChain::anyChanged() const { return std::find(_changed.begin(), _changed.end(), true) != _changed.end(); }

void MipmapChain::rebuildAndUpload(GLenum format, GLenum type, MipScratch& scratch, uint8_t faces, size_t topLevel) {
    if (_levels < 2) {
        _changed.fill(false);
        return;
    }
    const size_t top = std::min(topLevel, _levels - 1);
    for (size_t face = 0; face < 6; ++face) {
        // A face already current up to top is skipped but may stay changed: at _current 2, a
        // request for 1 does nothing, one for 5 builds 3 to 5.
        if (!_changed[face] || (faces & (1u << face)) == 0 || _current[face] >= top) continue;
        const size_t from = _current[face];
        // Reading into the region of the level's own parity leaves the other one free for the
        // first level built.
        uint8_t* src = scratch.region(from);
        PAMRIX_GL(glGetTexImage(_glCubeFaceID[face], GLint(from), format, type, src));
        build(face, src, size_t(levelSide(from)) * _bytesPerTexel, from, top, format, type, scratch);
    }
}

} // namespace zelvo::pamrix
