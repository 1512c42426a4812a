"""The binding on a headless GL context: library errors with their texts,
the object bookkeeping that keeps wrong calls away from freed memory, frames
in and pictures out."""
import ctypes
import math

import numpy as np
import pytest

import pamrix

from conftest import DOMINANT, HEIGHT, LAYOUT, WIDTH, facet_frame

FRONT, LEFT, RIGHT = 3 * math.pi / 2, math.pi, 0.0  # pans of the side faces (-X, -Z, +Z)
BELOW_HORIZON = 2 * math.pi - 0.35


def raises_library_error(code, text):
    class Check:
        def __enter__(self):
            self.context = pytest.raises(pamrix.PamrixError)
            self.info = self.context.__enter__()
            return self.info

        def __exit__(self, *exc):
            handled = self.context.__exit__(*exc)
            assert (self.info.value.code, self.info.value.text) == (code, text)
            return handled
    return Check()


def test_library_failures_carry_code_and_text(context, stream, view):
    errors = pamrix.errors
    with raises_library_error(errors.UNSUPPORTED_VERSION, "Invalid Version"):
        pamrix.gl_create_video_stream(context, "v9.0,1,1,0,0,1,1,0,0,1,1", 64, 64, 1)
    with raises_library_error(errors.INVALID_ARGUMENT, "invalid stream dimensions"):
        pamrix.gl_create_video_stream(context, LAYOUT, 0, 64, 1)
    with raises_library_error(errors.INVALID_ARGUMENT, "invalid width and/or height for view"):
        pamrix.gl_resize_view(view, 0, 10)
    with raises_library_error(errors.FAILURE, "illegal zoom value"):
        pamrix.set_zoom_2(view, 2.0)
    with raises_library_error(errors.INVALID_ARGUMENT, "rowStride cannot be smaller than the width of the view"):
        pamrix.gl_render_to_buffer(view, np.zeros((48, 63, 4), np.uint8))
    with raises_library_error(errors.OUT_OF_RANGE, "x (and/or) y offset for overlay bitmap is beyond view"):
        pamrix.gl_add_bitmap_to_overlay(view, 64, 0, np.zeros((1, 1, 4), np.uint8))
    with raises_library_error(errors.FAILURE, "motion grid not supported for current view"):
        pamrix.gl_load_camera_motion_block_array(view, 16, 8, 8)
    with raises_library_error(errors.INVALID_ARGUMENT, "Facettype not found in layoutstring"):
        pamrix.gl_update_layout_dest(stream, LAYOUT, 2, True, 0.25, 0.75, WIDTH, HEIGHT)  # no back facet
    pamrix.gl_update_layout_dest(stream, LAYOUT, 1, True, 0.25, 0.75, WIDTH, HEIGHT)
    # The exception took the text: the context keeps none any more.
    assert pamrix.get_last_error_details(context) == ""


def test_settings_round_trip(context, view):
    pamrix.set_non_orvana_cam_mode_setting(context, True)
    assert pamrix.get_non_orvana_cam_mode_setting(context) is True
    pamrix.set_non_orvana_cam_mode_setting(context, False)
    assert pamrix.get_stream_optimized_type(context) == pamrix.STREAM_NOT_MIPMAPPED
    assert pamrix.get_mosaic_dim(context) == (WIDTH, HEIGHT)
    assert pamrix.gl_get_mosaic_dimension(view) == (WIDTH, HEIGHT)
    pamrix.set_letterboxing_color(view, 1, 2, 250)
    assert pamrix.get_letterboxing_color(view) == (1, 2, 250)
    pamrix.set_ptz_limit_options(view, 2, True, False, False)
    assert pamrix.get_ptz_limit_options(view) == (2, True, False, False)
    assert pamrix.get_view_size(view) == (64, 48)
    pamrix.set_zoom_2(view, 0.75)
    assert pamrix.get_zoom_2(view) == pytest.approx(0.75)
    assert 0 <= pamrix.get_minimum_zoom_2(view) <= 1 and 0 <= pamrix.get_zoom(view) <= 1
    pamrix.enable_camera_tilt_correction(context, True)
    pamrix.override_camera_tilt_angle(context, 0.25)
    assert pamrix.get_camera_tilt_angle(context) == pytest.approx(0.25)
    pamrix.enable_camera_tilt_correction(context, False)
    assert pamrix.get_camera_tilt_angle(context) == 0.0
    pamrix.enable_corridor_mode_correction(context, True)
    pamrix.override_corridor_mode(context, True)
    assert pamrix.get_corridor_mode(context) is True
    pamrix.override_corridor_mode(context, False)
    pamrix.enable_corridor_mode_correction(context, False)


