"""python3 -m pamrix.locate on dewarped runs of the sample recording,
against where the scene renderer put the ball."""
import json
import math

import numpy as np
import pytest

from conftest import HEIGHT, WIDTH
from pamrix import api
from pamrix.errors import PamrixError
from pamrix.locate import Locator, first_frame, read_poses, recording_layout
from recordings import decoded_frames, dewarp, make_recording, read_jsonl, run_module

W, H = 320, 240  # the tour's view, finer than the mosaic where the ball is
FACETS = {1: "front", 3: "left", 4: "right", 6: "bottom"}  # the sample camera's sensors by facet type
FIXED = (200, 150)  # a fixed view over the courtyard's northern half, which the ball leaves and enters


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """A 4 s recording with the ball's track, dewarped (losslessly) into a
    tour whose key at every frame points at the ball (view 0) and into a
    fixed view (view 1)."""
    folder = tmp_path_factory.mktemp("locate")
    recording = folder / "rec.mp4"
    track = make_recording(recording, 4, size=f"{WIDTH}x{HEIGHT}", track=folder / "track.jsonl")
    keys = "/".join(f"{t['time']:.6f}:{math.degrees(t['pan']):.5f}:{math.degrees(t['tilt']):.5f}:0.5" for t in track)
    dewarp(recording, "--view", f"immersive,size={W}x{H},tour={keys}", "--view",
           f"immersive,size={FIXED[0]}x{FIXED[1]},pan=270,tilt=-22,zoom=0.5,out={folder / 'fixed.mkv'}",
           "-o", folder / "tour.mkv", "--crf", "0", "--pose-log", folder / "poses.jsonl")
    return {"folder": folder, "recording": recording, "track": track, "poses": read_jsonl(folder / "poses.jsonl"),
            "views": [decoded_frames(folder / "tour.mkv"), decoded_frames(folder / "fixed.mkv")]}


def locate(runs, name, records, *args):
    path = runs["folder"] / f"{name}.jsonl"
    path.write_text("".join(json.dumps(r) + "\n" for r in records))
    out = runs["folder"] / f"{name}.out.jsonl"
    run_module("pamrix.locate", "--poses", runs["folder"] / "poses.jsonl", "--recording", runs["recording"],
               path, "-o", out, *args)
    return read_jsonl(out)


def _grown(mask, r):
    """The mask dilated by a (2r + 1)-pixel square."""
    out = mask.copy()
    for k in range(1, r + 1):
        out[:, k:] |= mask[:, :-k]
        out[:, :-k] |= mask[:, k:]
    rows = out.copy()
    for k in range(1, r + 1):
        out[k:] |= rows[:-k]
        out[:-k] |= rows[k:]
    return out


def _groups(mask):
    """The 8-connected groups of a boolean image, each as its runs (y, x0, x1)
    (x1 included)."""
    edges = np.diff(np.pad(mask, ((0, 0), (1, 1))).astype(np.int8), axis=1)
    starts, ends = np.nonzero(edges == 1), np.nonzero(edges == -1)
    runs = list(zip(starts[0].tolist(), starts[1].tolist(), (ends[1] - 1).tolist()))
    parent = list(range(len(runs)))

    def root(k):
        while parent[k] != k:
            parent[k] = parent[parent[k]]
            k = parent[k]
        return k
    above, row, current = [], None, []
    for k, (y, x0, x1) in enumerate(runs):
        if y != row:
            above, row, current = (current if row == y - 1 else []), y, []
        for j in above:
            if runs[j][1] <= x1 + 1 and x0 <= runs[j][2] + 1:
                parent[root(k)] = root(j)
        current.append(k)
    groups = {}
    for k, run in enumerate(runs):
        groups.setdefault(root(k), []).append(run)
    return list(groups.values())


