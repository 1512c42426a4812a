import pathlib
import sys

import numpy as np
import pytest

# The package from this source tree, whatever the working directory.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

import pamrix  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The sample camera's layout: three side sensors stacked (front, left, right,
# each covering the lower two thirds of its cube face) and one looking down.
LAYOUT = ("v1.0,4,1,0,0,1,0.21653,0,0.3284,1,0.6716,3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716,"
          "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716,6,0,0.66883,1,0.3223899,0,0,1,1")
WIDTH, HEIGHT = 432, 1340  # a quarter of the camera's mosaic

# Source rows of each facet (fractions of the mosaic height) and a colour
# for it as (Y, Cb, Cr), BT.601 video range.
FACET_ROWS = {"front": (0.0, 0.21653), "left": (0.22615007, 0.21653), "right": (0.45231, 0.21653),
              "bottom": (0.66883, 0.3223899)}
COLOURS = {"front": (81, 90, 240), "left": (145, 54, 34), "right": (41, 240, 110), "bottom": (200, 128, 128)}
# BGRA channel that dominates each colour.
DOMINANT = {"front": 2, "left": 1, "right": 0}


def facet_frame(width=WIDTH, height=HEIGHT):
    """An I420 frame, shape (height * 3 // 2, width), each facet in its colour
    and black between the facets."""
    y = np.full((height, width), 16, np.uint8)
    cb = np.full((height // 2, width // 2), 128, np.uint8)
    cr = np.full((height // 2, width // 2), 128, np.uint8)
    for name, (top, extent) in FACET_ROWS.items():
        first, last = round(top * height), round((top + extent) * height)
        luma, blue, red = COLOURS[name]
        y[first:last] = luma
        cb[first // 2:last // 2] = blue
        cr[first // 2:last // 2] = red
    return np.concatenate([y.reshape(-1), cb.reshape(-1), cr.reshape(-1)]).reshape(height * 3 // 2, width)


@pytest.fixture(scope="session")
def headless_gl():
    with pamrix.HeadlessGL() as context:
        yield context


@pytest.fixture
def gl(headless_gl):
    """The session's GL context, current (a test may have made another one
    current)."""
    headless_gl.make_current()
    return headless_gl


@pytest.fixture
def context(gl):
    handle = pamrix.gl_create_context(pamrix.STREAM_NOT_MIPMAPPED, pamrix.FORMAT_I420)
    yield handle
    pamrix.gl_delete_context(handle)


@pytest.fixture
def stream(context):
    handle = pamrix.gl_create_video_stream(context, LAYOUT, WIDTH, HEIGHT, 2)
    yield handle
    pamrix.gl_delete_video_stream(handle)


@pytest.fixture
def view(context, stream):
    """An immersive 64 x 48 view over a stream that received facet_frame()."""
    frame_buffer = pamrix.gl_get_frame_buffer(stream)
    frame_buffer.write(facet_frame())
    pamrix.gl_release_frame_buffer(stream, frame_buffer, True)
    handle = pamrix.gl_create_view_generator(context, pamrix.VIEW_IMMERSIVE)
    pamrix.gl_resize_view(handle, 64, 48)
    yield handle
    pamrix.gl_delete_view_generator(handle)
