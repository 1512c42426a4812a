// The GLSL 1.30 source texts of the library. A view fragment shader is
// fragmentHeaderSource + one texture piece + one main piece, concatenated;
// only the header and the two standalone vertex/motion shaders carry the
// version line.
#pragma once

namespace zelvo::pamrix {

// Vertex shader shared by every view program.
extern const char* const vertexShaderSource;

// Common first piece of every view fragment shader.
extern const char* const fragmentHeaderSource;

// fragmentHeaderSource with an applyOverlays that returns its colour: the
// header of the program variant a view draws with while its overlay is
// fully transparent (the mix with a transparent overlay texel is exact, so
// the pixels are the same), without the overlay fetch per pixel.
const char* fragmentHeaderWithoutOverlaySource();

// Texture pieces: how the stream's pictures are read for a direction.
extern const char* const yCbCrCubeSamplerSource; // three I420 cube maps
extern const char* const bgraCubeSamplerSource;  // one BGRA cube map
extern const char* const faceSamplerSource;      // six I420 face textures

// yCbCrCubeSamplerSource for Cb and Cr in the first two channels of the
// second cube: one sample reads both (the filtered values are the same, so
// are the pixels).
const char* yCbCrInterleavedCubeSamplerSource();

// Main pieces, one per kind of view.
extern const char* const immersiveMainSource;
extern const char* const mercatorMainSource;
extern const char* const optimized270MainSource;

// The motion grid's own program.
extern const char* const motionVertexShaderSource;
extern const char* const motionFragmentShaderSource;

} // namespace zelvo::pamrix