def test_data_bounds_and_conversions(context, view):
    pan, tilt, width, height = pamrix.get_data_bounds(context)
    # Three side sensors: 270 degrees around, centred on the front face.
    assert pan == pytest.approx(FRONT, abs=1e-3) and width == pytest.approx(1.5 * math.pi, abs=1e-3)
    pan_start, pan_end, *_ = pamrix.get_data_bounds_2(context)
    assert pan_end - pan_start == pytest.approx(width, abs=1e-3)

    pamrix.set_view_angle(view, FRONT, BELOW_HORIZON)
    pamrix.set_zoom(view, 0.8)
    view_pan, view_tilt = pamrix.get_view_angle(view)
    assert view_pan == pytest.approx(FRONT, abs=1e-3)
    centre_pan, centre_tilt = pamrix.view_to_spherical(view, 32, 24)
    assert pamrix.spherical_to_view(view, centre_pan, centre_tilt) == pytest.approx((32, 24), abs=1)
    # The view's centre lies on the front facet of the mosaic, and back.
    mosaic_x, mosaic_y = pamrix.gl_view_to_mosaic_pos(view, 32, 24)
    assert 0 <= mosaic_x < WIDTH and 0 <= mosaic_y < 0.21653 * HEIGHT
    assert pamrix.gl_mosaic_pos_to_view(view, mosaic_x, mosaic_y) == pytest.approx((32, 24), abs=2)
    assert pamrix.gl_mosaic_pos_to_spherical(view, mosaic_x, mosaic_y) == pytest.approx(
        (centre_pan, centre_tilt), abs=0.02)
    assert pamrix.gl_spherical_to_mosaic_pos(view, centre_pan, centre_tilt) == pytest.approx(
        (mosaic_x, mosaic_y), abs=2)
    angular_width, angular_height = pamrix.get_view_angular_size(view)
    assert 0 < angular_height < angular_width < math.pi / 2
    pamrix.set_view_shift(view, 0.0, 0.0)
    assert pamrix.get_view_shift(view) == (0.0, 0.0)


def test_pictures_show_the_facet_the_view_looks_at(context, view):
    for face, pan in (("front", FRONT), ("left", LEFT), ("right", RIGHT)):
        pamrix.set_view_angle(view, pan, BELOW_HORIZON)
        pamrix.set_zoom(view, 0.8)
        picture = pamrix.gl_render_to_buffer(view)
        assert picture.shape == (48, 64, 4) and picture.dtype == np.uint8
        centre = picture[20:28, 28:36].reshape(-1, 4).astype(int)
        assert (centre[:, DOMINANT[face]] > 150).all() and (centre.max(axis=1) == centre[:, DOMINANT[face]]).all(), face

    # Into a wider array: each row's pixels past the view width stay as they were.
    output = np.full((48, 80, 4), 7, np.uint8)
    assert pamrix.gl_render_to_buffer(view, output) is output
    assert (output[:, 64:] == 7).all() and (output[:, :64] != 7).any()

    # An opaque overlay replaces the picture where it lies.
    pamrix.gl_add_bitmap_to_overlay(view, 0, 0, np.full((4, 4, 4), (10, 20, 30, 255), np.uint8))
    assert (pamrix.gl_render_to_buffer(view)[:4, :4, :3] == (10, 20, 30)).all()