def find_ball(picture):
    """The outline of the ball by colour, or None: the pixels of a saturated
    colour that is not red, orange or brown (HSV saturation at least 0.65,
    value at least 0.2, hue from 60 to 330 degrees), gaps of up to 4 pixels
    closed (the seams between the ball's segments, where 4:2:0 chroma blends
    neighbouring colours), the largest group of at least 20 pixels; its
    outline: the first and last pixel of each of its rows and columns."""
    rgb = picture.astype(float)
    top, bottom = rgb.max(2), rgb.min(2)
    saturation = (top - bottom) / np.maximum(top, 1.0)
    hue = np.degrees(np.arctan2(math.sqrt(3) * (rgb[..., 1] - rgb[..., 2]),
                                2 * rgb[..., 0] - rgb[..., 1] - rgb[..., 2])) % 360
    mask = (saturation >= 0.65) & (top >= 0.2 * 255) & (hue >= 60) & (hue <= 330)
    # Closing: grown by 2 pixels, then what lies 2 pixels inside it.
    mask = ~_grown(~np.pad(_grown(mask, 2), 2), 2)[2:-2, 2:-2]
    groups = [g for g in _groups(mask) if sum(x1 - x0 + 1 for _, x0, x1 in g) >= 20]
    if not groups:
        return None
    best = max(groups, key=lambda g: sum(x1 - x0 + 1 for _, x0, x1 in g))
    rows, columns = {}, {}
    for y, x0, x1 in best:
        left, right = rows.get(y, (x0, x1))
        rows[y] = (min(left, x0), max(right, x1))
        for x in range(x0, x1 + 1):
            first, last = columns.get(x, (y, y))
            columns[x] = (min(first, y), max(last, y))
    outline = {(x, y) for y, ends in rows.items() for x in ends}
    outline |= {(x, y) for x, ends in columns.items() for y in ends}
    return [list(p) for p in sorted(outline)]


