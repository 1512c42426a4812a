/*
 * Converts a drawn RGBA picture to I420 on the GPU and reads it back into the caller's buffer. The
 * constructor builds the picture texture and its framebuffer, four smaller plane textures under a
 * second framebuffer, and the program that samples the first to fill the others. A frame runs
 * through beginDrawing(), setTile() ahead of each view, then endDrawing(), which makes one draw
 * and four reads. The later GL entry points come from a table filled on first use, and the context
 * that owns the objects must be current throughout, destruction included.
 */
#include "dewarp/yuv_pass.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <stdexcept>
#include <string>

namespace pamrix_dewarp {

namespace {

// The entry points beyond OpenGL 1.1, loaded once from the driver.
struct GlFunctions {
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLCREATESHADERPROC createShader;
    PFNGLDELETESHADERPROC deleteShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLDRAWBUFFERSPROC drawBuffers;
};

// EGL may return a non-null pointer even for a function the context does not support, so passing
// this check proves only that the name resolved.
template <typename T>
void load(T& function, const char* name) {
    function = reinterpret_cast<T>(eglGetProcAddress(name));
    if (function == nullptr) throw std::runtime_error(std::string("OpenGL has no ") + name);
}

// The static is filled on the first call. If a load throws, it stays uninitialised and the next
// call tries again.
const GlFunctions& gl() {
    static const GlFunctions functions = [] {
        GlFunctions f{};
        load(f.activeTexture, "glActiveTexture");
        load(f.genFramebuffers, "glGenFramebuffers");
        load(f.deleteFramebuffers, "glDeleteFramebuffers");
        load(f.bindFramebuffer, "glBindFramebuffer");
        load(f.framebufferTexture2D, "glFramebufferTexture2D");
        load(f.checkFramebufferStatus, "glCheckFramebufferStatus");
        load(f.createShader, "glCreateShader");
        load(f.deleteShader, "glDeleteShader");
        load(f.shaderSource, "glShaderSource");
        load(f.compileShader, "glCompileShader");
        load(f.getShaderiv, "glGetShaderiv");
        load(f.getShaderInfoLog, "glGetShaderInfoLog");
        load(f.createProgram, "glCreateProgram");
        load(f.deleteProgram, "glDeleteProgram");
        load(f.attachShader, "glAttachShader");
        load(f.linkProgram, "glLinkProgram");
        load(f.getProgramiv, "glGetProgramiv");
        load(f.getProgramInfoLog, "glGetProgramInfoLog");
        load(f.useProgram, "glUseProgram");
        load(f.getUniformLocation, "glGetUniformLocation");
        load(f.uniform1i, "glUniform1i");
        load(f.drawBuffers, "glDrawBuffers");
        return f;
    }();
    return functions;
}

// One triangle that covers the viewport, from the vertex index alone.
const char* const kVertexShader = R"(#version 130
void main() {
    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0);
}
)";

// Fragment (i, j) of the targets (a quarter of the picture's width, half its
// height) converts the 4 x 2 pixels from (4i, 2j) of the picture (counted
// from its top left; GL drew its rows bottom-up): the luma of the upper row
// into target 0 and of the lower into target 1 (four samples a texel), the
// two Cb samples into target 2 and the two Cr samples into target 3 (two a
// texel). Every sample is the exactly rounded value: integer arithmetic,
// each quotient estimated in floating point and corrected by its remainder.
const char* const kFragmentShader = R"(#version 130
uniform sampler2D picture;
uniform int height;

int quotient(int n, int d) {
    int q = int(float(n) / float(d));
    int r = n - q * d;
    return q + (r >= d ? 1 : 0) - (r < 0 ? 1 : 0);
}

ivec3 rgbAt(int x, int y) {
    return ivec3(texelFetch(picture, ivec2(x, height - 1 - y), 0).rgb * 255.0 + 0.5);
}

float luma(ivec3 p) {
    return float(quotient(438 * (299 * p.r + 587 * p.g + 114 * p.b) + 8415000, 510000));
}

float cb(ivec3 s) {
    return float(quotient(448 * (-299 * s.r - 587 * s.g + 886 * s.b) + 464512080, 3614880));
}

float cr(ivec3 s) {
    return float(quotient(448 * (701 * s.r - 587 * s.g - 114 * s.b) + 367520280, 2860080));
}

