// Compiling, linking and inspecting the GLSL programs of the views.
#pragma once

#include "platform/gl.h"

#include <string>

namespace zelvo::pamrix {

// One linked view program: its GL objects and the locations of its inputs.
// All zero until built; a location of -1 (input not active) is kept as is.
struct ShaderProgram {
    GLuint _vertexShader = 0;
    GLuint _fragmentShader = 0;
    GLuint _shaderProgram = 0;
    GLint _vertexLoc = 0;            // attribute viewPt
    GLint _viewTransformLoc = 0;     // uniform viewTransform
    GLint _flipViewLoc = 0;          // uniform flipView
    GLint _windowSizeLoc = 0;        // uniform windowSize
    GLint _samplerLoc = 0;           // uniform sampler (base name of an array)
    GLint _letterboxingColorLoc = 0; // uniform letterboxingColor
    GLint _overlayLoc = 0;           // uniform overlayTexture
};

// Builds a view program from the common vertex shader and the fragment text
// fragmentHeaderSource + texturePiece + mainSource, then looks up its inputs
// and detaches the shaders (which stay alive until deleteProgram).
// A GL error raises OpenGlException; a compile or link failure with a
// driver log raises std::runtime_error("<label>: <log>"). The build stops at
// the first failure and leaves the objects created so far recorded in prog.
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource);
// The same with another first piece of the fragment text (a derived variant
// of fragmentHeaderSource).
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource, const char* header);

// Queries pname (e.g. GL_COMPILE_STATUS) of a shader; a zero status with a
// non-empty info log raises std::runtime_error(label + ": " + log).
void checkShaderStatus(GLuint target, GLenum pname, const char* label);

// The same for a program (e.g. GL_LINK_STATUS).
void checkProgramStatus(GLuint target, GLenum pname, const char* label);

// Deletes both shaders and the program and resets prog to all zero.
// Unchecked: used on destruction paths.
void deleteProgram(ShaderProgram& prog) noexcept;

} // namespace zelvo::pamrix