def test_the_view_centre_of_a_tour_on_the_ball_maps_to_where_the_renderer_put_it(runs):
    track = runs["track"]
    centres = [{"frame": t["frame"], "view": 0, "point": [W // 2, H // 2]} for t in track]
    # 16 view pixels to either side: the mosaic pixels per view pixel there
    # (on the side that stays on the same sensor).
    aside = [locate(runs, f"aside{d}", [{"frame": t["frame"], "view": 0, "point": [W // 2 + d, H // 2]}
                                        for t in track]) for d in (-16, 16)]
    places = [{"frame": t["frame"], "view": 0, "mosaic": t["mosaic"]} for t in track]
    located = locate(runs, "centres", centres)
    back = locate(runs, "places", places, "--to-view")
    seen = set()
    for t, point, place, left, right in zip(track, located, back, *aside):
        # The library's mosaic positions are pixel indices; the track's are
        # continuous (pixel i covers [i, i + 1)).
        error = math.dist([point["mosaic"][0] + 0.5, point["mosaic"][1] + 0.5], t["mosaic"])
        assert error <= 2.0, (t["frame"], point, t)
        assert point["facet"] == FACETS[t["facet"]]
        direction = [math.cos(point["tilt"]) * math.sin(point["pan"]), math.sin(point["tilt"]),
                     math.cos(point["tilt"]) * math.cos(point["pan"])]
        truth = [math.cos(t["tilt"]) * math.sin(t["pan"]), math.sin(t["tilt"]), math.cos(t["tilt"]) * math.cos(t["pan"])]
        assert math.dist(direction, truth) < 0.02
        assert place["view_pixel"] is not None
        # The fractional position is the view's centre itself.
        assert math.dist(place["view_position"], [W / 2, H / 2]) <= 0.05, (t["frame"], place)
        # View pixel i covers [i, i + 1) too; the view's centre is at (W / 2, H / 2).
        scale = min(math.dist(side["mosaic"], point["mosaic"]) for side in (left, right)) / 16
        pixel_centre = [place["view_pixel"][0] + 0.5, place["view_pixel"][1] + 0.5]
        # Within 2 pixels of the view's centre, in view pixels and in mosaic pixels.
        assert math.dist(pixel_centre, [W / 2, H / 2]) <= 2.0, (t["frame"], place)
        assert math.dist(pixel_centre, [W / 2, H / 2]) * scale <= 2.0, (t["frame"], place, scale)
        seen.add(point["facet"])
    # The ball rolls across the bottom sensor and two side sensors.
    assert len(seen) >= 2


def _ball_in_views(runs):
    """({(view, frame)} where the renderer's ball lies wholly inside the view,
    {(view, frame)} where none of it does), judged by 32 directions round its
    rim (its angular radius from the direction of its centre) and its centre:
    all of them in view pixels at least 1 pixel inside the edges, or none of
    them in the view."""
    recording = str(runs["recording"])
    layout, width, height = recording_layout(recording)
    inside, outside = set(), set()
    with Locator(layout, width, height, first_frame(recording, width, height)) as locator:
        for (frame, view), pose in read_poses(runs["folder"] / "poses.jsonl").items():
            t = runs["track"][frame]
            handle = locator.view_at(pose)
            size = api.get_view_size(handle)
            centre = np.array(_direction(t["pan"], t["tilt"]))
            across = np.cross([0.0, 1.0, 0.0], centre)
            across /= np.linalg.norm(across)
            up = np.cross(centre, across)
            shown = []
            for k in range(33):
                a, r = 2 * math.pi * k / 32, t["angular_radius"] if k < 32 else 0.0
                rim = math.cos(r) * centre + math.sin(r) * (math.cos(a) * across + math.sin(a) * up)
                try:
                    x, y = api.spherical_to_view(handle, math.atan2(rim[0], rim[2]) % (2 * math.pi),
                                                 math.asin(rim[1]) % (2 * math.pi))
                    shown.append((1 <= x < size[0] - 1 and 1 <= y < size[1] - 1,
                                  0 <= x < size[0] and 0 <= y < size[1]))
                except PamrixError:
                    shown.append((False, False))
            if all(well for well, _ in shown):
                inside.add((view, frame))
            if not any(seen for _, seen in shown):
                outside.add((view, frame))
    return inside, outside


def _direction(pan, tilt):
    return [math.cos(tilt) * math.sin(pan), math.sin(tilt), math.cos(tilt) * math.cos(pan)]


def test_a_ball_found_by_colour_maps_onto_where_the_renderer_put_it_and_back(runs):
    """Where the renderer put the ball is the mosaic position of its centre
    (the track's "mosaic"); what the detection gives is the centre that the
    locate step fits to the outline it found in the view (the axis of the
    cone of the outline pixels' directions, through the library's own
    conversions). There: the fitted centre's mosaic position within 2 mosaic
    pixels of the renderer's. Back: the renderer's position mapped into the
    view within 2 mosaic pixels' worth of the fitted centre's view position
    (the view offset between them taken back to the mosaic through the
    mapping's local derivative there). Both for every frame of both views
    in which the ball lies wholly inside the view, by the renderer's truth;
    where none of it is in the view, the colour threshold finds nothing."""
    track = runs["track"]
    inside, outside = _ball_in_views(runs)
    keys = [(view, t["frame"]) for view in (0, 1) for t in track]
    found = {(view, frame): find_ball(runs["views"][view][frame]) for view, frame in keys}
    outlines = {key: o for key, o in found.items() if o is not None}
    fitted = dict(zip(outlines, locate(runs, "outlines", [{"frame": frame, "view": view, "outline": o}
                                                          for (view, frame), o in outlines.items()])))
    # The renderer's position and a mosaic pixel to either side of it, in the view.
    offsets = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)]
    places = locate(runs, "places", [{"frame": frame, "view": view, "mosaic": [track[frame]["mosaic"][0] + dx,
                                                                              track[frame]["mosaic"][1] + dy]}
                                     for view, frame in keys for dx, dy in offsets], "--to-view")
    checked = {0: 0, 1: 0}
    for k, (view, frame) in enumerate(keys):
        t = track[frame]
        if (view, frame) in outside:
            assert found[view, frame] is None, (view, frame)
        if (view, frame) not in inside:
            continue
        assert (view, frame) in fitted, (view, frame)
        centre = fitted[view, frame]
        there = math.dist(centre["mosaic"], t["mosaic"])
        assert centre["facet"] == FACETS[t["facet"]], (view, t, centre)
        # The view offset per mosaic pixel along x and along y (central
        # differences, one-sided at a facet's edge).
        place, *aside = places[5 * k:5 * k + 5]
        columns = []
        for plus, minus in ((aside[0], aside[1]), (aside[2], aside[3])):
            ends = [p["view_position"] for p in (plus, minus)]
            steps = 2 - ends.count(None)
            columns.append(np.subtract(*[e or place["view_position"] for e in ends]) / steps)
        offset = np.subtract(place["view_position"], centre["view_position"])
        back = float(np.linalg.norm(np.linalg.solve(np.column_stack(columns), offset)))
        assert there <= 2.0 and back <= 2.0, (view, frame, there, back, centre, place)
        checked[view] += 1
    assert checked[0] == len(track)
    # The fixed view sees the ball wholly for part of its round and none of
    # it for some of the rest.
    assert 0 < checked[1] < len(track) and any(view == 1 for view, _ in outside)


def test_box_outline_goes_back_to_its_view_pixels(runs):
    box = [50, 40, 110, 90]
    polygon = locate(runs, "box", [{"frame": 30, "view": 0, "box": box, "label": "kept"}], "--step", "10")[0]
    assert polygon["label"] == "kept"
    # Clockwise from the top left corner, 10 px apart: 6 + 5 + 6 + 5 points.
    assert len(polygon["polygon"]) == 22 and None not in polygon["polygon"]
    back = locate(runs, "outline", [{"frame": 30, "view": 0, "mosaic": p} for p in polygon["polygon"]], "--to-view")
    expected = [(50 + 10 * k, 40) for k in range(6)] + [(110, 40 + 10 * k) for k in range(5)] + \
               [(110 - 10 * k, 90) for k in range(6)] + [(50, 90 - 10 * k) for k in range(5)]
    for point, (x, y) in zip(back, expected):
        assert math.dist(point["view_pixel"], (x, y)) <= 2.0, (point, x, y)


@pytest.mark.parametrize("lines, args, code, message", [
    (['{"frame": 0, "view": 0, "point": [1, 2]}', "{not json"], [], 3, "detections.jsonl:2: not JSON"),
    (['{"frame": 999, "view": 0, "point": [1, 2]}'], [], 3, "no frame 999 of view 0"),
    (['{"frame": 0, "view": 0, "box": [1, 2, 3]}'], [], 3, '"box" must be a list of 4 numbers'),
    (['{"frame": 0, "view": 0}'], [], 3, 'needs a "point", a "box" or an "outline"'),
    (['{"frame": 0, "view": 0, "outline": [[1, 2], [3, 4]]}'], [], 3, '"outline" must be a list of at least 5'),
    (['{"frame": 0, "view": 0}'], ["--to-view"], 3, '"mosaic" must be a list of 2 numbers'),
])
def test_bad_detections_fail_with_their_line(runs, tmp_path, lines, args, code, message):
    detections = tmp_path / "detections.jsonl"
    detections.write_text("\n".join(lines) + "\n")
    result = run_module("pamrix.locate", "--poses", runs["folder"] / "poses.jsonl", "--recording",
                        runs["recording"], detections, "-o", tmp_path / "out.jsonl", *args, check=False)
    assert result.returncode == code
    assert message in result.stderr
    assert not (tmp_path / "out.jsonl").exists() and not (tmp_path / "out.jsonl.part").exists()


def test_locate_needs_the_camera(runs, tmp_path):
    (tmp_path / "d.jsonl").write_text("")
    result = run_module("pamrix.locate", "--poses", runs["folder"] / "poses.jsonl", tmp_path / "d.jsonl",
                        check=False)
    assert result.returncode == 2 and "--recording" in result.stderr