void main() {
    int x = 4 * int(gl_FragCoord.x);
    int y = 2 * int(gl_FragCoord.y);
    ivec3 a0 = rgbAt(x, y), a1 = rgbAt(x + 1, y), a2 = rgbAt(x + 2, y), a3 = rgbAt(x + 3, y);
    ivec3 b0 = rgbAt(x, y + 1), b1 = rgbAt(x + 1, y + 1), b2 = rgbAt(x + 2, y + 1), b3 = rgbAt(x + 3, y + 1);
    gl_FragData[0] = vec4(luma(a0), luma(a1), luma(a2), luma(a3)) / 255.0;
    gl_FragData[1] = vec4(luma(b0), luma(b1), luma(b2), luma(b3)) / 255.0;
    ivec3 s0 = a0 + a1 + b0 + b1, s1 = a2 + a3 + b2 + b3;
    gl_FragData[2] = vec4(cb(s0), cb(s1), 0.0, 0.0) / 255.0;
    gl_FragData[3] = vec4(cr(s0), cr(s1), 0.0, 0.0) / 255.0;
}
)";

// The caller owns the returned shader. On failure the log is fetched before the shader is deleted,
// and is cut to 1023 characters.
uint32_t compile(GLenum type, const char* source) {
    const GlFunctions& f = gl();
    const GLuint shader = f.createShader(type);
    f.shaderSource(shader, 1, &source, nullptr);
    f.compileShader(shader);
    GLint ok = 0;
    f.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        f.getShaderInfoLog(shader, sizeof log, nullptr, log);
        f.deleteShader(shader);
        throw std::runtime_error(std::string("the I420 conversion shader does not compile: ") + log);
    }
    return shader;
}

// A texture for a framebuffer's colour attachment.
uint32_t makeTexture(GLint format, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 defined, the texture would
    // be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format == GL_RG8 ? GL_RG : GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// A framebuffer of the textures as colour attachments 0, 1, ...
uint32_t makeFramebuffer(const uint32_t* textures, int count) {
    const GlFunctions& f = gl();
    GLuint fbo = 0;
    f.genFramebuffers(1, &fbo);
    f.bindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
    for (int k = 0; k < count; ++k) f.framebufferTexture2D(GL_FRAMEBUFFER, buffers[k], GL_TEXTURE_2D, textures[k], 0);
    // A new framebuffer draws to attachment 0 alone, so the four-target pass needs this. The
    // setting is stored in the framebuffer, so once is enough; count must not exceed 4.
    f.drawBuffers(count, buffers);
    const GLenum status = f.checkFramebufferStatus(GL_FRAMEBUFFER);
    f.bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        f.deleteFramebuffers(1, &fbo);
        throw std::runtime_error("the I420 conversion's framebuffer is incomplete (status " + std::to_string(status) +
                                 ")");
    }
    return fbo;
}

} // namespace

YuvPass::YuvPass(int width, int height) : _width(width), _height(height) {
    if (!fits(width, height)) throw std::runtime_error("the I420 conversion takes widths of 4n and even heights");
    // Fetched ahead of the try block: if loading throws, release() is not reached, which needs the
    // same table.
    const GlFunctions& f = gl();
    // A constructor that throws gets no destructor call, so the catch block frees whatever was
    // already made.
    try {
        _pictureTexture = makeTexture(GL_RGBA8, width, height);
        _pictureFbo = makeFramebuffer(&_pictureTexture, 1);
        const GLint formats[4] = {GL_RGBA8, GL_RGBA8, GL_RG8, GL_RG8};
        // For 1920 x 1080 each target is 480 x 540: an RGBA8 row carries 1920 luma bytes, an RG8
        // row 960 chroma bytes.
        for (int k = 0; k < 4; ++k) _planeTextures[k] = makeTexture(formats[k], width / 4, height / 2);
        _planesFbo = makeFramebuffer(_planeTextures, 4);
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
        GLuint fs = 0;
        // vs is a local that release() does not know of, so it has to be deleted here if the
        // second compile throws.
        try {
            fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
        } catch (...) {
            f.deleteShader(vs);
            throw;
        }
        _program = f.createProgram();
        f.attachShader(_program, vs);
        f.attachShader(_program, fs);
        f.linkProgram(_program);
        // Deleting an attached shader only marks it; GL frees it together with the program.
        f.deleteShader(vs);
        f.deleteShader(fs);
        GLint ok = 0;
        f.getProgramiv(_program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {0};
            f.getProgramInfoLog(_program, sizeof log, nullptr, log);
            throw std::runtime_error(std::string("the I420 conversion program does not link: ") + log);
        }
        f.useProgram(_program);
        // Uniform values stay with the program, so endDrawing() need not set them again; setting
        // them requires the program to be in use.
        f.uniform1i(f.getUniformLocation(_program, "picture"), 0);
        f.uniform1i(f.getUniformLocation(_program, "height"), height);
        f.useProgram(0);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            throw std::runtime_error("setting up the I420 conversion failed (GL error " + std::to_string(error) + ")");
    } catch (...) {
        release();
        throw;
    }
}

