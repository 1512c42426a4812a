"""pamrix-dewarp --start/--duration against a whole run of the same
recording, and its --pose-log against the poses the library reports when
the same poses are rendered through the binding."""
import math

import numpy as np
import pytest

import pamrix
from conftest import HEIGHT, LAYOUT, WIDTH
from recordings import decoded_frames, dewarp, make_recording, read_jsonl

FPS = 15
# Keys inside the picture, one of them wide (zoom 0) at the horizon, where the
# view reaches past the picture's upper edge and the limits move the rendered
# pose away from the asked one; between keys the shorter way round stays
# inside the picture, as the tool's tour goes.
TOUR = "0:270:-30:0.2/1.5:300:0:0.0/2.5:330:-50:0.6/4:200:-20:0.3"
VIEW = f"immersive,size=96x64,tour={TOUR}"


@pytest.fixture(scope="module")
def whole(tmp_path_factory):
    """A 4 s recording (keyframes at 0 and 2 s) and a whole run of it as PNG
    pictures with its pose log and metadata."""
    folder = tmp_path_factory.mktemp("parts")
    recording = folder / "rec.mp4"
    make_recording(recording, 4, size=f"{WIDTH}x{HEIGHT}", fps=FPS)
    (folder / "whole").mkdir()
    dewarp(recording, "--view", VIEW, "-o", folder / "whole" / "f_%03d.png", "--pose-log", folder / "whole.poses",
           "--metadata", folder / "whole.meta")
    return folder, recording, read_jsonl(folder / "whole.poses"), read_jsonl(folder / "whole.meta")


@pytest.mark.parametrize("start, duration", [
    (0.0, 1.0),        # from the first frame
    (0.4, 1.0),        # between keyframes: decoded from the keyframe at 0
    (1.9, 0.3),        # across the keyframe at 2 s
    (2.0, 0.5),        # at a keyframe
    (1.0, 0.01),       # shorter than a frame: one frame
    (3.8, 5.0),        # to the end and past it
    (59 / FPS, 1.0),   # the last frame alone
])
def test_part_equals_the_same_frames_of_the_whole_run(whole, tmp_path, start, duration):
    folder, recording, poses, metadata = whole
    expected = [p["input_frame"] for p in poses if start - 1e-6 <= p["pts"] < start + duration - 1e-6]
    assert expected
    dewarp(recording, "--view", VIEW, "--start", start, "--duration", duration, "-o", tmp_path / "f_%03d.png",
           "--pose-log", tmp_path / "part.poses", "--metadata", tmp_path / "part.meta")
    names = sorted(p.name for p in tmp_path.glob("f_*.png"))
    assert names == [f"f_{n:03d}.png" for n in expected]
    for name in names:
        assert (tmp_path / name).read_bytes() == (folder / "whole" / name).read_bytes(), name
    part_poses = read_jsonl(tmp_path / "part.poses")
    assert [p["frame"] for p in part_poses] == list(range(len(expected)))
    strip = lambda p: {k: v for k, v in p.items() if k != "frame"}  # noqa: E731
    assert [strip(p) for p in part_poses] == [strip(poses[n]) for n in expected]
    assert read_jsonl(tmp_path / "part.meta") == [m for m in metadata if m["frame"] in expected]


@pytest.mark.parametrize("args, code, message", [
    (["--start", "4.5"], 4, "no frame could be decoded"),
    (["--start", "-1"], 2, "--start"),
    (["--duration", "0"], 2, "--duration"),
    (["--start", "x"], 2, "not a number"),
])
def test_bad_parts_fail_and_leave_nothing(whole, tmp_path, args, code, message):
    _, recording, _, _ = whole
    result = dewarp(recording, "--view", VIEW, *args, "-o", tmp_path / "out.mp4", "--pose-log",
                    tmp_path / "p.jsonl", check=False)
    assert result.returncode == code
    assert message in result.stderr
    assert list(tmp_path.iterdir()) == []


def _tour_pose(keys, seconds):
    """The tour's pose at a time: linear between keys, pan the shorter way."""
    if seconds <= keys[0][0]:
        return keys[0][1:]
    if seconds >= keys[-1][0]:
        return keys[-1][1:]
    for (t0, p0, i0, z0), (t1, p1, i1, z1) in zip(keys, keys[1:]):
        if t0 <= seconds <= t1:
            f = (seconds - t0) / (t1 - t0)
            turn = math.remainder(p1 - p0, 2 * math.pi)
            return p0 + f * turn, i0 + f * (i1 - i0), z0 + f * (z1 - z0)
    raise AssertionError("unreachable")


def test_pose_log_is_what_the_library_reports_for_the_same_poses(whole, gl):
    folder, recording, poses, _ = whole
    keys = [tuple(float(v) for v in key.split(":")) for key in TOUR.split("/")]
    keys = [(t, math.radians(p), math.radians(i), z) for t, p, i, z in keys]
    frames = decoded_frames(recording, "yuv420p")
    context = pamrix.gl_create_context(pamrix.STREAM_MIPMAPPED, pamrix.FORMAT_I420)
    try:
        stream = pamrix.gl_create_video_stream(context, LAYOUT, WIDTH, HEIGHT, 2)
        view = pamrix.gl_create_view_generator(context, pamrix.VIEW_IMMERSIVE)
        pamrix.gl_resize_view(view, 96, 64)
        moved = 0
        for record in poses:
            frame_buffer = pamrix.gl_get_frame_buffer(stream)
            frame_buffer.write(frames[record["input_frame"]])
            pamrix.gl_release_frame_buffer(stream, frame_buffer, True)
            pan, tilt, zoom = _tour_pose(keys, record["pts"])
            pamrix.set_view_pose(view, pan, tilt, zoom)
            got_pan, got_tilt = pamrix.get_view_angle(view)
            assert (record["kind"], record["width"], record["height"]) == ("immersive", 96, 64)
            assert record["pan"] == pytest.approx(got_pan, abs=1e-5)
            assert record["tilt"] == pytest.approx(got_tilt, abs=1e-5)
            assert record["zoom"] == pytest.approx(pamrix.get_zoom(view), abs=1e-5)
            assert record["zoom_abs"] == pytest.approx(pamrix.get_zoom_2(view), abs=1e-5)
            asked_tilt = math.remainder(tilt, 2 * math.pi)
            moved += abs(math.remainder(record["tilt"] - asked_tilt, 2 * math.pi)) > 0.01
        # The limits did move some poses: the log holds the rendered ones.
        assert moved > 0
        pamrix.gl_delete_view_generator(view)
        pamrix.gl_delete_video_stream(stream)
    finally:
        pamrix.gl_delete_context(context)
    assert np.array_equal([p["input_frame"] for p in poses], range(60))
