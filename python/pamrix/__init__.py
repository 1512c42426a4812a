"""Python binding of pamrix, the library that renders dewarped views of the
video of a multi-sensor panoramic camera with OpenGL.

The whole C API is here (pamrix.api, also importable from pamrix itself),
one function per C function without the zelvo_pamrix_ prefix, over the
shared library through ctypes; failures raise PamrixError with the result
code and the library's error text. HeadlessGL makes an OpenGL context
without a window (EGL, surfaceless), and Dewarper turns I420 frames into
pictures in a few lines.

The library is looked for in the file PAMRIX_LIBRARY names, else in build/
of the source tree, else on the system's library path (libpamrix.so.1).
"""
__version__ = "1.1.0"

from . import api, errors
from .api import *  # noqa: F401,F403 (the C API)
from .dewarper import Dewarper
from .egl import GLError, HeadlessGL
from .errors import RESULT_NAMES, PamrixError

__all__ = api.__all__ + ["Dewarper", "GLError", "HeadlessGL", "PamrixError", "RESULT_NAMES", "api", "errors"]