YuvPass::~YuvPass() { release(); }

// Copes with a half-built object by skipping names that are still 0, and zeroes them all so that a
// repeated call deletes nothing twice.
void YuvPass::release() {
    const GlFunctions& f = gl();
    if (_program != 0) f.deleteProgram(_program);
    if (_planesFbo != 0) f.deleteFramebuffers(1, &_planesFbo);
    if (_pictureFbo != 0) f.deleteFramebuffers(1, &_pictureFbo);
    for (uint32_t& texture : _planeTextures) {
        if (texture != 0) glDeleteTextures(1, &texture);
        texture = 0;
    }
    if (_pictureTexture != 0) glDeleteTextures(1, &_pictureTexture);
    _program = _planesFbo = _pictureFbo = _pictureTexture = 0;
}

// The scissor test confines clears to the current tile, since glClear ignores the viewport.
// Nothing is cleared here, so pixels outside the tiles keep their earlier content.
void YuvPass::beginDrawing() {
    gl().bindFramebuffer(GL_FRAMEBUFFER, _pictureFbo);
    glEnable(GL_SCISSOR_TEST);
}

void YuvPass::setTile(int x, int y, int width, int height) {
    // GL counts from the bottom: in a picture 1080 high, a tile at y = 0 with height 540 gets
    // bottom = 540.
    const int bottom = _height - y - height;
    glViewport(x, bottom, width, height);
    glScissor(x, bottom, width, height);
}

void YuvPass::endDrawing(uint8_t* i420) {
    const GlFunctions& f = gl();
    // The last tile's scissor would clip the conversion, and blending would mix samples with old
    // target content, as the fourth luma sample sits in alpha.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    f.bindFramebuffer(GL_FRAMEBUFFER, _planesFbo);
    const int w = _width / 4, h = _height / 2;
    glViewport(0, 0, w, h);
    f.useProgram(_program);
    f.activeTexture(GL_TEXTURE0);
    GLint previous = 0;
    // Queried after switching to unit 0, because the binding belongs to the active unit; it is put
    // back before the caller's unit is reselected.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, _pictureTexture);
    // No vertex data is read: indices 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), which enclose
    // the whole viewport.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    f.activeTexture(static_cast<GLenum>(activeUnit));
    f.useProgram(0);
    // The luma targets hold the even and the odd rows: each reads into
    // every other row of the plane.
    const size_t lumaBytes = static_cast<size_t>(_width) * static_cast<size_t>(_height);
    // The default alignment of 4 would pad some chroma rows: a width of 1924 gives rows of 962
    // bytes, padded to 964.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Counted in four-byte pixels: at width 1920, w is 480 and the row length 960 pixels, or 3840
    // bytes, so each target row advances two luma rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, 2 * w);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The shader already put the picture's top row into target row 0, so the rows arrive top first
    // without a flip.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, i420);
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, i420 + _width);
    // Back to tight rows, as the chroma planes are not interleaved.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT2);
    glReadPixels(0, 0, w, h, GL_RG, GL_UNSIGNED_BYTE, i420 + lumaBytes);
    glReadBuffer(GL_COLOR_ATTACHMENT3);
    // Each chroma plane takes a quarter of the luma bytes: at 1920 x 1080, Cb starts at 2073600
    // and Cr at 2592000, ending at 3110400.
    glReadPixels(0, 0, w, h, GL_RG, GL_UNSIGNED_BYTE, i420 + lumaBytes + lumaBytes / 4);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    f.bindFramebuffer(GL_FRAMEBUFFER, 0);
    // Checked after the framebuffer and program are unbound, so a throw leaves the same bindings
    // as success; the buffer's content is then not to be used.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw std::runtime_error("the I420 conversion failed (GL error " + std::to_string(error) + ")");
}

} // namespace pamrix_dewarp