def test_motion_grid_of_a_panorama(context, stream):
    view = pamrix.gl_create_view_generator(context, pamrix.VIEW_MERCATOR)
    try:
        pamrix.gl_resize_view(view, 128, 64)
        motion = np.zeros((4, 8), bool)
        motion[2, 3] = True
        pamrix.gl_apply_motion_grid(view, motion, True)
        pamrix.gl_display_motion_grid(view, True)
        blocks = pamrix.gl_load_camera_motion_block_array(view, 4096, 16, 16)
        # One byte per 16 x 16 block of the mosaic; the one flagged cell of
        # 32 covers a small part of it.
        assert len(blocks) == -(-WIDTH // 16) * -(-HEIGHT // 16)
        assert set(np.unique(blocks)) == {0, 1} and 0 < blocks.sum() < len(blocks) / 8
        # A shorter array: only as many blocks as fit.
        assert np.array_equal(pamrix.gl_load_camera_motion_block_array(view, 100, 16, 16), blocks[:100])
        # No flagged cell: nothing written.
        pamrix.gl_apply_motion_grid(view, np.zeros((4, 8), np.uint8), True)
        assert len(pamrix.gl_load_camera_motion_block_array(view, 4096, 16, 16)) == 0
    finally:
        pamrix.gl_delete_view_generator(view)


def test_frame_buffers_are_written_only_while_lent(context, stream):
    frame = facet_frame()
    frame_buffer = pamrix.gl_get_frame_buffer(stream)
    assert frame_buffer.lent and len(frame_buffer.planes) == 3 and all(frame_buffer.planes)
    bad_frames = [
        (frame.astype(np.int16), TypeError, "frame must have dtype uint8"),
        (frame[:-1], ValueError, "must have shape"),
        (frame.reshape(-1)[:-1], ValueError, "must have shape"),
        (np.asfortranarray(frame), ValueError, "C-contiguous"),
        ((frame[:HEIGHT],), ValueError, "needs 3 (Y, Cb, Cr)"),
        ((frame[:HEIGHT], frame[:10], frame[:10]), ValueError, "the Cb plane must have shape"),
        ([1, 2, 3], TypeError, "must be a numpy array"),
    ]
    for bad, error, fragment in bad_frames:
        with pytest.raises(error, match=fragment.replace("(", r"\(").replace(")", r"\)")):
            frame_buffer.write(bad)
    # The same frame three ways: flat, (height * 3 / 2, width), planes.
    y = frame.reshape(-1)[:WIDTH * HEIGHT].reshape(HEIGHT, WIDTH)
    chroma = frame.reshape(-1)[WIDTH * HEIGHT:].reshape(2, HEIGHT // 2, WIDTH // 2)
    for good in (frame.reshape(-1), frame, (y, chroma[0], chroma[1])):
        frame_buffer.write(good)
    pamrix.gl_release_frame_buffer(stream, frame_buffer, True)
    assert not frame_buffer.lent
    with pytest.raises(ValueError, match="no longer lent out"):
        frame_buffer.write(frame)
    # Releasing it again: the library no longer knows the address.
    with raises_library_error(pamrix.errors.INVALID_ARGUMENT, "Unknown frame pointer"):
        pamrix.gl_release_frame_buffer(stream, frame_buffer, False)

    # A buffer of a stream that is deleted, and a resized stream.
    other = pamrix.gl_create_video_stream(context, LAYOUT, WIDTH, HEIGHT, 1)
    orphan = pamrix.gl_get_frame_buffer(other)
    pamrix.gl_delete_video_stream(other)
    with pytest.raises(ValueError, match="no longer lent out"):
        orphan.write(frame)
    lent = pamrix.gl_get_frame_buffer(stream)
    pamrix.gl_update_stream_layout(stream, LAYOUT, HEIGHT, WIDTH)  # same pixel count: buffers stay lent
    with pytest.raises(ValueError, match="size changed"):
        lent.write(frame)
    pamrix.gl_release_frame_buffer(stream, lent, False)
    pamrix.gl_update_stream_layout(stream, LAYOUT, WIDTH, HEIGHT)


def test_frame_buffers_only_in_the_gl_context_of_their_stream(gl, stream):
    with pamrix.HeadlessGL():  # current now
        with pytest.raises(RuntimeError, match="is not current on this thread"):
            pamrix.gl_get_frame_buffer(stream)
    gl.make_current()
    pamrix.gl_release_frame_buffer(stream, pamrix.gl_get_frame_buffer(stream), False)


def test_bgra_frames(gl):
    context = pamrix.gl_create_context(pamrix.STREAM_NOT_MIPMAPPED, pamrix.FORMAT_BGRA)
    stream = pamrix.gl_create_video_stream(context, LAYOUT, 64, 200, 1)
    try:
        frame_buffer = pamrix.gl_get_frame_buffer(stream)
        assert len(frame_buffer.planes) == 1
        with pytest.raises(ValueError, match=r"64 x 200 BGRA frame must have shape \(51200,\) or \(200, 64, 4\)"):
            frame_buffer.write(np.zeros((200, 64, 3), np.uint8))
        frame_buffer.write(np.full((200, 64, 4), 200, np.uint8))
        pamrix.gl_release_frame_buffer(stream, frame_buffer, True)
    finally:
        pamrix.gl_delete_video_stream(stream)
        pamrix.gl_delete_context(context)


def test_deleting_a_context_deletes_its_streams_and_views(context, stream):
    # context and stream (the fixtures) are another context's, which stays.
    doomed = pamrix.gl_create_context(pamrix.STREAM_NOT_MIPMAPPED, pamrix.FORMAT_I420)
    doomed_stream = pamrix.gl_create_video_stream(doomed, LAYOUT, WIDTH, HEIGHT, 2)
    doomed_view = pamrix.gl_create_view_generator(doomed, pamrix.VIEW_MERCATOR)
    lent = pamrix.gl_get_frame_buffer(doomed_stream)
    lent.write(facet_frame())
    kept = pamrix.gl_get_frame_buffer(stream)
    pamrix.gl_delete_context(doomed)

    # The lent buffer's memory is gone: no write reaches it.
    assert not lent.lent
    with pytest.raises(ValueError, match="no longer lent out"):
        lent.write(facet_frame())
    # Every handle of the context is unknown, to the library and the binding.
    calls = [lambda: pamrix.gl_get_frame_buffer(doomed_stream),
             lambda: pamrix.gl_release_frame_buffer(doomed_stream, lent, True),
             lambda: pamrix.gl_update_stream_layout(doomed_stream, LAYOUT, WIDTH, HEIGHT),
             lambda: pamrix.gl_delete_video_stream(doomed_stream),
             lambda: pamrix.gl_render_to_buffer(doomed_view),
             lambda: pamrix.set_zoom(doomed_view, 0.5),
             lambda: pamrix.gl_delete_view_generator(doomed_view),
             lambda: pamrix.get_mosaic_dim(doomed),
             lambda: pamrix.gl_delete_context(doomed)]
    for call in calls:
        with raises_library_error(pamrix.errors.UNKNOWN_HANDLE, ""):
            call()
    api = pamrix.api
    assert doomed not in api._contexts and doomed_stream not in api._streams and doomed_view not in api._views

    # A new stream that takes over the freed handle does not revive the old
    # buffer.
    successor = pamrix.gl_create_video_stream(context, LAYOUT, WIDTH, HEIGHT, 1)
    try:
        assert successor == doomed_stream
        fresh = pamrix.gl_get_frame_buffer(successor)
        with pytest.raises(ValueError, match="no longer lent out"):
            lent.write(facet_frame())
        pamrix.gl_release_frame_buffer(successor, fresh, False)
    finally:
        pamrix.gl_delete_video_stream(successor)
    # The other context's objects work on, its lent buffer included.
    kept.write(facet_frame())
    pamrix.gl_release_frame_buffer(stream, kept, True)
    assert context in api._contexts and stream in api._streams
    assert pamrix.get_stream_optimized_type(context) == pamrix.STREAM_NOT_MIPMAPPED


def test_dewarper(gl):
    frame = facet_frame()
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(96, 54), gl=gl) as dewarper:
        front = dewarper.render(frame, pan=FRONT, tilt=BELOW_HORIZON, zoom=0.8)
        assert front.shape == (54, 96, 4) and front.dtype == np.uint8
        assert front[27, 48, DOMINANT["front"]] == front[27, 48, :3].max() > 150
        # Without a frame: the last one again, steered elsewhere.
        right = dewarper.render(pan=RIGHT)
        assert right[27, 48, DOMINANT["right"]] == right[27, 48, :3].max() > 150
        assert pamrix.get_view_angle(dewarper.view_id)[0] == pytest.approx(RIGHT, abs=1e-3)
        with pytest.raises(ValueError, match="must have shape"):
            dewarper.render(frame[:100])
        # A bad frame leaves no buffer lent out: the only one is free again.
        dewarper.render(frame)
        handles = dewarper.context_id, dewarper.stream_id
    with pytest.raises(pamrix.PamrixError):
        pamrix.get_mosaic_dim(handles[0])
    with pytest.raises(ValueError, match="closed"):
        dewarper.render(frame)
    with pytest.raises(ValueError, match="view must be one of"):
        pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, view="fisheye", gl=gl)
    # A layout the library refuses: the exception, and nothing left behind.
    with pytest.raises(pamrix.PamrixError) as caught:
        pamrix.Dewarper("v1.0,1,9", WIDTH, HEIGHT, gl=gl)
    assert caught.value.code == pamrix.errors.INVALID_ARGUMENT and caught.value.text
    assert not pamrix.api._contexts and not pamrix.api._streams and not pamrix.api._views


