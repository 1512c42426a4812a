/*
 * Turns GLSL text into linked programs and records where their inputs sit, for the view programs
 * and the motion grid alike. Both builders first reset the caller's record, then pass its holders
 * and a table of failure texts through one shared compile and link sequence, and last query
 * locations and detach the shaders. Failures leave as exceptions from the step that met them, so
 * later steps can rely on the earlier ones. The GL calls act on the current context, which must be
 * the one that owns the record's objects.
 */
#include "views/shader_program.h"

#include "base/gl_check.h"
#include "views/shader_sources.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace zelvo::pamrix {

namespace {

// Filled by position, so the order must follow the fields of ProgramBuildTexts. They are all plain
// strings, so two swapped entries would still compile and merely report the wrong step.
const ProgramBuildTexts kViewProgramTexts = {
    "Failed to create vertex shader",
    "Failed to create fragment shader",
    "Failed call: glShaderSource(prog._vertexShader, 1, &pSrc, NULL)",
    "Failed call: glCompileShader(prog._vertexShader)",
    "Vertex Shader Compile Error",
    "Failed call: glShaderSource(prog._fragmentShader, 1, &pSrc, NULL)",
    "Failed call: glCompileShader(prog._fragmentShader)",
    "Fragment Shader Compile Error",
    "Failed call: glAttachShader(prog._shaderProgram, prog._vertexShader)",
    "Failed call: glAttachShader(prog._shaderProgram, prog._fragmentShader)",
    "Failed call: glLinkProgram(prog._shaderProgram)",
    "Program Link Error",
};

// The link label equals the one of the view programs, so only the log after it tells the two kinds
// of link failure apart.
const ProgramBuildTexts kMotionProgramTexts = {
    "Failed to create motion vertex shader",
    "Failed to create motion fragment shader",
    "Failed call: glShaderSource(_motionProgram._vertexShader, 1, &pSrc, NULL)",
    "Failed call: glCompileShader(_motionProgram._vertexShader)",
    "Motion Vertex Shader Compile Error",
    "Failed call: glShaderSource(_motionProgram._fragmentShader, 1, &pSrc, NULL)",
    "Failed call: glCompileShader(_motionProgram._fragmentShader)",
    "Motion Fragment Shader Compile Error",
    "Failed call: glAttachShader(_motionProgram._shaderProgram, _motionProgram._vertexShader)",
    "Failed call: glAttachShader(_motionProgram._shaderProgram, _motionProgram._fragmentShader)",
    "Failed call: glLinkProgram(_motionProgram._shaderProgram)",
    "Program Link Error",
};

// The name of each view uniform and the text of a failed look-up, in the
// order of ViewUniform.
struct UniformName {
    // Must match the spelling in the GLSL text, as the look-up goes by this string. For an array
    // such as sampler, GL returns the location of element 0.
    const char* name;
    // Message text only; its wording may differ from the uniform's name, as with letterboxingColor
    // and coordTransform.
    const char* failure;
};
// Entry i is stored in _uniformLocs[i] and read back through the enum, so FlipView, value 1, needs
// flipView at index 1. A new enumerator needs its entry at the same position; with too few entries
// the array still compiles and ends in null names.
const std::array<UniformName, size_t(ViewUniform::Count)> kViewUniforms = {{
    {"viewTransform", "Failed to get view transform location"},
    {"flipView", "Failed to get flipView location"},
    {"windowSize", "Failed to get windowSize location"},
    {"sampler", "Failed to get sampler cube location"},
    {"overlayTexture", "Failed to get overlay texture location"},
    {"letterboxingColor", "Failed to get letterboxColor location"},
    {"coordTransform", "Failed to get centerTransform location"},
    {"dataOffsetPan", "Failed to get dataOffsetPan location"},
    {"dataOffsetTilt", "Failed to get dataOffsetTilt location"},
    {"dataWidth", "Failed to get dataWidth location"},
    {"dataHeight", "Failed to get dataHeight location"},
    {"yCbCrOffset", "Failed to get yCbCrOffset location"},
    {"lumaScale", "Failed to get lumaScale location"},
    {"chromaScale", "Failed to get chromaScale location"},
    {"viewportOrigin", "Failed to get viewportOrigin location"},
}};

} // namespace

void buildShaderProgram(GlShader& vertexShader, GlShader& fragmentShader, GlProgram& program, const char* vertexSource,
                        const char* fragmentSource, const ProgramBuildTexts& texts) {
    PAMRIX_GL_TEXT(vertexShader.adopt(glCreateShader(GL_VERTEX_SHADER)), texts.createVertexShader);
    PAMRIX_GL_TEXT(fragmentShader.adopt(glCreateShader(GL_FRAGMENT_SHADER)), texts.createFragmentShader);

    // GL takes an array of string pointers, here an array of one. The NULL lengths mean the text
    // must end in a zero byte. GL copies the text during the call, so the caller's buffer may go
    // afterwards.
    const char* pSrc = vertexSource;
    PAMRIX_GL_TEXT(glShaderSource(vertexShader, 1, &pSrc, NULL), texts.vertexShaderSource);
    PAMRIX_GL_TEXT(glCompileShader(vertexShader), texts.compileVertexShader);
    // Bad GLSL raises no GL error, it only clears the compile status, hence this separate query.
    // It runs before the fragment text is handed over, so a vertex failure is reported first.
    checkShaderStatus(vertexShader, GL_COMPILE_STATUS, texts.vertexCompileLabel);

    pSrc = fragmentSource;
    PAMRIX_GL_TEXT(glShaderSource(fragmentShader, 1, &pSrc, NULL), texts.fragmentShaderSource);
    PAMRIX_GL_TEXT(glCompileShader(fragmentShader), texts.compileFragmentShader);
    checkShaderStatus(fragmentShader, GL_COMPILE_STATUS, texts.fragmentCompileLabel);

    // Not checked here: a failed creation gives the name 0, which the first attach below rejects
    // with a GL error.
    PAMRIX_GL_UNCHECKED(program.adopt(glCreateProgram()));
    PAMRIX_GL_TEXT(glAttachShader(program, vertexShader), texts.attachVertexShader);
    PAMRIX_GL_TEXT(glAttachShader(program, fragmentShader), texts.attachFragmentShader);
    PAMRIX_GL_TEXT(glLinkProgram(program), texts.linkProgram);
    checkProgramStatus(program, GL_LINK_STATUS, texts.linkLabel);
}

