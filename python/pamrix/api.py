"""The library's C functions, one Python function each, named without the
zelvo_pamrix_ prefix.

Output parameters become return values (a tuple when there are several). A
call that does not succeed raises PamrixError with the result code and the
library's error text. Arguments are checked before anything reaches the
library: a wrong type raises TypeError, a value outside the C type's range
(or an array of the wrong shape, dtype or memory layout) ValueError.

The binding remembers the contexts, streams and views it created, so that it
can name the context whose error text belongs to a failed call, size the
frames written into frame buffers, and refuse calls that would make the
library or the binding touch memory that is not theirs: a frame buffer is
borrowed only while the GL context of its stream is current and written only
while it is lent out. Deleting a context deletes the streams and views still
made on it, as the library does: the binding forgets them, their frame
buffers can no longer be written, and calls on their handles raise
PamrixError (UNKNOWN_HANDLE).
"""
import ctypes
import logging
import math
import threading

import numpy as np

from . import errors
from ._library import LOG_CALLBACK, PROTOTYPES, library
from .errors import PamrixError

STREAM_MIPMAPPED = 0
STREAM_NOT_MIPMAPPED = 1
STREAM_PROBE_MIPMAPS = 2
FORMAT_BGRA = 0
FORMAT_I420 = 1
VIEW_IMMERSIVE = 0
VIEW_MERCATOR = 1
VIEW_OPTIMIZED_270 = 2
LOG_ERROR = 0
LOG_WARNING = 1
LOG_INFO = 2
LOG_DEBUG = 3
COLOR_MATRIX_BT601 = 0
COLOR_MATRIX_BT709 = 1
COLOR_MATRIX_BT2020 = 2
COLOR_MATRIX_SMPTE240M = 3

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_UINT8 = (0, 255)
_SIZE = (0, 2 ** (8 * ctypes.sizeof(ctypes.c_size_t)) - 1)
_FLOAT_MAX = float(np.finfo(np.float32).max)

# --- what the binding knows about the library's objects ---------------------

_registry_lock = threading.Lock()
_contexts = {}  # context id -> _Context
_streams = {}  # stream id -> _Stream
_views = {}  # view id -> context id


class _Context:
    def __init__(self, sample_format, gl_context):
        self.sample_format = sample_format
        self.gl_context = gl_context  # the GL context current at creation


_gl_queries = None


def _current_gl_context():
    """Identifies the GL context current on this thread through the window
    system interfaces there are (EGL, GLX, WGL); None where none answers."""
    global _gl_queries
    if _gl_queries is None:
        queries = []
        for library_name, function_name in (("libEGL.so.1", "eglGetCurrentContext"),
                                            ("libGLX.so.0", "glXGetCurrentContext"),
                                            ("opengl32", "wglGetCurrentContext")):
            try:
                function = getattr(ctypes.CDLL(library_name), function_name)
            except (OSError, AttributeError):
                continue
            function.restype, function.argtypes = ctypes.c_void_p, []
            queries.append(function)
        _gl_queries = queries
    current = tuple(query() for query in _gl_queries)
    return current if any(current) else None


class _Stream:
    def __init__(self, context_id, width, height):
        self.context_id = context_id
        self.width = width
        self.height = height
        self.lent = {}  # plane0 address -> FrameBuffer


# --- argument checks ----------------------------------------------------------

def _integer(value, name, bounds):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = int(value)
    low, high = bounds
    if not low <= value <= high:
        raise ValueError(f"{name} must be between {low} and {high}, not {value}")
    return value


def _handle(value, name):
    return _integer(value, name, _INT32)


def _real(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value) or abs(value) > _FLOAT_MAX:
        raise ValueError(f"{name} must be a finite 32-bit float, not {value}")
    return value


def _flag(value, name):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return bool(value)


def _layout(value, name="layout_info"):
    if isinstance(value, str):
        value = value.encode("utf-8")
    elif not isinstance(value, bytes):
        raise TypeError(f"{name} must be a str or bytes, not {type(value).__name__}")
    if b"\0" in value:
        raise ValueError(f"{name} must not contain NUL characters")
    return value


