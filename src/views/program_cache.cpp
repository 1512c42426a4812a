/*
 * Picks the shader sources for a program variant and builds the program on first request, with all
 * variants sharing one main source.
 */
#include "views/program_cache.h"

#include "views/shader_sources.h"

namespace zelvo::pamrix {

namespace {

const char* texturePieceSource(TexturePiece piece) {
    switch (piece) {
    case TexturePiece::YCbCrCube: return yCbCrCubeSamplerSource;
    case TexturePiece::YCbCrInterleavedCube: return yCbCrInterleavedCubeSamplerSource();
    case TexturePiece::BgraCube: return bgraCubeSamplerSource;
    case TexturePiece::Faces: return faceSamplerSource;
    }
    return bgraCubeSamplerSource;
}

} // namespace

ShaderProgram& ProgramCache::program(ProgramVariant variant) {
    // The slot is twice the piece plus one with the overlay: Faces with it takes 7, the last.
    const size_t i = slot(variant);
    if (!_built[i]) {
        buildProgram(_programs[i], texturePieceSource(variant.piece), _mainSource,
                     variant.overlay ? fragmentHeaderSource : fragmentHeaderWithoutOverlaySource());
        _built[i] = true;
    }
    return _programs[i];
}

// References from program() still point at the entries afterwards, but must be requested again to
// be rebuilt.
void ProgramCache::clear() noexcept {
    for (size_t i = 0; i < _programs.size(); ++i) {
        deleteProgram(_programs[i]);
        _built[i] = false;
    }
}

} // namespace zelvo::pamrix
