// Compiling, linking and inspecting the GLSL programs of the views and of
// the motion grid.
#pragma once

#include "base/gl_object.h"
#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <string>

namespace zelvo::pamrix {

// The uniforms of the view programs. Every view program looks up all of
// them: one its text does not declare, or one the linker dropped, has the
// location -1, which GL ignores when it is set.
enum class ViewUniform : size_t {
    ViewTransform,     // viewTransform
    FlipView,          // flipView
    WindowSize,        // windowSize
    Sampler,           // sampler (base name of an array)
    Overlay,           // overlayTexture
    LetterboxingColor, // letterboxingColor
    CoordTransform,    // coordTransform (panoramas)
    DataOffsetPan,     // dataOffsetPan (panoramas)
    DataOffsetTilt,    // dataOffsetTilt (panoramas)
    DataWidth,         // dataWidth (panoramas)
    DataHeight,        // dataHeight (panoramas)
    YCbCrOffset,       // yCbCrOffset (I420 texture pieces)
    LumaScale,         // lumaScale (I420 texture pieces)
    ChromaScale,       // chromaScale (I420 texture pieces)
    ViewportOrigin,    // viewportOrigin
    Count
};

// One linked view program: its GL objects (owned: deleted with the record),
// the location of its vertex input and the locations of its uniforms. All
// zero until built.
struct ShaderProgram {
    GlShader _vertexShader;
    GlShader _fragmentShader;
    GlProgram _shaderProgram;
    GLint _vertexLoc = 0; // attribute viewPt
    std::array<GLint, size_t(ViewUniform::Count)> _uniformLocs{};

    GLint location(ViewUniform uniform) const { return _uniformLocs[size_t(uniform)]; }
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
void buildShaderProgram(GlShader& vertexShader, GlShader& fragmentShader, GlProgram& program, const char* vertexSource,
                        const char* fragmentSource, const ProgramBuildTexts& texts);

// Builds a view program from the common vertex shader and the fragment text
// fragmentHeaderSource + texturePiece + mainSource, then looks up its inputs
// and detaches the shaders (which stay alive until the record is reset).
// Whatever prog held is deleted first. The build stops at the first
// failure and leaves the objects created so far recorded in prog.
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource);
// The same with another first piece of the fragment text (a derived variant
// of fragmentHeaderSource).
void buildProgram(ShaderProgram& prog, const char* texturePiece, const std::string& mainSource, const char* header);

// Builds the motion grid program into prog (deleting what it held).
void buildMotionProgram(MotionProgram& prog);

// Queries pname (e.g. GL_COMPILE_STATUS) of a shader; a zero status with a
// non-empty info log raises std::runtime_error(label + ": " + log).
void checkShaderStatus(GLuint target, GLenum pname, const char* label);

// The same for a program (e.g. GL_LINK_STATUS).
void checkProgramStatus(GLuint target, GLenum pname, const char* label);

// Deletes both shaders and the program and resets prog to all zero.
void deleteProgram(ShaderProgram& prog) noexcept;

} // namespace zelvo::pamrix
