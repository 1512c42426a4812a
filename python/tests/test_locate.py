"""python3 -m pamrix.locate on dewarped runs of the sample recording,
against where the scene renderer put the ball."""
import json
import math

import numpy as np
import pytest

from conftest import HEIGHT, WIDTH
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


def _components(mask):
    """Labels of the 8-connected components of a boolean image."""
    labels = np.zeros(mask.shape, int)
    count = 0
    for y, x in zip(*np.nonzero(mask)):
        if labels[y, x]:
            continue
        count += 1
        labels[y, x] = count
        stack = [(y, x)]
        while stack:
            a, b = stack.pop()
            for p in range(max(0, a - 1), min(mask.shape[0], a + 2)):
                for q in range(max(0, b - 1), min(mask.shape[1], b + 2)):
                    if mask[p, q] and not labels[p, q]:
                        labels[p, q] = count
                        stack.append((p, q))
    return labels, count


def find_ball(picture):
    """The box (x0, y0, x1, y1) of the ball by colour: strongly saturated
    pixels, grouped across small gaps, the group with the most hues (the
    painted arrow on the paving has one), the largest of those; None when
    there is none."""
    rgb = picture.astype(int)
    saturation = rgb.max(2) - rgb.min(2)
    mask = saturation > 90
    grown = mask.copy()
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            grown[max(0, dy):grown.shape[0] + min(0, dy), max(0, dx):grown.shape[1] + min(0, dx)] |= \
                mask[max(0, -dy):mask.shape[0] - max(0, dy), max(0, -dx):mask.shape[1] - max(0, dx)]
    labels, count = _components(grown)
    hue = np.degrees(np.arctan2(math.sqrt(3) * (rgb[..., 1] - rgb[..., 2]),
                                2 * rgb[..., 0] - rgb[..., 1] - rgb[..., 2])) % 360
    best = None
    for label in range(1, count + 1):
        pixels = (labels == label) & mask
        n = int(pixels.sum())
        if n < 12:
            continue
        bins = np.bincount((hue[pixels] // 30).astype(int), minlength=12)
        key = (int((bins >= 0.05 * n).sum()), n)
        if best is None or key > best[0]:
            best = (key, pixels)
    if best is None:
        return None
    ys, xs = np.nonzero(best[1])
    return [int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1]


def inside_polygon(point, polygon):
    x, y = point
    inside = False
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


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
        # View pixel i covers [i, i + 1) too; the view's centre is at (W / 2, H / 2).
        scale = min(math.dist(side["mosaic"], point["mosaic"]) for side in (left, right)) / 16
        pixel_centre = [place["view_pixel"][0] + 0.5, place["view_pixel"][1] + 0.5]
        # Within 2 pixels of the view's centre, in view pixels and in mosaic pixels.
        assert math.dist(pixel_centre, [W / 2, H / 2]) <= 2.0, (t["frame"], place)
        assert math.dist(pixel_centre, [W / 2, H / 2]) * scale <= 2.0, (t["frame"], place, scale)
        seen.add(point["facet"])
    # The ball rolls across the bottom sensor and two side sensors.
    assert len(seen) >= 2


def _direction(pan, tilt):
    return [math.cos(tilt) * math.sin(pan), math.sin(tilt), math.cos(tilt) * math.cos(pan)]


def _angle(a, b):
    return math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(a, b)))))


def test_a_ball_found_by_colour_maps_onto_the_ball_the_renderer_put_there_and_back(runs):
    """The colour threshold sees the ball's coloured segments, not its white
    one and its caps, and near the painted arrow it may take in a piece of
    the arrow too, so the box's centre lies on or next to the ball's disc:
    within 1.5 angular radii of its centre, both ways."""
    track = runs["track"]
    checked = {0: 0, 1: 0}
    hidden = 0
    for view, frames in enumerate(runs["views"]):
        boxes = {}
        for t in track:
            box = find_ball(frames[t["frame"]])
            if box is not None:
                boxes[t["frame"]] = box
        places = locate(runs, f"places{view}", [{"frame": t["frame"], "view": view, "mosaic": t["mosaic"]}
                                               for t in track], "--to-view")
        size = (W, H) if view == 0 else FIXED
        found = sorted(boxes.items())
        centres = [[(b[0] + b[2]) / 2 - 0.5, (b[1] + b[3]) / 2 - 0.5] for _, b in found]
        points = locate(runs, f"found{view}", [{"frame": f, "view": view, "point": c}
                                              for (f, _), c in zip(found, centres)]
                        + [{"frame": f, "view": view, "point": [c[0] + 10 if c[0] + 11 < size[0] else c[0] - 10, c[1]]}
                           for (f, _), c in zip(found, centres)])
        outlines = locate(runs, f"boxes{view}", [{"frame": f, "view": view, "box": b} for f, b in found])
        at = {f: (c, points[k], points[k + len(found)], outlines[k]) for k, ((f, _), c) in enumerate(zip(found, centres))}
        for t, place in zip(track, places):
            pixel = place["view_pixel"]
            # In view: the ball's centre at least a few pixels inside.
            visible = pixel is not None and 4 <= pixel[0] < size[0] - 4 and 4 <= pixel[1] < size[1] - 4
            if not visible:
                hidden += pixel is None
                continue
            assert t["frame"] in at, (view, t["frame"], pixel)
            centre, point, aside, outline = at[t["frame"]]
            truth = _direction(t["pan"], t["tilt"])
            # There: the box centre's direction lies on (or next to) the ball.
            reach = 1.5 * t["angular_radius"]
            assert _angle(_direction(point["pan"], point["tilt"]), truth) <= reach, (view, t, point)
            # Back: the renderer's position lands within the ball's radius of the box centre.
            per_pixel = _angle(_direction(point["pan"], point["tilt"]), _direction(aside["pan"], aside["tilt"])) / 10
            assert math.dist([pixel[0] + 0.5, pixel[1] + 0.5], [c + 0.5 for c in centre]) * per_pixel \
                <= reach, (view, t, centre)
            # The box's outline on the mosaic reaches the ball's sensor.
            assert FACETS[t["facet"]] in outline["facets"]
            checked[view] += 1
    assert checked[0] == len(track)
    # The fixed view sees the ball for part of its round and not for the rest.
    assert 0 < checked[1] < len(track) and hidden > 0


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
    (['{"frame": 0, "view": 0}'], [], 3, 'needs a "point" or a "box"'),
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
