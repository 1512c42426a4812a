// The programs a view draws with, one per variant, each built on its first
// request and kept until the view goes.
#pragma once

#include "views/shader_program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::pamrix {

// How a program reads the stream's pictures.
enum class TexturePiece : uint8_t {
    YCbCrCube,            // three I420 cube maps
    YCbCrInterleavedCube, // Y in one cube map, Cb and Cr in the two channels of another
    BgraCube,             // one BGRA cube map
    Faces,                // six I420 face textures
};

// A program variant: the texture piece, and whether the overlay is fetched
// (without it the program skips the per-pixel overlay read, which changes
// no pixel while the overlay is fully transparent).
struct ProgramVariant {
    TexturePiece piece;
    bool overlay;
};

class ProgramCache {
public:
    // mainSource: the main piece of the view kind every variant shares.
    explicit ProgramCache(const char* mainSource) : _mainSource(mainSource) {}

    // The variant's program, built on the first request. A build that fails
    // throws and leaves the variant unbuilt (the next request tries again).
    ShaderProgram& program(ProgramVariant variant);
    bool built(ProgramVariant variant) const { return _built[slot(variant)]; }
    // The variant's program if it is built, else nullptr.
    const ShaderProgram* find(ProgramVariant variant) const {
        return built(variant) ? &_programs[slot(variant)] : nullptr;
    }
    // Deletes every program.
    void clear() noexcept;

private:
    static constexpr size_t kPieces = 4;
    static size_t slot(ProgramVariant variant) { return size_t(variant.piece) * 2 + (variant.overlay ? 1 : 0); }

    std::string _mainSource;
    std::array<ShaderProgram, kPieces * 2> _programs;
    std::array<bool, kPieces * 2> _built{};
};

} // namespace zelvo::pamrix
