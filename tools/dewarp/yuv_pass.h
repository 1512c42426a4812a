// The encoder's colour conversion on the GL side: the library draws an
// output picture's views into a framebuffer of the tool's own
// (zelvo_pamrix_gl_render_direct), and one pass of the tool's shader turns
// that picture into I420 that reads back in one piece, 1.5 bytes a pixel
// instead of 4 and with nothing left for the encoder thread to convert.
//
// The conversion is BT.601 video range from 8-bit R'G'B', exactly rounded
// (half up) from the rational coefficients Kr = 0.299, Kb = 0.114:
//   Y  = 16 + 219 (299 R + 587 G + 114 B) / (1000 x 255)
//   Cb = 128 + 224 (-299 R - 587 G + 886 B) / (1772 x 255)
//   Cr = 128 + 224 (701 R - 587 G - 114 B) / (1402 x 255)
// each chroma sample from the mean R'G'B' of its 2 x 2 pixels (centred
// siting), which is the encoding the output streams are tagged with.
//
//   YuvPass pass(1920, 1080);          // needs the GL context current
//   pass.beginDrawing();
//   pass.setTile(x, y, w, h);          // top-left origin, for each view
//   zelvo_pamrix_gl_render_direct(view);
//   pass.endDrawing(i420);             // width x height x 3 / 2 bytes
#pragma once

#include <cstdint>

namespace pamrix_dewarp {

class YuvPass {
public:
    // Whether a picture of this size can take the pass: four luma samples
    // go into one RGBA texel, so the width is a multiple of 4 and the
    // height even.
    static bool fits(int width, int height) { return width > 0 && height > 0 && width % 4 == 0 && height % 2 == 0; }

    // Makes the framebuffers and the program on the current GL context;
    // throws std::runtime_error naming the GL step that failed.
    YuvPass(int width, int height);
    ~YuvPass();
    YuvPass(const YuvPass&) = delete;
    YuvPass& operator=(const YuvPass&) = delete;

    // Binds the picture's framebuffer for the library's renders.
    void beginDrawing();
    // Viewport and scissor for a view at (x, y) from the picture's top left.
    void setTile(int x, int y, int width, int height);
    // Converts the picture and reads it back into i420 (Y, Cb, Cr planes,
    // tightly packed); leaves framebuffer 0 bound and no program in use.
    void endDrawing(uint8_t* i420);

    // The GL texture the views are drawn into (RGBA, rows bottom-up).
    uint32_t pictureTexture() const { return _pictureTexture; }

private:
    void release();

    int _width, _height;
    uint32_t _pictureTexture = 0, _pictureFbo = 0;
    uint32_t _planeTextures[4] = {0, 0, 0, 0}, _planesFbo = 0; // luma even and odd rows, Cb, Cr
    uint32_t _program = 0;
};

} // namespace pamrix_dewarp
