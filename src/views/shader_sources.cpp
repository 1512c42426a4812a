// The GLSL source texts of the view programs and of the motion grid.
// Every line ends in a single line feed; blanks at line ends are part of
// the texts.
#include "views/shader_sources.h"

#include <string>

namespace zelvo::pamrix {

// Vertex shader of every view program: the quad corner is the clip position
// (mirrored under flipView) and texCoord is the view transform applied to it.
const char* const vertexShaderSource = "#version 130\n"
                                       "in vec4 viewPt;\n"
                                       "out vec4 texCoord;\n"
                                       "uniform mat4 viewTransform;\n"
                                       "uniform bool flipView;\n"
                                       "void main(void) {\n"
                                       "  gl_Position = viewPt;\n"
                                       "  if (flipView) {\n"
                                       "    gl_Position.y = -gl_Position.y;\n"
                                       "  }\n"
                                       "  texCoord = (viewTransform * viewPt);\n"
                                       "}\n";

// First piece of every view fragment shader: version line, the one-argument
// clamp, the overlay blend and the letterboxing colour. The overlay is
// fetched at the pixel's place in the viewport, which need not start at the
// framebuffer's corner (a tile of the caller's).
const char* const fragmentHeaderSource =
    "#version 130\n"
    "const float PI = 3.14159265358979323846264;\n"
    "float clamp(in float val) {\n"
    " if (val < 0.0) return 0.0;\n"
    " if (val > 1.0) return 1.0;\n"
    " return val;\n"
    "}\n"
    "uniform sampler2D overlayTexture;\n"
    "uniform bool flipView;\n"
    "uniform vec2 windowSize;\n"
    "uniform vec2 viewportOrigin;\n"
    "vec4 applyOverlays(in vec4 clr) {\n"
    "  vec2 pixel = gl_FragCoord.xy - viewportOrigin;\n"
    "  float texY = pixel.y;\n"
    "  if (!flipView) {\n"
    "    texY = windowSize.y - texY;\n"
    "  }\n"
    "  vec4 overlay = texelFetch(overlayTexture, ivec2(pixel.x, texY), 0);\n"
    "  float alpha = overlay.a;\n"
    "  clr.r = alpha * overlay.r + (1.0 - alpha) * clr.r;\n"
    "  clr.g = alpha * overlay.g + (1.0 - alpha) * clr.g;\n"
    "  clr.b = alpha * overlay.b + (1.0 - alpha) * clr.b;\n"
    "  return clr;\n"
    "}\n"
    "uniform vec4 letterboxingColor;\n"
    "bool sameSide(in vec3 p1, in vec3 p2, in vec3 a, in vec3 b) {\n"
    "  vec3 ba = b-a;\n"
    "  vec3 cp1 = cross(ba, p1-a);\n"
    "  vec3 cp2 = cross(ba, p2-a);\n"
    "  if (dot(cp1, cp2) >= 0) {\n"
    "    return true;\n"
    "  }\n"
    "  return false;\n"
    "}\n"
    "bool pointInTriangle(in vec3 point, in vec3 a, in vec3 b, in vec3 c) {\n"
    "  if (sameSide(point,a,b,c) && sameSide(point,b,a,c) && sameSide(point,c,a,b)) {\n"
    "    return true;  }\n"
    "  return false;\n"
    "}\n";

// The conversion of sampled Y, Cb and Cr values to RGB (see
// views/color_conversion.h), shared by the I420 texture pieces.
#define PAMRIX_YCBCR_TO_RGB_SOURCE                                                                                     \
    "uniform vec2 yCbCrOffset;\n"                                                                                      \
    "uniform float lumaScale;\n"                                                                                       \
    "uniform vec4 chromaScale;\n"                                                                                      \
    "vec4 yCbCrToRgb(in float sampledY, in float sampledCb, in float sampledCr) {\n"                                   \
    "  float Y =  sampledY - yCbCrOffset.x;\n"                                                                         \
    "  float Cb = sampledCb - yCbCrOffset.y;\n"                                                                        \
    "  float Cr = sampledCr - yCbCrOffset.y;\n"                                                                        \
    "  float r = (lumaScale * Y) + (chromaScale.x * Cr);\n"                                                            \
    "  float g = (lumaScale * Y) - (chromaScale.y * Cb) - (chromaScale.z * Cr);\n"                                     \
    "  float b = (lumaScale * Y) + (chromaScale.w * Cb);\n"                                                            \
    "  return vec4(clamp(r), clamp(g), clamp(b), 1.0);\n"                                                              \
    "}\n"

// Texture piece: Y, Cb and Cr planes in three cube maps.
const char* const yCbCrCubeSamplerSource =
    "uniform samplerCube sampler[3];\n" PAMRIX_YCBCR_TO_RGB_SOURCE "vec4 getMainTextureValue(in vec3 texDir) {\n"
    "  return yCbCrToRgb(texture(sampler[0], texDir).r, texture(sampler[1], texDir).r,\n"
    "                    texture(sampler[2], texDir).r);\n"
    "}\n";

// Texture piece: one BGRA cube map, read unchanged.
const char* const bgraCubeSamplerSource = "uniform samplerCube sampler;\n"
                                          "vec4 getMainTextureValue(in vec3 texDir) {\n"
                                          "  return texture(sampler, texDir);\n"
                                          "}\n";

// Texture piece: six 2D face textures (front, back, left, right, top, bottom),
// each holding Y in its upper two thirds and Cb | Cr side by side below.
const char* const faceSamplerSource =
    "uniform sampler2D sampler[6];\n" PAMRIX_YCBCR_TO_RGB_SOURCE "vec4 textureLookup(in sampler2D samp, vec2 pt) {\n"
    "  return yCbCrToRgb(texture(samp, vec2(pt.x, pt.y * 2.0 / 3.0)).r,\n"
    "                    texture(samp, vec2(pt.x / 2.0, (pt.y + 2.0) / 3.0)).r,\n"
    "                    texture(samp, vec2((pt.x + 1.0) / 2.0, (pt.y + 2.0) / 3.0)).r);\n"
    "}\n"
    "const int topFace=4;\n"
    "const int bottomFace=5;\n"
    "const int leftFace=2;\n"
    "const int rightFace=3;\n"
    "const int frontFace=0;\n"
    "const int backFace=1;\n"
    "vec4 cubeFaceMapper(in float x, in float y, in float z, in sampler2D samp) {\n"
    "  float t = 0.5/z;\n"
    "  x = 0.5 + (x * t);\n"
    "  y = 1.0 - (0.5 + (y * t));\n"
    "  return textureLookup(samp, vec2(x, y));\n"
    "}\n"
    "\n"
    "vec4 getMainTextureValue(in vec3 texDir) {\n"
    "  texDir = normalize(texDir);\n"
    "  float xx = texDir.x * texDir.x;\n"
    "  float yy = texDir.y * texDir.y;\n"
    "  float zz = texDir.z * texDir.z;\n"
    "  if (yy > max(xx, zz)) {\n"
    "    if (texDir.y > 0.0) {\n"
    "      return cubeFaceMapper(texDir.x, -texDir.z, texDir.y, sampler[topFace]);\n"
    "    }\n"
    "    else {\n"
    "      return cubeFaceMapper(texDir.x, texDir.z, -texDir.y, sampler[bottomFace]);\n"
    "    }\n"
    "  }\n"
    "  else if (xx > zz) {\n"
    "    if (texDir.x > 0.0) {\n"
    "      return cubeFaceMapper(-texDir.z, texDir.y, texDir.x, sampler[backFace]);\n"
    "    }\n"
    "    else {\n"
    "      return cubeFaceMapper(texDir.z, texDir.y, -texDir.x, sampler[frontFace]);\n"
    "    }\n"
    "  }\n"
    "  else if (texDir.z > 0.0) {\n"
    "    return cubeFaceMapper(texDir.x, texDir.y, texDir.z, sampler[rightFace]);\n"
    "  }\n"
    "  else {\n"
    "    return cubeFaceMapper(-texDir.x, texDir.y, -texDir.z, sampler[leftFace]);\n"
    "  }\n"
    "}\n";

// Main piece of the immersive view: texCoord is the sampling direction.
const char* const immersiveMainSource = "in vec4 texCoord;\n"
                                        "out vec4 texColor;\n"
                                        "void main(void) {\n"
                                        "  texColor = applyOverlays(getMainTextureValue(texCoord.xyz));\n"
                                        "}\n";

// Main piece of the Mercator panorama.
const char* const mercatorMainSource = "in vec4 texCoord;\n"
                                       "out vec4 texColor;\n"
                                       "uniform mat4 coordTransform;\n"
                                       "uniform float dataOffsetPan;\n"
                                       "uniform float dataOffsetTilt;\n"
                                       "uniform float dataWidth;\n"
                                       "uniform float dataHeight;\n"
                                       "uniform uint fixedCam;\n"
                                       "vec4 texDir;\n"
                                       "void main(void) {\n"
                                       "  if (texCoord.x >= -1 && texCoord.x <= 1 && \n"
                                       "      texCoord.y >= -1 && texCoord.y <= 1) {\n"
                                       "    float pan = (texCoord.x * dataWidth/2.0) + dataOffsetPan;\n"
                                       "     float tilt = (texCoord.y * dataHeight/2.0) + dataOffsetTilt;\n"
                                       "    float cosP = cos(pan);\n"
                                       "    float sinP = sin(pan);\n"
                                       "    float cosT = cos(-tilt);\n"
                                       "    float sinT = sin(-tilt);\n"
                                       "    mat4 rot = mat4(vec4(     cosP,     0,     -sinP, 0),\n"
                                       "                vec4(sinP*sinT,  cosT, cosP*sinT, 0),\n"
                                       "                vec4(sinP*cosT, -sinT, cosP*cosT, 0),\n"
                                       "                vec4(    0,         0,         0, 1));\n"
                                       "    texDir = coordTransform * rot * vec4(0, 0, 1, 0);\n"
                                       "    texColor = applyOverlays(getMainTextureValue(texDir.xyz));\n"
                                       "  } else {\n"
                                       "    texColor = applyOverlays(letterboxingColor);\n"
                                       "  }\n"
                                       "}\n";

// Main piece of the optimised 270-degree panorama.
const char* const optimized270MainSource =
    "in vec4 texCoord;\n"
    "out vec4 texColor;\n"
    "uniform mat4 coordTransform;\n"
    "uniform float dataOffsetPan;\n"
    "uniform float dataOffsetTilt;\n"
    "uniform float dataWidth;\n"
    "uniform float dataHeight;\n"
    "const float PI_SQRD = PI * PI;\n"
    "void main(void) {\n"
    "  if (texCoord.x >= -1 && texCoord.x <= 1 && \n"
    "      texCoord.y >= -1 && texCoord.y <= 1) {\n"
    "    float x = texCoord.x * dataWidth/2.0;\n"
    "    float y = -texCoord.y * dataHeight/2.0;\n"
    "    float tilt = y;\n"
    "    float pan = (0.38) * (x / sqrt((0.18181818) - ((tilt*tilt*0.9)/PI_SQRD)));\n"
    "    if ((pan < -PI) || (pan > PI)) {\n"
    "      texColor = applyOverlays(letterboxingColor);\n"
    "    } else {\n"
    "      pan += dataOffsetPan;\n"
    "      tilt -= dataOffsetTilt;\n"
    "      float cosT = cos(tilt);\n"
    "      float cosP = cos(pan);\n"
    "      float sinT = sin(tilt);\n"
    "      float sinP = sin(pan);\n"
    "      mat4 rot = mat4(vec4(     cosP,     0,     -sinP, 0),\n"
    "                      vec4(sinP*sinT,  cosT, cosP*sinT, 0),\n"
    "                      vec4(sinP*cosT, -sinT, cosP*cosT, 0),\n"
    "                      vec4(    0,         0,         0, 1));\n"
    "      vec4 texDir = coordTransform * rot * vec4(0, 0, 1, 0);\n"
    "      if ((texDir.y) > 0.24) {\n"
    "          texColor = applyOverlays(vec4(0.0, 0.0, 0.0, 1.0));\n"
    "      } else if ((texDir.x > 0.571 && cosP > 0.349) && (!(((-texDir.z) > 0.577) \n"
    "                 || ((texDir.z) > 0.577)))) {\n"
    "          texColor = applyOverlays(vec4(0.0, 0.0, 0.0, 1.0));\n"
    "      } else {\n"
    "          texColor = applyOverlays(getMainTextureValue(texDir.xyz));\n"
    "      }\n"
    "    }\n"
    "  } else {\n"
    "    texColor = applyOverlays(letterboxingColor);\n"
    "  }\n"
    "}\n";

// Vertex shader of the motion grid.
const char* const motionVertexShaderSource = "#version 130\n"
                                             "in vec4 in_Position;\n"
                                             "in vec4 texColor;\n"
                                             "out vec4 ex_Color;\n"
                                             "uniform bool flipView;\n"
                                             "void main(void) {\n"
                                             "  gl_Position = in_Position;\n"
                                             "  if (flipView) {\n"
                                             "    gl_Position.y = -gl_Position.y;\n"
                                             "  }\n"
                                             "  ex_Color = vec4(1.0,0.0,0.0,0.5);\n"
                                             "}\n";

// Fragment shader of the motion grid.
const char* const motionFragmentShaderSource = "#version 130\n"
                                               "in vec4 ex_Color;\n"
                                               "out vec4 out_Color;\n"
                                               "void main(void) {\n"
                                               "  out_Color = ex_Color;\n"
                                               "}\n";

// Variant of the three-plane texture piece for chroma stored as pairs: Y comes from the red
// channel of sampler[0], Cb and Cr from red and green of sampler[1]. That takes two fetches per
// pixel in place of three. The conversion function, its uniforms and the signature of
// getMainTextureValue stay the same, so the main pieces and the uniform look-ups work with either
// variant. The array is still declared with three elements, though the new statement does not read
// sampler[2].
const char* yCbCrInterleavedCubeSamplerSource() {
    // Derived on the first call and kept until the program ends. C++ guarantees that concurrent
    // first calls run the initialiser once, and an exception in it, such as a failed allocation,
    // lets the next call try again. The base text is a pointer to a literal, set before any
    // dynamic initialisation, so even a static initialiser elsewhere may call this.
    static const std::string derived = [] {
        // Works on a copy, so the three-plane text stays usable beside the derived one.
        std::string text = yCbCrCubeSamplerSource;
        // The search key must equal the base text byte for byte, including the twenty blanks that
        // indent the second line and both line feeds. Whoever reformats that statement in
        // yCbCrCubeSamplerSource must make the same edit here.
        const std::string separate =
            "  return yCbCrToRgb(texture(sampler[0], texDir).r, texture(sampler[1], texDir).r,\n"
            "                    texture(sampler[2], texDir).r);\n";
        // The arguments keep the order Y, Cb, Cr. A texel pair of (0.4, 0.7) thus reaches
        // yCbCrToRgb as sampledCb 0.4 and sampledCr 0.7. The order matters because Cr feeds red
        // and green while Cb feeds green and blue, so swapping the channels would shift the
        // colours. The text ends in a line feed like the one it replaces, which keeps the closing
        // brace on its own line.
        const std::string pair = "  vec2 CbCr = texture(sampler[1], texDir).rg;\n"
                                 "  return yCbCrToRgb(texture(sampler[0], texDir).r, CbCr.r, CbCr.g);\n";
        const size_t at = text.find(separate);
        // The two statements differ in length, which replace allows for by moving the rest of the
        // text. Without a match the text stays as it was and no error is raised: the shader still
        // compiles, but reads Cb and Cr from the red channels of sampler[1] and sampler[2].
        if (at != std::string::npos) text.replace(at, separate.size(), pair);
        return text;
    }();
    // Owned by the static string, so callers must not free it. Later calls return the same
    // pointer, and buildProgram copies the characters into its own string.
    return derived.c_str();
}

// Variant of the fragment header in which applyOverlays hands its colour straight back. The
// function keeps its name and signature, so main pieces that call it need no change. The result is
// the one the full blend gives for an overlay alpha of 0, where each channel becomes 0 * overlay +
// 1 * clr, but without fetching a texel. The overlay uniforms stay declared; those left unused may
// be dropped by the linker and then get the location -1. flipView is still read by the vertex
// shader.
const char* fragmentHeaderWithoutOverlaySource() {
    // Held like the derived texture piece above: made once, then shared by later calls.
    static const std::string derived = [] {
        std::string text = fragmentHeaderSource;
        // Serves twice, as the key that finds the function and as the first part of its
        // replacement. It must match the header's text exactly, up to the line feed after the
        // brace.
        const std::string begin = "vec4 applyOverlays(in vec4 clr) {\n";
        // The return statement together with the closing brace marks where the function stops. The
        // other functions of the header return something else before their closing brace, so this
        // key cannot match one of them.
        const std::string end = "  return clr;\n}\n";
        const size_t from = text.find(begin);
        // The search for the end starts at the function's own beginning, so nothing before it can
        // match. If the beginning was not found, its npos is passed on, and the single test below
        // covers both failed searches.
        const size_t to = from == std::string::npos ? from : text.find(end, from);
        // The length runs from the signature past the closing brace. With from at 100, to at 600
        // and the 16 characters of end, 600 + 16 - 100 = 516 characters go, and the 50 of begin +
        // end take their place. The version line ahead of the function and the letterboxing colour
        // and triangle helpers behind it are untouched. If either key is missing, the full header
        // comes back and overlays are still blended.
        if (to != std::string::npos) text.replace(from, to + end.size() - from, begin + end);
        return text;
    }();
    // Can be passed as the header argument of the longer buildProgram overload, since it still
    // starts with the version line that GLSL requires first.
    return derived.c_str();
}

} // namespace zelvo::pamrix
