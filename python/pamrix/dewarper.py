"""Dewarped pictures from I420 frames in a few lines."""
import math
import numbers
import threading

from . import api
from .egl import HeadlessGL

_VIEWS = {"immersive": api.VIEW_IMMERSIVE, "mercator": api.VIEW_MERCATOR, "270": api.VIEW_OPTIMIZED_270}
_MATRICES = {"bt601": api.COLOR_MATRIX_BT601, "bt709": api.COLOR_MATRIX_BT709, "bt2020": api.COLOR_MATRIX_BT2020,
             "smpte240m": api.COLOR_MATRIX_SMPTE240M}
_RANGES = {"limited": False, "full": True}


def _radians(radians, degrees, name):
    """The angle in radians from whichever of the two keywords was given."""
    if degrees is None:
        return radians
    if radians is not None:
        raise TypeError(f"give {name} (radians) or {name}_deg (degrees), not both")
    if isinstance(degrees, bool) or not isinstance(degrees, numbers.Real):
        raise TypeError(f"{name}_deg must be a real number, not {type(degrees).__name__}")
    return math.radians(degrees)


class Dewarper:
    """One camera stream and one view on a library context, by default on a
    headless GL context of its own.

        with pamrix.Dewarper(layout, 1728, 5360) as dewarper:
            picture = dewarper.render(frame, pan=4.7, tilt=6.0, zoom=0.3)   # radians
            picture = dewarper.render(pan_deg=270, tilt_deg=-20)         # degrees

    layout         the camera's layout info string;
    width, height  the mosaic size of the frames;
    view           "immersive" (default), "mercator" or "270";
    output_size    (width, height) of the pictures, (1280, 720) by default;
    gl             a GL context to use instead (current on this thread, e.g.
                   a HeadlessGL); it is left open by close(), and its GL state
                   as it is (its own context has GL_TEXTURE_CUBE_MAP_SEAMLESS on);
    color_matrix,  the YCbCr encoding of the frames: "bt601", "bt709",
    color_range    "bt2020" or "smpte240m", and "limited" or "full" (what
                   the camera's stream signals, e.g. FFmpeg's colorspace and
                   color_range of its frames); unset, the library's BT.601
                   limited-range conversion.

    Use a Dewarper on the thread that created it: its GL context is current
    there.
    """

    def __init__(self, layout, width, height, *, view="immersive", output_size=(1280, 720), gl=None,
                 color_matrix=None, color_range=None):
        if view not in _VIEWS:
            raise ValueError(f"view must be one of {', '.join(map(repr, _VIEWS))}, not {view!r}")
        if not isinstance(output_size, (tuple, list)) or len(output_size) != 2:
            raise TypeError("output_size must be a (width, height) pair")
        self._thread = threading.get_ident()
        self._own_gl = gl is None
        self._gl = HeadlessGL() if gl is None else gl
        if self._own_gl:
            # The context is the Dewarper's own: no edge between cube faces.
            self._gl.enable_seamless_cube_maps()
        self._context = self._stream = self._view = None
        try:
            self._context = api.gl_create_context(api.STREAM_PROBE_MIPMAPS, api.FORMAT_I420)
            self._stream = api.gl_create_video_stream(self._context, layout, width, height, 1)
            self._view = api.gl_create_view_generator(self._context, _VIEWS[view])
            api.gl_resize_view(self._view, output_size[0], output_size[1])
            if color_matrix is not None or color_range is not None:
                self.set_color_encoding(color_matrix or "bt601", color_range or "limited")
        except BaseException:
            self.close()
            raise

    @property
    def context_id(self):
        return self._context

    @property
    def stream_id(self):
        return self._stream

    @property
    def view_id(self):
        return self._view

    def _check(self):
        if self._view is None:
            raise ValueError("the Dewarper is closed")
        if threading.get_ident() != self._thread:
            raise RuntimeError("a Dewarper must be used on the thread that created it")

    def upload(self, frame_i420):
        """Hands one I420 frame to the library (see FrameBuffer.write for the
        accepted shapes); its textures then show that frame."""
        self._check()
        frame_buffer = api.gl_get_frame_buffer(self._stream)
        try:
            frame_buffer.write(frame_i420)
        except BaseException:
            api.gl_release_frame_buffer(self._stream, frame_buffer, False)
            raise
        api.gl_release_frame_buffer(self._stream, frame_buffer, True)

    def set_color_encoding(self, matrix, color_range):
        """Converts the frames from the next render on with the YCbCr matrix
        ("bt601", "bt709", "bt2020", "smpte240m") and range ("limited",
        "full")."""
        self._check()
        if matrix not in _MATRICES:
            raise ValueError(f"color_matrix must be one of {', '.join(map(repr, _MATRICES))}, not {matrix!r}")
        if color_range not in _RANGES:
            raise ValueError(f"color_range must be one of {', '.join(map(repr, _RANGES))}, not {color_range!r}")
        api.set_color_encoding(self._context, _MATRICES[matrix], _RANGES[color_range])

    def render(self, frame_i420=None, *, pan=None, tilt=None, zoom=None, pan_deg=None, tilt_deg=None):
        """Uploads frame_i420 (unless None: the last frame again), steers the
        view to pan and tilt in radians (or pan_deg and tilt_deg in degrees,
        instead) and zoom (0 widest to 1 narrowest) in one call where any of
        them is given (the others stay as they are), so that the picture shows
        that pose whatever the view showed before, and returns the picture as
        a (height, width, 4) uint8 array in BGRA order, top row first.

        Angles are never guessed from their size: pan=270 is 270 radians.
        Giving an angle in both units is a TypeError."""
        self._check()
        pan = _radians(pan, pan_deg, "pan")
        tilt = _radians(tilt, tilt_deg, "tilt")
        if frame_i420 is not None:
            self.upload(frame_i420)
        if pan is not None or tilt is not None or zoom is not None:
            current_pan, current_tilt = api.get_view_angle(self._view)
            api.set_view_pose(self._view, current_pan if pan is None else pan,
                              current_tilt if tilt is None else tilt,
                              api.get_zoom(self._view) if zoom is None else zoom)
        return api.gl_render_to_buffer(self._view)

    def close(self):
        """Deletes the view, the stream and the context, then the GL context
        the Dewarper made itself (idempotent)."""
        if self._gl is not None and not self._gl.is_current and self._own_gl:
            self._gl.make_current()
        for delete, attribute in ((api.gl_delete_view_generator, "_view"),
                                  (api.gl_delete_video_stream, "_stream"),
                                  (api.gl_delete_context, "_context")):
            handle = getattr(self, attribute)
            if handle is not None:
                setattr(self, attribute, None)
                delete(handle)
        if self._own_gl and self._gl is not None:
            self._gl.close()
        self._gl = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