void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource) {
    buildProgram(prog, texturePiece, mainSource, fragmentHeaderSource);
}

void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource, const char* header) {
    // Clears old locations too, so a build that stops halfway cannot leave those of the previous
    // program behind.
    prog = ShaderProgram{};
    // The order of the pieces matters: the header starts with the version line and defines clamp
    // and applyOverlays, the texture piece defines getMainTextureValue, and the main piece calls
    // them. GLSL needs a function declared before its use.
    std::string fragmentSource = header;
    fragmentSource += texturePiece;
    fragmentSource += mainSource;
    buildShaderProgram(prog._vertexShader, prog._fragmentShader, prog._shaderProgram, vertexShaderSource,
                       fragmentSource.c_str(), kViewProgramTexts);

    // An input the linker dropped yields -1 without a GL error; only a GL
    // error (e.g. on a program that did not link) fails here.
    for (size_t i = 0; i < kViewUniforms.size(); ++i)
        PAMRIX_GL_TEXT(prog._uniformLocs[i] = glGetUniformLocation(prog._shaderProgram, kViewUniforms[i].name),
                       kViewUniforms[i].failure);
    PAMRIX_GL_TEXT(prog._vertexLoc = glGetAttribLocation(prog._shaderProgram, "viewPt"),
                   "Failed to get input vertex location");

    // The linked program keeps its executable without the shaders. Once detached, a shader is
    // freed when its holder deletes it, not when the program goes.
    PAMRIX_GL_UNCHECKED(glDetachShader(prog._shaderProgram, prog._vertexShader));
    PAMRIX_GL_UNCHECKED(glDetachShader(prog._shaderProgram, prog._fragmentShader));
}

void buildMotionProgram(MotionProgram& prog) {
    prog = MotionProgram{};
    buildShaderProgram(prog._vertexShader, prog._fragmentShader, prog._shaderProgram, motionVertexShaderSource,
                       motionFragmentShaderSource, kMotionProgramTexts);
    // A reference, so the location found below lands in the caller's record.
    MotionProgram& _motionProgram = prog;
    GLboolean isProgram = GL_FALSE;
    PAMRIX_GL(isProgram = glIsProgram(_motionProgram._shaderProgram));
    static_cast<void>(isProgram);
    PAMRIX_GL_TEXT(_motionProgram._flipViewLoc = glGetUniformLocation(_motionProgram._shaderProgram, "flipView"),
                   "Failed to get flipView location");
    PAMRIX_GL_UNCHECKED(glDetachShader(_motionProgram._shaderProgram, _motionProgram._vertexShader));
    PAMRIX_GL_UNCHECKED(glDetachShader(_motionProgram._shaderProgram, _motionProgram._fragmentShader));
}

void checkShaderStatus(GLuint target, GLenum pname, const char* label) {
    GLint result = 0;
    PAMRIX_GL(glGetShaderiv(target, pname, &result));
    if (result != 0) return;
    GLint infoLogLength = 0;
    PAMRIX_GL(glGetShaderiv(target, GL_INFO_LOG_LENGTH, &infoLogLength));
    // Without a log there is nothing to report here; a shader that did not
    // compile still fails the link that follows.
    if (infoLogLength < 1) return;
    // GL writes at most infoLogLength bytes, terminator included. The extra zero byte ends the
    // string in any case: for a length of 120 the buffer has 121 bytes and the last stays zero.
    std::vector<char> buf(static_cast<std::size_t>(infoLogLength) + 1, '\0');
    PAMRIX_GL(glGetShaderInfoLog(target, infoLogLength, NULL, &buf[0]));
    throw std::runtime_error(std::string(label) + ": " + &buf[0]);
}

// Programs need their own query functions, as GL does not accept a program name in the shader
// ones.
void checkProgramStatus(GLuint target, GLenum pname, const char* label) {
    GLint result = 0;
    PAMRIX_GL(glGetProgramiv(target, pname, &result));
    if (result != 0) return;
    GLint infoLogLength = 0;
    PAMRIX_GL(glGetProgramiv(target, GL_INFO_LOG_LENGTH, &infoLogLength));
    // Without a log there is nothing to report here; the location look-ups
    // on a program that did not link raise a GL error instead.
    if (infoLogLength < 1) return;
    std::vector<char> buf(static_cast<std::size_t>(infoLogLength) + 1, '\0');
    PAMRIX_GL(glGetProgramInfoLog(target, infoLogLength, NULL, &buf[0]));
    throw std::runtime_error(std::string(label) + ": " + &buf[0]);
}

// Replaces objects and locations together, so no location of a deleted program remains in the
// record.
void deleteProgram(ShaderProgram& prog) noexcept { prog = ShaderProgram{}; }

} // namespace zelvo::pamrix