def bgra_of(y, cb, cr, kr, kb, full_range):
    """The BGRA of 8-bit Y, Cb, Cr from the standards' definitions."""
    if full_range:
        y, cb, cr = y / 255, (cb - 128) / 255, (cr - 128) / 255
    else:
        y, cb, cr = (y - 16) / 219, (cb - 128) / 224, (cr - 128) / 224
    r, b = y + 2 * (1 - kr) * cr, y + 2 * (1 - kb) * cb
    g = (y - kr * r - kb * b) / (1 - kr - kb)
    return np.clip(np.array([b, g, r]) * 255, 0, 255)


def test_dewarper_colour_encoding(gl):
    # A flat frame: Y 120, Cb 90, Cr 170.
    frame = np.zeros((HEIGHT * 3 // 2, WIDTH), np.uint8)
    frame[:HEIGHT] = 120
    frame[HEIGHT:HEIGHT + HEIGHT // 4] = 90
    frame[HEIGHT + HEIGHT // 4:] = 170
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(16, 8), gl=gl, color_matrix="bt709",
                         color_range="full") as dewarper:
        assert pamrix.get_color_encoding(dewarper.context_id) == (pamrix.COLOR_MATRIX_BT709, True)
        picture = dewarper.render(frame)
        assert np.abs(picture[4, 8, :3] - bgra_of(120, 90, 170, 0.2126, 0.0722, True)).max() <= 1
        with pytest.raises(ValueError, match="color_range must be one of"):
            dewarper.set_color_encoding("bt709", "studio")
        dewarper.set_color_encoding("bt601", "limited")
        assert pamrix.get_color_encoding(dewarper.context_id) == (pamrix.COLOR_MATRIX_BT601, False)
        assert np.abs(dewarper.render()[4, 8, :3] - bgra_of(120, 90, 170, 0.299, 0.114, False)).max() <= 1


def test_dewarper_with_its_own_gl_context():
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, view="mercator", output_size=(64, 32)) as dewarper:
        picture = dewarper.render(facet_frame())
    assert picture.shape == (32, 64, 4)
    colours = {tuple(p) for p in picture[::4, ::4, :3].reshape(-1, 3)}
    assert len(colours) > 3  # the facets' colours, not one fill


def test_dewarper_takes_degrees_only_by_their_keywords(gl):
    frame = facet_frame()
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(96, 54), gl=gl) as dewarper:
        in_degrees = dewarper.render(frame, pan_deg=300, tilt_deg=-20, zoom=0.5).copy()
        pan, tilt = pamrix.get_view_angle(dewarper.view_id)
        assert math.remainder(pan - math.radians(300), math.tau) == pytest.approx(0, abs=1e-4)
        assert math.remainder(tilt - math.radians(-20), math.tau) == pytest.approx(0, abs=1e-4)
        assert np.array_equal(dewarper.render(pan=math.radians(300), tilt=math.radians(-20), zoom=0.5), in_degrees)
        # A number is radians, whatever its size: never taken for degrees.
        assert np.array_equal(dewarper.render(pan=5.0).copy(), dewarper.render(pan_deg=math.degrees(5.0)))
        for wrong, error, message in (({"pan": 1.0, "pan_deg": 60}, TypeError, "not both"),
                                      ({"tilt": 0.1, "tilt_deg": 5}, TypeError, "not both"),
                                      ({"pan_deg": "60"}, TypeError, "pan_deg must be a real number"),
                                      ({"tilt_deg": True}, TypeError, "tilt_deg must be a real number")):
            with pytest.raises(error, match=message):
                dewarper.render(**wrong)


def test_dewarpers_own_context_filters_across_cube_faces(gl):
    """A magnified view across the edge of two cube faces: the Dewarper that
    made its GL context has GL_TEXTURE_CUBE_MAP_SEAMLESS on; one on the
    caller's context leaves its state alone. Compared with the same pose
    rendered with the switch set by hand."""
    frame, pose = facet_frame(), {"pan_deg": 30, "tilt_deg": -40, "zoom": 1.0}
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(96, 54)) as own:
        picture = own.render(frame, **pose).copy()
    gl.make_current()
    opengl = ctypes.CDLL("libOpenGL.so.0")
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(96, 54), gl=gl) as borrowed:
        clamped = borrowed.render(frame, **pose).copy()
        opengl.glEnable(0x884F)  # GL_TEXTURE_CUBE_MAP_SEAMLESS
        try:
            seamless = borrowed.render(**pose).copy()
        finally:
            opengl.glDisable(0x884F)
    assert np.array_equal(picture, seamless)
    assert np.abs(clamped.astype(int) - seamless.astype(int)).max() > 50  # the pose does cross an edge


