// Compiling, linking and inspecting the GLSL programs of the views and of
// the motion grid.
#pragma once

#include "base/gl_object.h"
#include "platform/gl.h"

#include <string>

namespace zelvo::pamrix {

// One linked view program: its GL objects (owned: deleted with the record)
// and the locations of its inputs. All zero until built; a location of -1
// (input not active) is kept as is.
struct ShaderProgram {
    GlShader _vertexShader;
    GlShader _fragmentShader;
    GlProgram _shaderProgram;
    GLint _vertexLoc = 0;            // attribute viewPt
    GLint _viewTransformLoc = 0;     // uniform viewTransform
    GLint _flipViewLoc = 0;          // uniform flipView
    GLint _windowSizeLoc = 0;        // uniform windowSize
    GLint _samplerLoc = 0;           // uniform sampler (base name of an array)
    GLint _letterboxingColorLoc = 0; // uniform letterboxingColor
    GLint _overlayLoc = 0;           // uniform overlayTexture
};

// The motion grid program: its GL objects (owned) and its flipView location.
struct MotionProgram {
    GlShader _vertexShader;
    GlShader _fragmentShader;
    GlProgram _shaderProgram;
    GLint _flipViewLoc = 0;
};

// The failure texts of one kind of program build, naming the objects as the
// code that owns them does.
struct ProgramBuildTexts {
    const char* createVertexShader;
    const char* createFragmentShader;
    const char* vertexShaderSource;
    const char* compileVertexShader;
    const char* vertexCompileLabel;
    const char* fragmentShaderSource;
    const char* compileFragmentShader;
    const char* fragmentCompileLabel;
    const char* attachVertexShader;
    const char* attachFragmentShader;
    const char* linkProgram;
    const char* linkLabel;
};

// Compiles both shaders and links them into program; every object is
// recorded in its holder as soon as it exists, so a failure leaves nothing
// that the holders do not delete. A GL error raises OpenGlException; a
// compile or link failure with a driver log raises
// std::runtime_error("<label>: <log>").
void buildShaderProgram(GlShader& vertexShader, GlShader& fragmentShader, GlProgram& program,
                        const char* vertexSource, const char* fragmentSource, const ProgramBuildTexts& texts);

// Builds a view program from the common vertex shader and the fragment text
// fragmentHeaderSource + texturePiece + mainSource, then looks up its inputs
// and detaches the shaders (which stay alive until the record is reset).
// Whatever prog held before is deleted first. The build stops at the first
// failure and leaves the objects created so far recorded in prog.
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource);
// The same with another first piece of the fragment text (a derived variant
// of fragmentHeaderSource).
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource, const char* header);

// Builds the motion grid program into prog (deleting what it held before).
void buildMotionProgram(MotionProgram& prog);

// Queries pname (e.g. GL_COMPILE_STATUS) of a shader; a zero status with a
// non-empty info log raises std::runtime_error(label + ": " + log).
void checkShaderStatus(GLuint target, GLenum pname, const char* label);

// The same for a program (e.g. GL_LINK_STATUS).
void checkProgramStatus(GLuint target, GLenum pname, const char* label);

// Deletes both shaders and the program and resets prog to all zero.
void deleteProgram(ShaderProgram& prog) noexcept;

} // namespace zelvo::pamrix
