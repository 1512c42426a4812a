using System;
using System.Runtime.InteropServices;

namespace Pamrix
{
    /// <summary>
    /// An OpenGL context (compatibility profile) without any surface, from EGL on Mesa's surfaceless
    /// platform (Linux, no display and no GPU needed), made current on the creating thread. The
    /// library draws into its own framebuffer objects there, so <see cref="View.RenderToBuffer(byte[], int)"/>
    /// works. Windows clients use their own GL context instead.
    /// </summary>
    public sealed class HeadlessGL : IDisposable
    {
        private const string Egl = "libEGL.so.1";
        private const int EGL_NONE = 0x3038, EGL_RENDERABLE_TYPE = 0x3040, EGL_OPENGL_BIT = 0x0008;
        private const int EGL_SURFACE_TYPE = 0x3033, EGL_PBUFFER_BIT = 0x0001;
        private const uint EGL_OPENGL_API = 0x30A2, EGL_PLATFORM_SURFACELESS_MESA = 0x31DD;
        private const int EGL_CONTEXT_OPENGL_PROFILE_MASK = 0x30FD, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x0002;

        [DllImport(Egl)] private static extern IntPtr eglGetProcAddress([MarshalAs(UnmanagedType.LPStr)] string name);
        [DllImport(Egl)] private static extern int eglGetError();
        [DllImport(Egl)] private static extern uint eglInitialize(IntPtr display, out int major, out int minor);
        [DllImport(Egl)] private static extern uint eglBindAPI(uint api);
        [DllImport(Egl)] private static extern uint eglChooseConfig(IntPtr display, int[] attributes, out IntPtr config, int size, out int count);
        [DllImport(Egl)] private static extern IntPtr eglCreateContext(IntPtr display, IntPtr config, IntPtr share, int[] attributes);
        [DllImport(Egl)] private static extern uint eglDestroyContext(IntPtr display, IntPtr context);
        [DllImport(Egl)] private static extern uint eglMakeCurrent(IntPtr display, IntPtr draw, IntPtr read, IntPtr context);
        [DllImport(Egl)] private static extern IntPtr eglGetCurrentContext();

        private const string OpenGL = "libOpenGL.so.0";
        private const uint GL_VERSION = 0x1F02, GL_EXTENSIONS = 0x1F03, GL_TEXTURE_CUBE_MAP_SEAMLESS = 0x884F;
        [DllImport(OpenGL)] private static extern IntPtr glGetString(uint name);
        [DllImport(OpenGL)] private static extern void glEnable(uint capability);
        [DllImport(OpenGL)] private static extern uint glGetError();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate IntPtr GetPlatformDisplay(uint platform, IntPtr nativeDisplay, IntPtr attributes);

        private static readonly object Lock = new object();
        // One display for the process: terminating it would end every context on it.
        private static IntPtr _display;

        private IntPtr _context;

        /// <summary>Creates the context and makes it current on this thread.</summary>
        /// <exception cref="InvalidOperationException">An EGL call failed.</exception>
        /// <exception cref="DllNotFoundException">There is no libEGL.so.1.</exception>
        public HeadlessGL()
        {
            lock (Lock)
            {
                if (_display == IntPtr.Zero)
                {
                    var address = eglGetProcAddress("eglGetPlatformDisplayEXT");
                    if (address == IntPtr.Zero) Fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
                    var getDisplay = (GetPlatformDisplay)Marshal.GetDelegateForFunctionPointer(address, typeof(GetPlatformDisplay));
                    var display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, IntPtr.Zero, IntPtr.Zero);
                    if (display == IntPtr.Zero) Fail("eglGetPlatformDisplayEXT(surfaceless)");
                    int major, minor;
                    if (eglInitialize(display, out major, out minor) == 0) Fail("eglInitialize");
                    _display = display;
                }
            }
            if (eglBindAPI(EGL_OPENGL_API) == 0) Fail("eglBindAPI(EGL_OPENGL_API)");
            IntPtr config;
            int count;
            // Surfaceless configurations offer pbuffers, not windows.
            var configAttributes = new[] { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE };
            if (eglChooseConfig(_display, configAttributes, out config, 1, out count) == 0 || count < 1) Fail("eglChooseConfig");
            var contextAttributes = new[] { EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE };
            _context = eglCreateContext(_display, config, IntPtr.Zero, contextAttributes);
            if (_context == IntPtr.Zero) Fail("eglCreateContext");
            MakeCurrent();
        }

        /// <summary>Whether the context is current on the calling thread.</summary>
        public bool IsCurrent => _context != IntPtr.Zero && eglGetCurrentContext() == _context;

        /// <summary>Makes the context current on the calling thread (it must not be current on another one).</summary>
        /// <exception cref="ObjectDisposedException">The context was disposed.</exception>
        /// <exception cref="InvalidOperationException">eglMakeCurrent failed.</exception>
        public void MakeCurrent()
        {
            if (_context == IntPtr.Zero) throw new ObjectDisposedException(nameof(HeadlessGL));
            if (eglMakeCurrent(_display, IntPtr.Zero, IntPtr.Zero, _context) == 0) Fail("eglMakeCurrent");
        }

        /// <summary>Turns GL_TEXTURE_CUBE_MAP_SEAMLESS on in this context where GL has it (version 3.2 or
        /// later, or ARB_seamless_cube_map). The library leaves a caller's GL state alone, and GL's default
        /// clamps each cube face at its edge: a band shows where a magnified view crosses from one face to
        /// the next. The context must be current on this thread.</summary>
        /// <returns>Whether it is on.</returns>
        /// <exception cref="InvalidOperationException">The context is not current on this thread.</exception>
        public bool EnableSeamlessCubeMaps()
        {
            if (!IsCurrent) throw new InvalidOperationException("the GL context is not current on this thread");
            var version = (Marshal.PtrToStringAnsi(glGetString(GL_VERSION)) ?? "").Split(' ')[0].Split('.');
            int major, minor;
            var recent = version.Length >= 2 && int.TryParse(version[0], out major) && int.TryParse(version[1], out minor) &&
                         (major > 3 || (major == 3 && minor >= 2));
            var extensions = " " + (Marshal.PtrToStringAnsi(glGetString(GL_EXTENSIONS)) ?? "") + " ";
            if (!recent && !extensions.Contains(" GL_ARB_seamless_cube_map ")) return false;
            glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
            return glGetError() == 0;
        }

        /// <summary>Releases the context from this thread if it is current there, and destroys it (idempotent).</summary>
        public void Dispose()
        {
            if (_context == IntPtr.Zero) return;
            if (IsCurrent) eglMakeCurrent(_display, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero);
            eglDestroyContext(_display, _context);
            _context = IntPtr.Zero;
        }

        private static void Fail(string step)
        {
            throw new InvalidOperationException("EGL: " + step + " failed (error 0x" + eglGetError().ToString("x") + ")");
        }
    }
}