def _array(value, name, dtypes=(np.uint8,), ndim=None, writeable=False):
    if not isinstance(value, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, not {type(value).__name__}")
    if value.dtype not in [np.dtype(d) for d in dtypes]:
        allowed = " or ".join(np.dtype(d).name for d in dtypes)
        raise TypeError(f"{name} must have dtype {allowed}, not {value.dtype}")
    if ndim is not None and value.ndim != ndim:
        raise ValueError(f"{name} must have {ndim} dimensions, not shape {value.shape}")
    if not value.flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous (numpy.ascontiguousarray makes a copy that is)")
    if writeable and not value.flags.writeable:
        raise ValueError(f"{name} must be writeable")
    return value


def _address(array):
    return ctypes.c_void_p(array.ctypes.data)


# --- calls ------------------------------------------------------------------

def _context_of(kind, handle):
    with _registry_lock:
        if kind == "context":
            return handle
        if kind == "stream":
            stream = _streams.get(handle)
            return stream.context_id if stream else None
        if kind == "view":
            return _views.get(handle)
    return None


def _error_text(context_id):
    """The error text kept for a context (-1: the failed context creation);
    "" when there is none. Reading it clears a context's text."""
    if context_id is None:
        return ""
    function = library().zelvo_pamrix_get_last_error_details
    length = ctypes.c_uint32(0)
    if function(context_id, None, 0, ctypes.byref(length)) != errors.BUFFER_TOO_SMALL:
        return ""
    buffer = ctypes.create_string_buffer(length.value + 1)
    if function(context_id, buffer, len(buffer), ctypes.byref(length)) != errors.SUCCESS:
        return ""
    return buffer.raw[: length.value].decode("utf-8", errors="replace")


def _call(name, *args, kind=None, handle=None):
    """Calls zelvo_pamrix_<name>; raises PamrixError unless it succeeds. kind
    and handle name the object the call concerns, whose context keeps the
    error text."""
    result = getattr(library(), "zelvo_pamrix_" + name)(*args)
    if result != errors.SUCCESS:
        text = ""
        if result != errors.UNKNOWN_HANDLE and kind is not None:
            text = _error_text(_context_of(kind, handle))
        raise PamrixError("zelvo_pamrix_" + name, result, text)


def _outputs(*types):
    values = [t() for t in types]
    return values, [ctypes.byref(v) for v in values]


def _get_one(name, handle, ctype, kind):
    """The one value of type ctype that export name writes for the handle of
    kind "view" or "context"."""
    handle = _handle(handle, kind + "_id")
    (value,), refs = _outputs(ctype)
    _call(name, handle, *refs, kind=kind, handle=handle)
    return value.value


# --- contexts -----------------------------------------------------------------

def gl_create_context(optimized_type=STREAM_PROBE_MIPMAPS, i420_format=FORMAT_I420):
    """Creates a library context for the GL context current on this thread;
    returns its handle. i420_format: FORMAT_I420 or FORMAT_BGRA."""
    optimized_type = _integer(optimized_type, "optimized_type", _UINT32)
    i420_format = _integer(i420_format, "i420_format", _UINT32)
    if i420_format not in (FORMAT_BGRA, FORMAT_I420):
        raise ValueError(f"i420_format must be FORMAT_I420 (1) or FORMAT_BGRA (0), not {i420_format}")
    (context_id,), refs = _outputs(ctypes.c_int32)
    _call("gl_create_context", refs[0], optimized_type, i420_format, kind="context", handle=-1)
    with _registry_lock:
        _contexts[context_id.value] = _Context(i420_format, _current_gl_context())
    return context_id.value


def _withdraw_frame_buffers(stream):
    """Marks the frame buffers a stream lent out as handed back; called with
    _registry_lock held."""
    for frame_buffer in stream.lent.values():
        frame_buffer._lent = False
    stream.lent.clear()


def gl_delete_context(context_id):
    """Deletes a context together with the streams and views still made on
    it (in the GL context current now, which must be the one they were made
    in). Their handles are unknown from then on, and the frame buffers their
    streams lent out can no longer be written."""
    context_id = _handle(context_id, "context_id")
    # The lent frame buffers are withdrawn before the library frees their
    # memory, so that no write of another thread can reach it.
    with _registry_lock:
        for stream in _streams.values():
            if stream.context_id == context_id:
                _withdraw_frame_buffers(stream)
    _call("gl_delete_context", context_id, kind="context", handle=context_id)
    with _registry_lock:
        _contexts.pop(context_id, None)
        for stream_id in [s for s, stream in _streams.items() if stream.context_id == context_id]:
            del _streams[stream_id]
        for view_id in [v for v, owner in _views.items() if owner == context_id]:
            del _views[view_id]


def get_last_error_details(context_id):
    """The text of the context's last failure (context_id -1: of the last
    failed context creation). Reading a context's text clears it."""
    context_id = _handle(context_id, "context_id")
    function = library().zelvo_pamrix_get_last_error_details
    length = ctypes.c_uint32(0)
    result = function(context_id, None, 0, ctypes.byref(length))
    if result == errors.BUFFER_TOO_SMALL:
        buffer = ctypes.create_string_buffer(length.value + 1)
        result = function(context_id, buffer, len(buffer), ctypes.byref(length))
        if result == errors.SUCCESS:
            return buffer.raw[: length.value].decode("utf-8", errors="replace")
    raise PamrixError("zelvo_pamrix_get_last_error_details", result)


def get_stream_optimized_type(context_id):
    return _get_one("get_stream_optimized_type", context_id, ctypes.c_uint32, "context")


def set_non_orvana_cam_mode_setting(context_id, non_orvana):
    context_id = _handle(context_id, "context_id")
    _call("set_non_orvana_cam_mode_setting", context_id, _flag(non_orvana, "non_orvana"),
          kind="context", handle=context_id)


def get_non_orvana_cam_mode_setting(context_id):
    return _get_one("get_non_orvana_cam_mode_setting", context_id, ctypes.c_bool, "context")


def get_mosaic_dim(context_id):
    """(width, height) of the context's mosaic."""
    context_id = _handle(context_id, "context_id")
    values, refs = _outputs(ctypes.c_uint64, ctypes.c_uint64)
    _call("get_mosaic_dim", context_id, *refs, kind="context", handle=context_id)
    return tuple(v.value for v in values)


def set_color_encoding(context_id, matrix, full_range):
    """Sets the YCbCr matrix (COLOR_MATRIX_...) and range of the context's I420 frames."""
    context_id = _handle(context_id, "context_id")
    matrix = _integer(matrix, "matrix", _UINT32)
    _call("set_color_encoding", context_id, matrix, _flag(full_range, "full_range"), kind="context",
          handle=context_id)


def get_color_encoding(context_id):
    """(matrix, full_range) of the context."""
    context_id = _handle(context_id, "context_id")
    values, refs = _outputs(ctypes.c_uint32, ctypes.c_bool)
    _call("get_color_encoding", context_id, *refs, kind="context", handle=context_id)
    return values[0].value, values[1].value


# --- video streams ----------------------------------------------------------------

def gl_create_video_stream(context_id, layout_info, width, height, num_frame_buffers):
    """Creates a video stream on a context; returns its handle."""
    context_id = _handle(context_id, "context_id")
    layout_info = _layout(layout_info)
    width = _integer(width, "width", _SIZE)
    height = _integer(height, "height", _SIZE)
    num_frame_buffers = _integer(num_frame_buffers, "num_frame_buffers", _SIZE)
    (stream_id,), refs = _outputs(ctypes.c_int32)
    _call("gl_create_video_stream", context_id, refs[0], layout_info, width, height, num_frame_buffers,
          kind="context", handle=context_id)
    with _registry_lock:
        _streams[stream_id.value] = _Stream(context_id, width, height)
    return stream_id.value


def gl_delete_video_stream(stream_id):
    """Deletes a stream; its frame buffers can no longer be written."""
    stream_id = _handle(stream_id, "stream_id")
    # As for a context: no more writes once the library may free the memory.
    with _registry_lock:
        stream = _streams.get(stream_id)
        if stream:
            _withdraw_frame_buffers(stream)
    _call("gl_delete_video_stream", stream_id, kind="stream", handle=stream_id)
    with _registry_lock:
        _streams.pop(stream_id, None)


def _resized(stream_id, width, height):
    with _registry_lock:
        stream = _streams.get(stream_id)
        if stream:
            stream.width, stream.height = width, height


def gl_update_stream_layout(stream_id, layout_info, width, height):
    stream_id = _handle(stream_id, "stream_id")
    layout_info = _layout(layout_info)
    width = _integer(width, "width", _SIZE)
    height = _integer(height, "height", _SIZE)
    _call("gl_update_stream_layout", stream_id, layout_info, width, height, kind="stream", handle=stream_id)
    _resized(stream_id, width, height)


def gl_update_layout_dest(stream_id, layout_info, facet_type, vertical, position, extent, width, height):
    stream_id = _handle(stream_id, "stream_id")
    layout_info = _layout(layout_info)
    facet_type = _integer(facet_type, "facet_type", _INT32)
    vertical = _flag(vertical, "vertical")
    position = _real(position, "position")
    extent = _real(extent, "extent")
    width = _integer(width, "width", _SIZE)
    height = _integer(height, "height", _SIZE)
    _call("gl_update_layout_dest", stream_id, layout_info, facet_type, vertical, position, extent, width, height,
          kind="stream", handle=stream_id)
    _resized(stream_id, width, height)


class FrameBuffer:
    """A frame buffer lent out by a stream (gl_get_frame_buffer): the
    addresses of its planes and the frame size it was lent for. write()
    copies a frame into it; gl_release_frame_buffer() hands it back."""

    def __init__(self, stream_id, planes, width, height, i420):
        self.stream_id = stream_id
        self.planes = planes  # addresses, as the library returned them
        self.width = width
        self.height = height
        self.i420 = i420
        if i420:
            chroma = (width // 2) * (height // 2)
            self.plane_sizes = (width * height, chroma, chroma)
        else:
            self.plane_sizes = (width * height * 4,)
        self._lent = True

    @property
    def lent(self):
        return self._lent

    def _frame_planes(self, frame):
        """The frame as one contiguous uint8 array per plane of this buffer."""
        width, height = self.width, self.height
        if self.i420 and isinstance(frame, (tuple, list)):
            if len(frame) != 3:
                raise ValueError(f"an I420 frame given as planes needs 3 (Y, Cb, Cr), not {len(frame)}")
            shapes = [(height, width), (height // 2, width // 2), (height // 2, width // 2)]
            planes = []
            for plane, shape, label in zip(frame, shapes, ("Y", "Cb", "Cr")):
                plane = _array(plane, f"the {label} plane")
                if plane.shape != shape:
                    raise ValueError(f"the {label} plane must have shape {shape}, not {plane.shape}")
                planes.append(plane.reshape(-1))
            return planes
        frame = _array(frame, "frame")
        total = sum(self.plane_sizes)
        if self.i420:
            shapes = [(total,)]
            if width % 2 == 0 and height % 2 == 0:
                shapes.append((height * 3 // 2, width))
            what = "planar I420"
        else:
            shapes = [(total,), (height, width, 4)]
            what = "BGRA"
        if frame.shape not in shapes:
            raise ValueError(f"a {width} x {height} {what} frame must have shape "
                             f"{' or '.join(map(str, shapes))}, not {frame.shape}")
        flat = frame.reshape(-1)
        planes, offset = [], 0
        for size in self.plane_sizes:
            planes.append(flat[offset:offset + size])
            offset += size
        return planes

    def write(self, frame):
        """Copies a frame into the buffer. I420: a uint8 array of
        width * height + 2 * (width // 2) * (height // 2) bytes, the same
        shaped (height * 3 // 2, width) for even sizes, or a tuple of the Y,
        Cb and Cr planes as 2-D arrays. BGRA: (height, width, 4) or flat."""
        planes = self._frame_planes(frame)
        with _registry_lock:
            stream = _streams.get(self.stream_id)
            if not self._lent or stream is None or stream.lent.get(self.planes[0]) is not self:
                raise ValueError("the frame buffer is no longer lent out (released, or its stream or context "
                                 "deleted)")
            if (stream.width, stream.height) != (self.width, self.height):
                raise ValueError("the stream's size changed since the buffer was lent out; release it and "
                                 "borrow another")
            for address, plane, size in zip(self.planes, planes, self.plane_sizes):
                if size:
                    if not address:
                        raise ValueError("the library lent out no memory for a plane of this buffer")
                    ctypes.memmove(address, plane.ctypes.data, size)


def gl_get_frame_buffer(stream_id):
    """Borrows the stream's next free frame buffer; returns a FrameBuffer.
    The GL context the stream's context was created in must be current: in
    another one the library would map whatever buffer has the same name
    there, of another size."""
    stream_id = _handle(stream_id, "stream_id")
    with _registry_lock:
        stream = _streams.get(stream_id)
        context = _contexts.get(stream.context_id) if stream else None
    if context is not None and context.gl_context is not None and _current_gl_context() != context.gl_context:
        raise RuntimeError(f"the GL context of library context {stream.context_id} is not current on this thread")
    values, refs = _outputs(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
    _call("gl_get_frame_buffer", stream_id, *refs, kind="stream", handle=stream_id)
    planes = tuple(v.value or 0 for v in values)
    with _registry_lock:
        stream = _streams.get(stream_id)
        if stream is None:
            # A stream the binding did not create (or one deleted since):
            # its frame size is unknown, so the buffer cannot be written;
            # hand it back.
            library().zelvo_pamrix_gl_release_frame_buffer(stream_id, values[0], False)
            raise ValueError(f"stream {stream_id} was not created through this binding")
        context = _contexts.get(stream.context_id)
        i420 = context is None or context.sample_format == FORMAT_I420
        frame_buffer = FrameBuffer(stream_id, planes, stream.width, stream.height, i420)
        if not i420:
            frame_buffer.planes = planes[:1]
        stream.lent[planes[0]] = frame_buffer
    return frame_buffer


def gl_release_frame_buffer(stream_id, frame, upload):
    """Hands a frame buffer back (a FrameBuffer, or its plane0 address);
    with upload, its frame goes into the context's textures."""
    stream_id = _handle(stream_id, "stream_id")
    if isinstance(frame, FrameBuffer):
        address = frame.planes[0]
    else:
        address = _integer(frame, "frame", (0, 2 ** (8 * ctypes.sizeof(ctypes.c_void_p)) - 1))
    upload = _flag(upload, "upload")
    with _registry_lock:
        # Once handed back (also by a failed call) the memory is the
        # library's again: no more writes.
        stream = _streams.get(stream_id)
        lent = stream.lent.pop(address, None) if stream else None
        if lent is not None:
            lent._lent = False
    _call("gl_release_frame_buffer", stream_id, ctypes.c_void_p(address), upload, kind="stream", handle=stream_id)


# --- view generators ----------------------------------------------------------------

def gl_create_view_generator(context_id, view_type):
    """Creates a view (VIEW_IMMERSIVE, VIEW_MERCATOR, VIEW_OPTIMIZED_270) on a
    context; returns its handle."""
    context_id = _handle(context_id, "context_id")
    view_type = _integer(view_type, "view_type", _UINT32)
    (view_id,), refs = _outputs(ctypes.c_int32)
    _call("gl_create_view_generator", context_id, view_type, refs[0], kind="context", handle=context_id)
    with _registry_lock:
        _views[view_id.value] = context_id
    return view_id.value


def gl_delete_view_generator(view_id):
    view_id = _handle(view_id, "view_id")
    _call("gl_delete_view_generator", view_id, kind="view", handle=view_id)
    with _registry_lock:
        _views.pop(view_id, None)


def gl_render_direct(view_id):
    """Draws the view into the framebuffer bound in the current GL context."""
    view_id = _handle(view_id, "view_id")
    _call("gl_render_direct", view_id, kind="view", handle=view_id)


def gl_render_to_buffer(view_id, output=None):
    """Renders the view into memory and returns the picture: an array of
    (view height, row stride, 4) uint8, BGRA, top row first. output, when
    given, is such an array (uint8, C-contiguous, writeable) whose second
    dimension is the row stride in pixels; by default a new
    (height, width, 4) array."""
    view_id = _handle(view_id, "view_id")
    if output is not None:
        output = _array(output, "output", ndim=3, writeable=True)
    width, height = get_view_size(view_id)
    if output is None:
        output = np.zeros((height, width, 4), np.uint8)
    else:
        if output.shape[0] != height or output.shape[2] != 4:
            raise ValueError(f"output for a {width} x {height} view must have shape ({height}, stride, 4), "
                             f"not {output.shape}")
        if output.shape[1] > _INT32[1]:
            raise ValueError("the row stride of output does not fit in an int32")
    # The library refuses a stride below the view width before writing; a
    # wider one fits the array.
    _call("gl_render_to_buffer", view_id, _address(output), output.shape[1], kind="view", handle=view_id)
    return output


def _view_pair(name, view_id, kind=ctypes.c_float):
    view_id = _handle(view_id, "view_id")
    values, refs = _outputs(kind, kind)
    _call(name, view_id, *refs, kind="view", handle=view_id)
    return tuple(v.value for v in values)


def set_view_angle(view_id, pan, tilt):
    """Points the view at (pan, tilt), in radians."""
    view_id = _handle(view_id, "view_id")
    _call("set_view_angle", view_id, _real(pan, "pan"), _real(tilt, "tilt"), kind="view", handle=view_id)


def set_view_pose(view_id, pan, tilt, zoom):
    """Points the view at (pan, tilt), in radians, and zooms it (0 widest
    allowed to 1 narrowest) in one call; the result does not depend on the
    view's previous pose."""
    view_id = _handle(view_id, "view_id")
    _call("set_view_pose", view_id, _real(pan, "pan"), _real(tilt, "tilt"), _real(zoom, "zoom"),
          kind="view", handle=view_id)


def get_view_angle(view_id):
    """(pan, tilt) in radians."""
    return _view_pair("get_view_angle", view_id)


def set_view_shift(view_id, shift_x, shift_y):
    view_id = _handle(view_id, "view_id")
    _call("set_view_shift", view_id, _real(shift_x, "shift_x"), _real(shift_y, "shift_y"),
          kind="view", handle=view_id)


def get_view_shift(view_id):
    return _view_pair("get_view_shift", view_id)


def _set_float(name, view_id, value, label):
    view_id = _handle(view_id, "view_id")
    _call(name, view_id, _real(value, label), kind="view", handle=view_id)


def set_zoom(view_id, zoom):
    _set_float("set_zoom", view_id, zoom, "zoom")


def set_zoom_2(view_id, zoom):
    _set_float("set_zoom_2", view_id, zoom, "zoom")


def get_minimum_zoom_2(view_id):
    return _get_one("get_minimum_zoom_2", view_id, ctypes.c_float, "view")


def get_zoom(view_id):
    return _get_one("get_zoom", view_id, ctypes.c_float, "view")


def get_zoom_2(view_id):
    return _get_one("get_zoom_2", view_id, ctypes.c_float, "view")


def gl_resize_view(view_id, width, height):
    view_id = _handle(view_id, "view_id")
    width = _integer(width, "width", _INT32)
    height = _integer(height, "height", _INT32)
    _call("gl_resize_view", view_id, width, height, kind="view", handle=view_id)


def get_view_size(view_id):
    """(width, height) in pixels."""
    return _view_pair("get_view_size", view_id, ctypes.c_int32)


def set_ptz_limit_options(view_id, limit_mode, raise_zoom_on_angle_change, lower_zoom_on_angle_change,
                          limit_angles_on_zoom_change):
    view_id = _handle(view_id, "view_id")
    _call("set_ptz_limit_options", view_id, _integer(limit_mode, "limit_mode", _UINT32),
          _flag(raise_zoom_on_angle_change, "raise_zoom_on_angle_change"),
          _flag(lower_zoom_on_angle_change, "lower_zoom_on_angle_change"),
          _flag(limit_angles_on_zoom_change, "limit_angles_on_zoom_change"), kind="view", handle=view_id)


def get_ptz_limit_options(view_id):
    """(limit_mode, raise_zoom_on_angle_change, lower_zoom_on_angle_change,
    limit_angles_on_zoom_change)."""
    view_id = _handle(view_id, "view_id")
    values, refs = _outputs(ctypes.c_uint32, ctypes.c_bool, ctypes.c_bool, ctypes.c_bool)
    _call("get_ptz_limit_options", view_id, *refs, kind="view", handle=view_id)
    return tuple(v.value for v in values)


def set_letterboxing_color(view_id, red, green, blue):
    view_id = _handle(view_id, "view_id")
    _call("set_letterboxing_color", view_id, _integer(red, "red", _UINT8), _integer(green, "green", _UINT8),
          _integer(blue, "blue", _UINT8), kind="view", handle=view_id)


def get_letterboxing_color(view_id):
    """(red, green, blue)."""
    view_id = _handle(view_id, "view_id")
    values, refs = _outputs(ctypes.c_uint8, ctypes.c_uint8, ctypes.c_uint8)
    _call("get_letterboxing_color", view_id, *refs, kind="view", handle=view_id)
    return tuple(v.value for v in values)


# --- data bounds and camera corrections ------------------------------------------------

def get_data_bounds(context_id):
    """(pan, tilt, angular_width, angular_height) of the data bounds' centre
    and extent, in radians."""
    context_id = _handle(context_id, "context_id")
    values, refs = _outputs(*[ctypes.c_float] * 4)
    _call("get_data_bounds", context_id, *refs, kind="context", handle=context_id)
    return tuple(v.value for v in values)


def get_data_bounds_2(context_id):
    """(pan_start, pan_end, tilt_start, tilt_end, origin_pan, origin_tilt), in
    radians."""
    context_id = _handle(context_id, "context_id")
    values, refs = _outputs(*[ctypes.c_float] * 6)
    _call("get_data_bounds_2", context_id, *refs, kind="context", handle=context_id)
    return tuple(v.value for v in values)


def _set_context_flag(name, context_id, value, label):
    context_id = _handle(context_id, "context_id")
    _call(name, context_id, _flag(value, label), kind="context", handle=context_id)


def enable_corridor_mode_correction(context_id, enable):
    _set_context_flag("enable_corridor_mode_correction", context_id, enable, "enable")


def get_corridor_mode(context_id):
    return _get_one("get_corridor_mode", context_id, ctypes.c_bool, "context")


def override_corridor_mode(context_id, corridor_mode):
    _set_context_flag("override_corridor_mode", context_id, corridor_mode, "corridor_mode")


def enable_camera_tilt_correction(context_id, enable):
    _set_context_flag("enable_camera_tilt_correction", context_id, enable, "enable")


def get_camera_tilt_angle(context_id):
    """The camera's tilt angle, in radians."""
    return _get_one("get_camera_tilt_angle", context_id, ctypes.c_float, "context")


def override_camera_tilt_angle(context_id, tilt_angle):
    """Replaces the tilt angle the layout reports (radians)."""
    context_id = _handle(context_id, "context_id")
    _call("override_camera_tilt_angle", context_id, _real(tilt_angle, "tilt_angle"),
          kind="context", handle=context_id)


# --- coordinate conversions ------------------------------------------------------------

def _convert(name, view_id, inputs, output_type, outputs_first=False):
    view_id = _handle(view_id, "view_id")
    values, refs = _outputs(output_type, output_type)
    args = (*refs, *inputs) if outputs_first else (*inputs, *refs)
    _call(name, view_id, *args, kind="view", handle=view_id)
    return tuple(v.value for v in values)


def gl_view_to_mosaic_pos(view_id, view_x, view_y):
    """(mosaic_x, mosaic_y) of a view pixel; -1 where there is none."""
    inputs = (_integer(view_x, "view_x", _INT32), _integer(view_y, "view_y", _INT32))
    return _convert("gl_view_to_mosaic_pos", view_id, inputs, ctypes.c_int32)


def gl_mosaic_pos_to_view(view_id, mosaic_x, mosaic_y):
    """(view_x, view_y) of a mosaic pixel."""
    inputs = (_integer(mosaic_x, "mosaic_x", _INT32), _integer(mosaic_y, "mosaic_y", _INT32))
    return _convert("gl_mosaic_pos_to_view", view_id, inputs, ctypes.c_int32, outputs_first=True)


def gl_spherical_to_mosaic_pos(view_id, pan, tilt):
    """(mosaic_x, mosaic_y) of the direction (pan, tilt), in radians; -1
    where there is none."""
    inputs = (_real(pan, "pan"), _real(tilt, "tilt"))
    return _convert("gl_spherical_to_mosaic_pos", view_id, inputs, ctypes.c_int32)


def gl_mosaic_pos_to_spherical(view_id, mosaic_x, mosaic_y):
    """(pan, tilt) of a mosaic pixel, in radians."""
    inputs = (_integer(mosaic_x, "mosaic_x", _INT32), _integer(mosaic_y, "mosaic_y", _INT32))
    return _convert("gl_mosaic_pos_to_spherical", view_id, inputs, ctypes.c_float, outputs_first=True)


def gl_get_mosaic_dimension(view_id):
    """(width, height) of the mosaic of the view's context."""
    return _view_pair("gl_get_mosaic_dimension", view_id, ctypes.c_uint64)


def get_view_angular_size(view_id):
    """(angular_width, angular_height) in radians."""
    return _view_pair("get_view_angular_size", view_id)


def spherical_to_view(view_id, pan, tilt):
    """(view_x, view_y) of the direction (pan, tilt), in radians."""
    inputs = (_real(pan, "pan"), _real(tilt, "tilt"))
    return _convert("spherical_to_view", view_id, inputs, ctypes.c_int32)


def view_to_spherical(view_id, view_x, view_y):
    """(pan, tilt) of a view pixel, in radians."""
    inputs = (_integer(view_x, "view_x", _INT32), _integer(view_y, "view_y", _INT32))
    return _convert("view_to_spherical", view_id, inputs, ctypes.c_float)


# --- overlay bitmap and motion grid ---------------------------------------------------

def gl_add_bitmap_to_overlay(view_id, x, y, bitmap):
    """Copies a BGRA bitmap, a (height, width, 4) uint8 array, into the
    view's overlay at view pixel (x, y)."""
    view_id = _handle(view_id, "view_id")
    x = _integer(x, "x", _UINT32)
    y = _integer(y, "y", _UINT32)
    bitmap = _array(bitmap, "bitmap", ndim=3)
    if bitmap.shape[2] != 4 or bitmap.shape[0] > _UINT32[1] or bitmap.shape[1] > _UINT32[1]:
        raise ValueError(f"bitmap must have shape (height, width, 4), not {bitmap.shape}")
    _call("gl_add_bitmap_to_overlay", view_id, x, y, bitmap.shape[1], bitmap.shape[0], _address(bitmap),
          kind="view", handle=view_id)


def gl_apply_motion_grid(view_id, motion, display):
    """Lays a grid over a panorama view: motion is a (rows, columns) array of
    uint8 or bool, nonzero flagging a cell."""
    view_id = _handle(view_id, "view_id")
    motion = _array(motion, "motion", dtypes=(np.uint8, np.bool_), ndim=2)
    if motion.shape[0] > _UINT32[1] or motion.shape[1] > _UINT32[1]:
        raise ValueError(f"motion has too many rows or columns: {motion.shape}")
    display = _flag(display, "display")
    _call("gl_apply_motion_grid", view_id, _address(motion), motion.shape[1], motion.shape[0], display,
          kind="view", handle=view_id)


def gl_display_motion_grid(view_id, display):
    view_id = _handle(view_id, "view_id")
    _call("gl_display_motion_grid", view_id, _flag(display, "display"), kind="view", handle=view_id)


def gl_load_camera_motion_block_array(view_id, array_size, block_height, block_width):
    """The camera's motion block array for the flagged cells: a uint8 array
    of the blocks written (at most array_size; empty when no cell is
    flagged)."""
    view_id = _handle(view_id, "view_id")
    array_size = _integer(array_size, "array_size", _SIZE)
    block_height = _integer(block_height, "block_height", _UINT32)
    block_width = _integer(block_width, "block_width", _UINT32)
    blocks = np.zeros(max(array_size, 1), np.uint8)
    written = ctypes.c_uint32(0)
    _call("gl_load_camera_motion_block_array", view_id, _address(blocks), array_size, block_height, block_width,
          ctypes.byref(written), kind="view", handle=view_id)
    return blocks[: min(written.value, array_size)].copy()


# --- directions and camera metadata -----------------------------------------------------

def map_spherical_coordinates(pan, tilt, rotation_pan, rotation_tilt):
    """(pan, tilt) of a direction given relative to the reference orientation
    (rotation_pan, rotation_tilt), in the fixed frame; all angles in radians."""
    inputs = [_real(v, n) for v, n in ((pan, "pan"), (tilt, "tilt"), (rotation_pan, "rotation_pan"),
                                       (rotation_tilt, "rotation_tilt"))]
    values, refs = _outputs(ctypes.c_float, ctypes.c_float)
    _call("map_spherical_coordinates", *inputs, *refs)
    return tuple(v.value for v in values)


def _extract_metadata(name, nal_unit):
    if isinstance(nal_unit, (bytes, bytearray, memoryview)):
        nal_unit = np.frombuffer(bytes(nal_unit), np.uint8)
    nal_unit = _array(nal_unit, "nal_unit", ndim=1)
    if nal_unit.size > _INT32[1]:
        raise ValueError("nal_unit is larger than 2 GiB")
    function = getattr(library(), "zelvo_pamrix_" + name)
    lengths = [ctypes.c_uint32(0), ctypes.c_uint32(0)]
    sizes = [0, 0]
    for _ in range(2):
        buffers = [np.zeros(max(size, 1), np.uint8) for size in sizes]
        result = function(_address(nal_unit), nal_unit.size, _address(buffers[0]), sizes[0],
                          ctypes.byref(lengths[0]), _address(buffers[1]), sizes[1], ctypes.byref(lengths[1]))
        if result == errors.SUCCESS:
            return tuple(buffer[: length.value].tobytes() for buffer, length in zip(buffers, lengths))
        if result != errors.BUFFER_TOO_SMALL:
            break
        sizes = [length.value + 1 for length in lengths]
    raise PamrixError("zelvo_pamrix_" + name, result)


def extract_metadata_from_H264(nal_unit):  # noqa: N802 (the C function's name)
    """(record 1491, record 1490) of one H.264 SEI NAL unit (bytes, bytearray
    or a 1-D uint8 array, without start code), as bytes; both empty for a
    packet of another kind."""
    return _extract_metadata("extract_metadata_from_H264", nal_unit)


def extract_metadata_from_H265(nal_unit):  # noqa: N802 (the C function's name)
    """(record 1491, record 1490) of one H.265 prefix or suffix SEI NAL unit,
    as extract_metadata_from_H264 gives them for H.264."""
    return _extract_metadata("extract_metadata_from_H265", nal_unit)


# --- the library itself ----------------------------------------------------------

def get_version():
    """(major, minor, patch) of the library that is loaded."""
    values, refs = _outputs(ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32)
    _call("get_version", *refs)
    return tuple(v.value for v in values)


_log_lock = threading.Lock()
_log_callback = None  # the installed LOG_CALLBACK, kept alive while installed


def set_log_callback(callback, level=LOG_INFO):
    """Installs callback(level, message) for the library's log messages of
    level (LOG_ERROR, LOG_WARNING, LOG_INFO or LOG_DEBUG) and the more severe
    ones; None removes it. The callback may run on any thread that calls the
    library; once this returns, the previous one is not called again."""
    global _log_callback
    level = _integer(level, "level", _UINT32)
    if callback is not None and not callable(callback):
        raise TypeError(f"callback must be callable or None, not {type(callback).__name__}")
    wrapped = None
    if callback is not None:
        def wrapped_callback(message_level, message, _user_data):
            callback(message_level, message.decode("utf-8", errors="replace"))
        wrapped = LOG_CALLBACK(wrapped_callback)
    with _log_lock:
        _call("set_log_callback", wrapped if wrapped is not None else LOG_CALLBACK(), None, level)
        _log_callback = wrapped


_LOGGING_LEVELS = {LOG_ERROR: logging.ERROR, LOG_WARNING: logging.WARNING, LOG_INFO: logging.INFO,
                   LOG_DEBUG: logging.DEBUG}


def log_to_logging(logger="pamrix", level=None):
    """Routes the library's log to a logger of the logging module (a Logger or
    a name) at the matching levels. level (LOG_*) is the least severe level
    delivered; by default the one the logger's effective level lets through."""
    if not isinstance(logger, logging.Logger):
        logger = logging.getLogger(logger)
    if level is None:
        effective = logger.getEffectiveLevel()
        level = max([LOG_ERROR] + [lib for lib, py in _LOGGING_LEVELS.items() if py >= effective])
    set_log_callback(lambda message_level, message: logger.log(_LOGGING_LEVELS.get(message_level, logging.DEBUG),
                                                               "%s", message), level)


# What `from pamrix.api import *` gives: the constants, FrameBuffer and one
# function per C function.
__all__ = sorted([name for name in globals() if name.isupper() and not name.startswith("_")]
                 + ["FrameBuffer", "log_to_logging"] + list(PROTOTYPES))
