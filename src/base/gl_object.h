// Owners of GL object names. Each holder deletes the names it holds when it
// is destroyed or reset, so that an object which throws halfway through
// making its GL objects leaves none behind. Deleting needs the GL context the
// names were made in to be current, as every use of them does.
#pragma once

#include "base/gl_check.h"
#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelvo::pamrix {

// How each kind of name is deleted (name 0 is ignored by GL). Unchecked:
// deleting runs on destruction paths and must not throw.
struct GlTextureKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept { PAMRIX_GL_UNCHECKED(glDeleteTextures(n, names)); }
};
struct GlBufferKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept { PAMRIX_GL_UNCHECKED(glDeleteBuffers(n, names)); }
};
struct GlFramebufferKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept {
        PAMRIX_GL_UNCHECKED(glDeleteFramebuffers(n, names));
    }
};
struct GlRenderbufferKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept {
        PAMRIX_GL_UNCHECKED(glDeleteRenderbuffers(n, names));
    }
};
struct GlVertexArrayKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept {
        PAMRIX_GL_UNCHECKED(glDeleteVertexArrays(n, names));
    }
};
struct GlShaderKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept {
        for (GLsizei i = 0; i < n; ++i)
            if (names[i] != 0) PAMRIX_GL_UNCHECKED(glDeleteShader(names[i]));
    }
};
struct GlProgramKind {
    static void destroy(GLsizei n, const GLuint* names) noexcept {
        for (GLsizei i = 0; i < n; ++i)
            if (names[i] != 0) PAMRIX_GL_UNCHECKED(glDeleteProgram(names[i]));
    }
};

// A fixed number of names of one kind, filled by the glGen* or glCreate*
// call of the owner (through data(), operator[] or put()).
template <class Kind, std::size_t N>
class GlNames {
public:
    GlNames() = default;
    ~GlNames() { reset(); }
    GlNames(const GlNames&) = delete;
    GlNames& operator=(const GlNames&) = delete;
    GlNames(GlNames&& other) noexcept : _names(std::exchange(other._names, {})) {}
    GlNames& operator=(GlNames&& other) noexcept {
        if (this != &other) {
            reset();
            _names = std::exchange(other._names, {});
        }
        return *this;
    }

    GLuint& operator[](std::size_t i) { return _names[i]; }
    GLuint operator[](std::size_t i) const { return _names[i]; }
    GLuint* data() { return _names.data(); }
    const GLuint* data() const { return _names.data(); }
    static constexpr std::size_t size() { return N; }

    // Deletes the names held and sets them to 0.
    void reset() noexcept {
        for (GLuint name : _names) {
            if (name != 0) {
                Kind::destroy(GLsizei(N), _names.data());
                break;
            }
        }
        _names.fill(0);
    }

private:
    std::array<GLuint, N> _names{};
};

// One name; reads as the GLuint it holds.
template <class Kind>
class GlName {
public:
    GlName() = default;
    ~GlName() { reset(); }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    GlName(GlName&& other) noexcept : _name(std::exchange(other._name, 0u)) {}
    GlName& operator=(GlName&& other) noexcept {
        if (this != &other) {
            reset();
            _name = std::exchange(other._name, 0u);
        }
        return *this;
    }

    operator GLuint() const { return _name; }
    GLuint get() const { return _name; }
    // The slot for a glGen* call; whatever was held is deleted first.
    GLuint* put() {
        reset();
        return &_name;
    }
    // Takes ownership of a name made by a glCreate* call.
    void adopt(GLuint name) {
        reset();
        _name = name;
    }
    void reset() noexcept {
        if (_name != 0) Kind::destroy(1, &_name);
        _name = 0;
    }
    void swap(GlName& other) noexcept { std::swap(_name, other._name); }

private:
    GLuint _name = 0;
};

// A number of names fixed when they are made (the frame buffers of a stream).
template <class Kind>
class GlNameList {
public:
    GlNameList() = default;
    ~GlNameList() { reset(); }
    GlNameList(const GlNameList&) = delete;
    GlNameList& operator=(const GlNameList&) = delete;
    GlNameList(GlNameList&& other) noexcept : _names(std::move(other._names)) { other._names.clear(); }
    GlNameList& operator=(GlNameList&& other) noexcept {
        if (this != &other) {
            reset();
            _names = std::move(other._names);
            other._names.clear();
        }
        return *this;
    }

    // n zero names, to be filled through data(); whatever was held is
    // deleted first. The second argument reads as std::vector::assign's.
    void assign(std::size_t n, GLuint zero = 0) {
        reset();
        _names.assign(n, zero);
    }
    GLuint& operator[](std::size_t i) { return _names[i]; }
    GLuint operator[](std::size_t i) const { return _names[i]; }
    GLuint* data() { return _names.data(); }
    const GLuint* data() const { return _names.data(); }
    std::size_t size() const { return _names.size(); }
    bool empty() const { return _names.empty(); }

    void reset() noexcept {
        if (!_names.empty()) Kind::destroy(GLsizei(_names.size()), _names.data());
        _names.clear();
    }

private:
    std::vector<GLuint> _names;
};

using GlTexture = GlName<GlTextureKind>;
using GlBuffer = GlName<GlBufferKind>;
using GlFramebuffer = GlName<GlFramebufferKind>;
using GlRenderbuffer = GlName<GlRenderbufferKind>;
using GlVertexArray = GlName<GlVertexArrayKind>;
using GlShader = GlName<GlShaderKind>;
using GlProgram = GlName<GlProgramKind>;

} // namespace zelvo::pamrix
