"""A headless OpenGL context: EGL on Mesa's surfaceless platform, which needs
no X server and no GPU (Mesa's llvmpipe renders on the CPU)."""
import ctypes
import re
import threading

_EGL_NONE = 0x3038
_EGL_RENDERABLE_TYPE = 0x3040
_EGL_OPENGL_BIT = 0x0008
_EGL_SURFACE_TYPE = 0x3033
_EGL_PBUFFER_BIT = 0x0001
_EGL_OPENGL_API = 0x30A2
_EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
_EGL_CONTEXT_OPENGL_PROFILE_MASK = 0x30FD
_EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x0002
_GL_VENDOR, _GL_RENDERER, _GL_VERSION, _GL_EXTENSIONS = 0x1F00, 0x1F01, 0x1F02, 0x1F03
_GL_TEXTURE_CUBE_MAP_SEAMLESS = 0x884F

_lock = threading.Lock()
_egl = None
_gl = None
_display = None
_display_users = 0


def _attributes(*pairs):
    values = [v for pair in pairs for v in pair] + [_EGL_NONE]
    return (ctypes.c_int32 * len(values))(*values)


def _load():
    global _egl, _gl
    if _egl is None:
        egl = ctypes.CDLL("libEGL.so.1")
        vp, i32, u32 = ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32
        for name, restype, argtypes in (
            ("eglGetProcAddress", vp, [ctypes.c_char_p]),
            ("eglGetError", i32, []),
            ("eglInitialize", u32, [vp, ctypes.POINTER(i32), ctypes.POINTER(i32)]),
            ("eglTerminate", u32, [vp]),
            ("eglBindAPI", u32, [u32]),
            ("eglChooseConfig", u32, [vp, ctypes.POINTER(i32), ctypes.POINTER(vp), i32, ctypes.POINTER(i32)]),
            ("eglCreateContext", vp, [vp, vp, vp, ctypes.POINTER(i32)]),
            ("eglDestroyContext", u32, [vp, vp]),
            ("eglMakeCurrent", u32, [vp, vp, vp, vp]),
            ("eglGetCurrentContext", vp, []),
        ):
            function = getattr(egl, name)
            function.restype, function.argtypes = restype, argtypes
        gl = ctypes.CDLL("libOpenGL.so.0")
        gl.glGetString.restype, gl.glGetString.argtypes = ctypes.c_char_p, [ctypes.c_uint32]
        gl.glEnable.restype, gl.glEnable.argtypes = None, [ctypes.c_uint32]
        gl.glGetError.restype, gl.glGetError.argtypes = ctypes.c_uint32, []
        _egl, _gl = egl, gl
    return _egl


class GLError(RuntimeError):
    """An EGL call failed."""


def _fail(step):
    raise GLError(f"EGL: {step} failed (error {_egl.eglGetError():#x})")


class HeadlessGL:
    """An OpenGL context (compatibility profile) without any surface, made
    current on the calling thread when created. The library draws only into
    its own framebuffer objects there, so zelvo_pamrix_gl_render_to_buffer
    works and gl_render_direct needs a framebuffer the caller binds.

        with pamrix.HeadlessGL() as gl:
            context = pamrix.gl_create_context()
    """

    def __init__(self):
        global _display, _display_users
        with _lock:
            egl = _load()
            if _display is None:
                address = egl.eglGetProcAddress(b"eglGetPlatformDisplayEXT")
                if not address:
                    _fail("eglGetProcAddress(eglGetPlatformDisplayEXT)")
                get_platform_display = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p,
                                                        ctypes.POINTER(ctypes.c_int32))(address)
                display = get_platform_display(_EGL_PLATFORM_SURFACELESS_MESA, None, None)
                if not display:
                    _fail("eglGetPlatformDisplayEXT(surfaceless)")
                major, minor = ctypes.c_int32(), ctypes.c_int32()
                if not egl.eglInitialize(display, ctypes.byref(major), ctypes.byref(minor)):
                    _fail("eglInitialize")
                _display = display
            # One display for every context: terminating it would end them all.
            _display_users += 1
        self._display = _display
        self._context = None
        try:
            if not egl.eglBindAPI(_EGL_OPENGL_API):
                _fail("eglBindAPI(EGL_OPENGL_API)")
            config, count = ctypes.c_void_p(), ctypes.c_int32()
            # Surfaceless configurations offer pbuffers, not windows.
            config_attributes = _attributes((_EGL_RENDERABLE_TYPE, _EGL_OPENGL_BIT),
                                            (_EGL_SURFACE_TYPE, _EGL_PBUFFER_BIT))
            if not egl.eglChooseConfig(self._display, config_attributes, ctypes.byref(config), 1,
                                       ctypes.byref(count)) or count.value < 1:
                _fail("eglChooseConfig")
            context_attributes = _attributes((_EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                              _EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT))
            context = egl.eglCreateContext(self._display, config, None, context_attributes)
            if not context:
                _fail("eglCreateContext")
            self._context = context
            self.make_current()
        except BaseException:
            self.close()
            raise

    def make_current(self):
        """Makes the context current on the calling thread."""
        if self._context is None:
            raise GLError("the GL context is closed")
        if not _egl.eglMakeCurrent(self._display, None, None, self._context):
            _fail("eglMakeCurrent")

    @property
    def is_current(self):
        return self._context is not None and _egl.eglGetCurrentContext() == self._context

    def _string(self, name):
        if not self.is_current:
            raise GLError("the GL context is not current on this thread")
        value = _gl.glGetString(name)
        return value.decode() if value else ""

    @property
    def renderer(self):
        return self._string(_GL_RENDERER)

    @property
    def version(self):
        return self._string(_GL_VERSION)

    def enable_seamless_cube_maps(self):
        """Turns GL_TEXTURE_CUBE_MAP_SEAMLESS on in this context where GL has
        it (version 3.2 or later, or ARB_seamless_cube_map), for whoever owns
        the context: the library leaves a caller's GL state alone, and GL's
        default clamps each cube face at its edge, a band where a magnified
        view crosses from one face to the next. Returns whether it is on."""
        match = re.match(r"(\d+)\.(\d+)", self.version)
        if not ((match and (int(match.group(1)), int(match.group(2))) >= (3, 2)) or
                "GL_ARB_seamless_cube_map" in self._string(_GL_EXTENSIONS).split()):
            return False
        _gl.glEnable(_GL_TEXTURE_CUBE_MAP_SEAMLESS)
        return _gl.glGetError() == 0

    def close(self):
        """Releases and destroys the context (idempotent)."""
        global _display, _display_users
        with _lock:
            if self._display is None:
                return
            if self._context is not None:
                if _egl.eglGetCurrentContext() == self._context:
                    _egl.eglMakeCurrent(self._display, None, None, None)
                _egl.eglDestroyContext(self._display, self._context)
                self._context = None
            self._display = None
            _display_users -= 1
            if _display_users == 0 and _display is not None:
                _egl.eglTerminate(_display)
                _display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