def test_every_angle_is_documented_in_radians():
    """Every function of the binding that takes or gives an angle says
    "radians" in its docstring."""
    import inspect
    angle_names = {"pan", "tilt", "tilt_angle", "rotation_pan", "rotation_tilt"}
    functions = [f for name, f in inspect.getmembers(pamrix.api, inspect.isfunction)
                 if not name.startswith("_") and f.__module__ == pamrix.api.__name__]
    functions.append(pamrix.Dewarper.render)
    documented = 0
    for function in functions:
        takes = angle_names & set(inspect.signature(function).parameters)
        gives = any(word in function.__name__ for word in ("angle", "spherical", "data_bounds", "angular"))
        if takes or gives:
            assert "radians" in (function.__doc__ or ""), function.__name__
            documented += 1
    assert documented >= 12


def test_render_direct_into_the_callers_framebuffer(view):
    # The headless context has no window: bind a framebuffer object of our
    # own, as a caller drawing off screen would.
    gl = ctypes.CDLL("libOpenGL.so.0")
    GL_FRAMEBUFFER, GL_RENDERBUFFER, GL_RGBA8, GL_COLOR_ATTACHMENT0 = 0x8D40, 0x8D41, 0x8058, 0x8CE0
    GL_BGRA, GL_UNSIGNED_BYTE = 0x80E1, 0x1401
    framebuffer, renderbuffer = ctypes.c_uint32(), ctypes.c_uint32()
    gl.glGenFramebuffers(1, ctypes.byref(framebuffer))
    gl.glGenRenderbuffers(1, ctypes.byref(renderbuffer))
    try:
        gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer)
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 48)
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer)
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer)
        pamrix.set_view_angle(view, LEFT, BELOW_HORIZON)
        pamrix.set_zoom(view, 0.8)
        pamrix.gl_render_direct(view)
        pixel = np.zeros(4, np.uint8)
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer)
        gl.glReadPixels(32, 24, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel.ctypes.data_as(ctypes.c_void_p))
        assert pixel[DOMINANT["left"]] == pixel[:3].max() > 150
    finally:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        gl.glDeleteFramebuffers(1, ctypes.byref(framebuffer))
        gl.glDeleteRenderbuffers(1, ctypes.byref(renderbuffer))
    # Without one there is nowhere to draw: the library's GL error, as text.
    with pytest.raises(pamrix.PamrixError) as caught:
        pamrix.gl_render_direct(view)
    assert caught.value.code == pamrix.errors.FAILURE and caught.value.text.startswith("Failed call: glClear(")


