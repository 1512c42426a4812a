#include "views/shader_program.h"

#include "interface/gl_check.h"
#include "views/shader_sources.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace zelvo::pamrix {

void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource) {
    buildProgram(prog, texturePiece, mainSource, fragmentHeaderSource);
}

void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource, const char* header) {
    PAMRIX_GL_TEXT(prog._vertexShader = glCreateShader(GL_VERTEX_SHADER), "Failed to create vertex shader");
    PAMRIX_GL_TEXT(prog._fragmentShader = glCreateShader(GL_FRAGMENT_SHADER), "Failed to create fragment shader");

    const char* pSrc = vertexShaderSource;
    PAMRIX_GL(glShaderSource(prog._vertexShader, 1, &pSrc, NULL));
    PAMRIX_GL(glCompileShader(prog._vertexShader));
    checkShaderStatus(prog._vertexShader, GL_COMPILE_STATUS, "Vertex Shader Compile Error");

    std::string fragmentSource = header;
    fragmentSource += texturePiece;
    fragmentSource += mainSource;
    pSrc = fragmentSource.c_str();
    PAMRIX_GL(glShaderSource(prog._fragmentShader, 1, &pSrc, NULL));
    PAMRIX_GL(glCompileShader(prog._fragmentShader));
    checkShaderStatus(prog._fragmentShader, GL_COMPILE_STATUS, "Fragment Shader Compile Error");

    PAMRIX_GL_UNCHECKED(prog._shaderProgram = glCreateProgram());
    PAMRIX_GL(glAttachShader(prog._shaderProgram, prog._vertexShader));
    PAMRIX_GL(glAttachShader(prog._shaderProgram, prog._fragmentShader));
    PAMRIX_GL(glLinkProgram(prog._shaderProgram));
    checkProgramStatus(prog._shaderProgram, GL_LINK_STATUS, "Program Link Error");

    // An input the linker dropped yields -1 without a GL error; only a GL
    // error (e.g. on a program that did not link) fails here.
    PAMRIX_GL_TEXT(prog._viewTransformLoc = glGetUniformLocation(prog._shaderProgram, "viewTransform"),
                   "Failed to get view transform location");
    PAMRIX_GL_TEXT(prog._flipViewLoc = glGetUniformLocation(prog._shaderProgram, "flipView"),
                   "Failed to get flipView location");
    PAMRIX_GL_TEXT(prog._windowSizeLoc = glGetUniformLocation(prog._shaderProgram, "windowSize"),
                   "Failed to get windowSize location");
    PAMRIX_GL_TEXT(prog._samplerLoc = glGetUniformLocation(prog._shaderProgram, "sampler"),
                   "Failed to get sampler cube location");
    PAMRIX_GL_TEXT(prog._overlayLoc = glGetUniformLocation(prog._shaderProgram, "overlayTexture"),
                   "Failed to get overlay texture location");
    PAMRIX_GL_TEXT(prog._vertexLoc = glGetAttribLocation(prog._shaderProgram, "viewPt"),
                   "Failed to get input vertex location");
    PAMRIX_GL_TEXT(prog._letterboxingColorLoc = glGetUniformLocation(prog._shaderProgram, "letterboxingColor"),
                   "Failed to get letterboxColor location");

    PAMRIX_GL_UNCHECKED(glDetachShader(prog._shaderProgram, prog._vertexShader));
    PAMRIX_GL_UNCHECKED(glDetachShader(prog._shaderProgram, prog._fragmentShader));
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
    std::vector<char> buf(static_cast<std::size_t>(infoLogLength) + 1, '\0');
    PAMRIX_GL(glGetShaderInfoLog(target, infoLogLength, NULL, &buf[0]));
    throw std::runtime_error(std::string(label) + ": " + &buf[0]);
}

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

void deleteProgram(ShaderProgram& prog) noexcept {
    PAMRIX_GL_UNCHECKED(glDeleteShader(prog._vertexShader));
    PAMRIX_GL_UNCHECKED(glDeleteShader(prog._fragmentShader));
    PAMRIX_GL_UNCHECKED(glDeleteProgram(prog._shaderProgram));
    prog = ShaderProgram{};
}

} // namespace zelvo::pamrix
