using System;
using System.IO;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Pamrix.Tests
{
    /// <summary>The one headless GL context of the test run, current on the test thread.</summary>
    [SetUpFixture]
    public class GL
    {
        private static HeadlessGL _gl;

        [DllImport("libOpenGL.so.0")] private static extern void glEnable(uint capability);
        [DllImport("libOpenGL.so.0")] private static extern uint glGetError();

        [SetUp]
        public void Open()
        {
            _gl = new HeadlessGL();
        }

        [TearDown]
        public void Close()
        {
            _gl.Dispose();
            _gl = null;
        }

        [DllImport("libOpenGL.so.0")] private static extern void glGenFramebuffers(int n, out uint framebuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glDeleteFramebuffers(int n, ref uint framebuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glBindFramebuffer(uint target, uint framebuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glGenRenderbuffers(int n, out uint renderbuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glDeleteRenderbuffers(int n, ref uint renderbuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glBindRenderbuffer(uint target, uint renderbuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glRenderbufferStorage(uint target, uint format, int width, int height);
        [DllImport("libOpenGL.so.0")] private static extern void glFramebufferRenderbuffer(uint target, uint attachment, uint renderbufferTarget, uint renderbuffer);
        [DllImport("libOpenGL.so.0")] private static extern void glDisable(uint capability);
        [DllImport("libOpenGL.so.0")] private static extern void glPixelStorei(uint name, int value);
        [DllImport("libOpenGL.so.0")] private static extern void glReadPixels(int x, int y, int width, int height, uint format, uint type, byte[] pixels);

        /// <summary>A framebuffer object with one RGBA8 colour renderbuffer, bound while it lives.</summary>
        public sealed class Framebuffer : IDisposable
        {
            private const uint GL_FRAMEBUFFER = 0x8D40, GL_RENDERBUFFER = 0x8D41, GL_RGBA8 = 0x8058, GL_COLOR_ATTACHMENT0 = 0x8CE0;
            private uint _framebuffer, _renderbuffer;
            private readonly int _width, _height;

            public Framebuffer(int width, int height)
            {
                _width = width;
                _height = height;
                glGenRenderbuffers(1, out _renderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, _renderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
                glGenFramebuffers(1, out _framebuffer);
                glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _renderbuffer);
                glDisable(0x0BD0); // GL_DITHER
                Assert.AreEqual(0u, glGetError(), "framebuffer set-up");
            }

            /// <summary>The pixels as BGRA rows, top row first.</summary>
            public byte[] ReadTopRowFirst()
            {
                const uint GL_BGRA = 0x80E1, GL_UNSIGNED_BYTE = 0x1401, GL_PACK_ROW_LENGTH = 0x0D02, GL_PACK_ALIGNMENT = 0x0D05;
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                var bottomUp = new byte[4 * _width * _height];
                glReadPixels(0, 0, _width, _height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp);
                Assert.AreEqual(0u, glGetError(), "read-back");
                var pixels = new byte[bottomUp.Length];
                for (int row = 0; row < _height; ++row)
                    Buffer.BlockCopy(bottomUp, 4 * _width * (_height - 1 - row), pixels, 4 * _width * row, 4 * _width);
                return pixels;
            }

            public void Dispose()
            {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, ref _framebuffer);
                glDeleteRenderbuffers(1, ref _renderbuffer);
            }
        }

        /// <summary>Makes the context current on the calling thread (NUnit may change threads between fixtures).</summary>
        public static void MakeCurrent()
        {
            if (!_gl.IsCurrent) _gl.MakeCurrent();
        }

        [DllImport("libOpenGL.so.0")] private static extern byte glIsEnabled(uint capability);

        /// <summary>Switches GL_TEXTURE_CUBE_MAP_SEAMLESS on or off in the test context.</summary>
        public static void SeamlessCubeMaps(bool on)
        {
            if (on) glEnable(0x884F);
            else glDisable(0x884F);
            Assert.AreEqual(on, SeamlessCubeMapsOn);
        }

        /// <summary>Whether GL_TEXTURE_CUBE_MAP_SEAMLESS is on in the current context.</summary>
        public static bool SeamlessCubeMapsOn => glIsEnabled(0x884F) != 0;

        /// <summary>Leaves GL_INVALID_ENUM pending, as a careless caller would.</summary>
        public static void LeaveErrorPending()
        {
            glEnable(0xFFFF);
        }

        /// <summary>Clears every pending GL error.</summary>
        public static void ClearErrors()
        {
            while (glGetError() != 0) { }
        }
    }

    /// <summary>The camera's stacked layout and frames to upload.</summary>
    public static class Camera
    {
        /// <summary>Three side sensors over the full width and the bottom sensor, on a 864 x 2680 mosaic.</summary>
        public const string Layout = "v1.0,4," +
                                     "1,0,0,1,0.21653,0,0.3284,1,0.6716," +
                                     "3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716," +
                                     "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716," +
                                     "6,0,0.66883,1,0.3223899,0,0,1,1";
        public const int Width = 864, Height = 2680;

        /// <summary>An I420 frame with structure in every plane, so that a wrong pixel shows.</summary>
        public static (byte[] Y, byte[] U, byte[] V) Frame(int width = Width, int height = Height, int seed = 0)
        {
            var y = new byte[width * height];
            var u = new byte[(width / 2) * (height / 2)];
            var v = new byte[u.Length];
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    y[row * width + column] = (byte)(column * 7 + row * 3 + seed + ((row / 40 + column / 40) % 2) * 90);
            for (int row = 0; row < height / 2; ++row)
                for (int column = 0; column < width / 2; ++column)
                {
                    u[row * (width / 2) + column] = (byte)(row * 5 + seed);
                    v[row * (width / 2) + column] = (byte)(column * 11 + 2 * seed);
                }
            return (y, u, v);
        }
    }

    /// <summary>The same work done with the C functions alone, as a C caller would.</summary>
    public static class RawC
    {
        public static void Ok(uint result, string what)
        {
            Assert.AreEqual((uint)Result.Success, result, what);
        }

        public static byte[] Utf8(string text)
        {
            var bytes = System.Text.Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        /// <summary>A picture rendered from one I420 frame with the C functions: a context of the given
        /// mipmapping, the stacked layout, a view of the kind and size turned to pan, tilt and zoom.</summary>
        public static byte[] Render((byte[] Y, byte[] U, byte[] V) frame, ViewKind kind, int width, int height,
                                    uint mipmapping, float? pan = null, float? tilt = null, float? zoom = null,
                                    (uint Matrix, bool FullRange)? encoding = null)
        {
            int context, stream, view;
            Ok(Native.zelvo_pamrix_gl_create_context(out context, mipmapping, (uint)SampleFormat.I420), "create context");
            try
            {
                if (encoding.HasValue)
                    Ok(Native.zelvo_pamrix_set_color_encoding(context, encoding.Value.Matrix, encoding.Value.FullRange), "colour encoding");
                Ok(Native.zelvo_pamrix_gl_create_video_stream(context, out stream, Utf8(Camera.Layout), (UIntPtr)Camera.Width,
                                                              (UIntPtr)Camera.Height, (UIntPtr)1), "create stream");
                IntPtr y, u, v;
                Ok(Native.zelvo_pamrix_gl_get_frame_buffer(stream, out y, out u, out v), "frame buffer");
                Marshal.Copy(frame.Y, 0, y, frame.Y.Length);
                Marshal.Copy(frame.U, 0, u, frame.U.Length);
                Marshal.Copy(frame.V, 0, v, frame.V.Length);
                Ok(Native.zelvo_pamrix_gl_release_frame_buffer(stream, y, true), "release");
                Ok(Native.zelvo_pamrix_gl_create_view_generator(context, (uint)kind, out view), "create view");
                Ok(Native.zelvo_pamrix_gl_resize_view(view, width, height), "resize");
                if (pan.HasValue) Ok(Native.zelvo_pamrix_set_view_angle(view, pan.Value, tilt.Value), "angle");
                if (zoom.HasValue) Ok(Native.zelvo_pamrix_set_zoom(view, zoom.Value), "zoom");
                var pixels = new byte[4 * width * height];
                var pinned = GCHandle.Alloc(pixels, GCHandleType.Pinned);
                try
                {
                    Ok(Native.zelvo_pamrix_gl_render_to_buffer(view, pinned.AddrOfPinnedObject(), width), "render");
                }
                finally
                {
                    pinned.Free();
                }
                return pixels;
            }
            finally
            {
                Native.zelvo_pamrix_gl_delete_context(context);
            }
        }
    }

    /// <summary>Paths of the source tree and the build, given by the build.</summary>
    public static class Paths
    {
        public static string Header => Path.Combine(TestPaths.SourceRoot, "include", "pamrix", "pamrix.h");
    }
}