def test_the_log_reaches_logging(context, view, caplog):
    caplog.set_level("INFO", logger="pamrix")
    pamrix.log_to_logging()
    try:
        pamrix.gl_resize_view(view, 40, 20)
        with pytest.raises(pamrix.PamrixError):
            pamrix.gl_resize_view(view, 0, 10)
        pamrix.gl_render_to_buffer(view)  # debug: below the logger's level
    finally:
        pamrix.set_log_callback(None)
    pamrix.gl_resize_view(view, 41, 20)  # removed: not heard
    records = [(r.name, r.levelname, r.getMessage()) for r in caplog.records]
    assert records == [
        ("pamrix", "INFO", f"view {view} resized from 64 x 48 to 40 x 20"),
        ("pamrix", "WARNING", "call failed with INVALID_ARGUMENT: invalid width and/or height for view"),
    ]


def test_the_pose_in_one_call_is_the_fresh_views(context, stream, view):
    # A view that looked elsewhere first takes the same pose as one that
    # gets zoom and angle straight after its creation.
    pamrix.set_view_pose(view, 0.4, 0.5, 1.0)
    pamrix.set_view_pose(view, 4.71, 5.9, 0.3)
    fresh = pamrix.gl_create_view_generator(context, pamrix.VIEW_IMMERSIVE)
    pamrix.gl_resize_view(fresh, 64, 48)
    pamrix.set_zoom(fresh, 0.3)
    pamrix.set_view_angle(fresh, 4.71, 5.9)
    assert pamrix.get_view_angle(view) == pamrix.get_view_angle(fresh)
    assert pamrix.get_zoom_2(view) == pamrix.get_zoom_2(fresh)
    pamrix.gl_delete_view_generator(fresh)
    assert pamrix.get_version() == tuple(int(p) for p in pamrix.__version__.split("."))
