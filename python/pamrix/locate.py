"""Where in the camera a detection was: view pixels of a dewarped output mapped
to directions and mosaic positions at the pose each frame was rendered at,
and mosaic positions mapped back to the view pixels of a frame.

    python3 -m pamrix.locate --poses run.poses.jsonl --recording in.mp4 detections.jsonl -o located.jsonl
    python3 -m pamrix.locate --poses run.poses.jsonl --recording in.mp4 --to-view places.jsonl

The pose log is the one pamrix-dewarp --pose-log writes: one line per output
frame and view with the pan, tilt and zoom the view was rendered at, its kind
and size. Each detection line names the output frame and the view and holds
a point or a box in view pixels:

    {"frame": 12, "view": 0, "point": [320, 180]}
    {"frame": 12, "view": 0, "box": [300, 150, 340, 200], "label": "ball"}
    {"frame": 12, "view": 0, "outline": [[310, 162], [311, 161], ...]}

and comes out with its other fields kept and, for a point, "pan" and "tilt"
(radians), "mosaic" ([x, y], the mosaic pixel) and "facet" (the sensor's cube
face: front, back, left, right, top or bottom); a box becomes "polygon", the
mosaic positions of points sampled along its four edges (clockwise from the
top left corner), with the facet of each. A point or polygon vertex that
shows no picture gets null. An outline (at least 5 view pixels round the rim
of a round object, such as the edge pixels of a blob that a detector found)
gives the object's centre as the camera sees it: the axis of the cone of the
pixels' directions (a plane fitted to their unit vectors), which for a ball
is the direction of its centre, as "pan", "tilt", "angular_radius" (of the
cone, radians), "mosaic" (fractional: in pixel units, pixel (x, y) covering
[x, x + 1) x [y, y + 1)), "facet" and "view_position" (the axis in the view,
fractional likewise). With --to-view, each line holds a mosaic position and a
frame ({"frame": 12, "view": 0, "mosaic": [410.3, 1502.7]}) and comes out
with "view_pixel" ([x, y], the view pixel that shows the library's integer
mosaic point nearest to the position: the point (x, y) is the top left corner
of pixel (x, y)) and "view_position" (the fractional view position of the
position itself), each null where the position is not visible in that
frame's view.

The library converts whole pixels and integer points; the fractional
positions come from its conversions at the whole pixels and points round the
position (the directions of the 4 x 4 integer mosaic points round a mosaic
pixel, of the centres of the 3 x 3 view pixels round a view pixel), fitted
with an affine map of the plane tangent to the direction.

Exit codes: 0 done, 1 failure, 2 bad arguments, 3 an input cannot be read or
a line of it is malformed (its line number in the message).
"""
import argparse
import json
import math
import os
import subprocess
import sys

import numpy as np

from . import api
from ._ffprobe import ProbeError, ffprobe
from .egl import HeadlessGL
from .errors import PamrixError

FACET_NAMES = {1: "front", 2: "back", 3: "left", 4: "right", 5: "top", 6: "bottom"}
_KINDS = {"immersive": api.VIEW_IMMERSIVE, "mercator": api.VIEW_MERCATOR, "270": api.VIEW_OPTIMIZED_270}

EXIT_FAILURE, EXIT_USAGE, EXIT_INPUT = 1, 2, 3


class InputError(Exception):
    """An input file that cannot be read or holds a malformed line."""


def parse_layout(layout_info):
    """The facets of a version 1 layout info string as (type, src_x, src_y,
    src_width, src_height) in fractions of the mosaic."""
    fields = layout_info.split(",")
    try:
        count = int(fields[1])
        if not fields[0].startswith("v1") or len(fields) != 2 + 9 * count:
            raise ValueError
        return [(int(fields[2 + 9 * i]), *(float(v) for v in fields[3 + 9 * i:7 + 9 * i])) for i in range(count)]
    except (IndexError, ValueError):
        raise InputError("the layout info string is not a version 1 string") from None


def facet_at(facets, width, height, x, y):
    """The name of the facet whose source rectangle holds mosaic pixel (x, y),
    or None."""
    mx, my = (x + 0.5) / width, (y + 0.5) / height
    for kind, sx, sy, sw, sh in facets:
        if kind != 0 and sx <= mx < sx + sw and sy <= my < sy + sh:
            return FACET_NAMES.get(kind)
    return None


def read_jsonl(path):
    """(line number, object) of every non-empty line."""
    try:
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                if not line.strip():
                    continue
                try:
                    record = json.loads(line)
                except ValueError as error:
                    raise InputError(f"{path}:{number}: not JSON: {error}") from None
                if not isinstance(record, dict):
                    raise InputError(f"{path}:{number}: not a JSON object")
                yield number, record
    except OSError as error:
        raise InputError(f"cannot read {path}: {error.strerror}") from None


def read_poses(path):
    """The pose log as {(frame, view): record}."""
    poses = {}
    for number, record in read_jsonl(path):
        try:
            key = (int(record["frame"]), int(record["view"]))
            if record["kind"] not in _KINDS:
                raise ValueError(f"unknown view kind {record['kind']!r}")
            for name in ("pan", "tilt", "zoom_abs"):
                float(record[name])
            int(record["width"]), int(record["height"])
        except (KeyError, TypeError, ValueError) as error:
            raise InputError(f"{path}:{number}: not a pose record ({error})") from None
        poses[key] = record
    return poses


def recording_layout(path):
    """(layout info string, width, height) of a recording: its pamrix_layout
    tag and video size, read with ffprobe."""
    try:
        info = json.loads(ffprobe(path, "-select_streams", "v:0", "-show_entries",
                                  "stream=width,height:stream_tags=pamrix_layout:format_tags=pamrix_layout",
                                  "-of", "json"))
    except ProbeError as error:
        raise InputError(str(error)) from None
    streams = info.get("streams") or []
    if not streams:
        raise InputError(f"{path}: no video stream")
    layout = (info.get("format", {}).get("tags", {}).get("pamrix_layout")
              or streams[0].get("tags", {}).get("pamrix_layout"))
    if not layout:
        raise InputError(f"{path}: no pamrix_layout tag; give the layout with --layout and --mosaic")
    return layout, int(streams[0]["width"]), int(streams[0]["height"])


def first_frame(path, width, height):
    """The first frame of a recording as a flat I420 array (ffmpeg decodes it)."""
    command = ["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"]
    result = subprocess.run(command, capture_output=True, check=False)
    size = width * height + 2 * (width // 2) * (height // 2)
    if result.returncode != 0 or len(result.stdout) < size:
        raise InputError(f"{path}: its first frame cannot be decoded")
    return np.frombuffer(result.stdout, np.uint8, size)


class Locator:
    """Library views set to logged poses over a stream of the camera's layout.

    Each pose is applied to a view without PTZ limits, with the absolute
    zoom and the angle the log holds: those are what the view was rendered
    at, and limits applied a second time could move it. The conversions are
    the library's own. Use a Locator on the thread that created it.
    """

    def __init__(self, layout, width, height, frame_i420=None):
        self.facets = parse_layout(layout)
        self.width, self.height = width, height
        self._gl = HeadlessGL()
        self._context = self._stream = None
        self._views = {}
        try:
            self._context = api.gl_create_context(api.STREAM_NOT_MIPMAPPED, api.FORMAT_I420)
            self._stream = api.gl_create_video_stream(self._context, layout, width, height, 1)
            if frame_i420 is not None:
                # The data bounds that panorama views span come from the picture.
                frame_buffer = api.gl_get_frame_buffer(self._stream)
                frame_buffer.write(frame_i420)
                api.gl_release_frame_buffer(self._stream, frame_buffer, True)
        except BaseException:
            self.close()
            raise

    def view_at(self, pose):
        """A library view showing what the pose record's view showed."""
        kind = pose["kind"]
        view = self._views.get(kind)
        if view is None:
            view = api.gl_create_view_generator(self._context, _KINDS[kind])
            if kind == "immersive":
                api.set_ptz_limit_options(view, 0, False, False, False)
            self._views[kind] = view
        if api.get_view_size(view) != (int(pose["width"]), int(pose["height"])):
            api.gl_resize_view(view, int(pose["width"]), int(pose["height"]))
        if kind == "immersive":
            api.set_zoom_2(view, float(pose["zoom_abs"]))
        api.set_view_angle(view, float(pose["pan"]), float(pose["tilt"]))
        return view

    def _mosaic(self, view, x, y):
        mx, my = api.gl_view_to_mosaic_pos(view, x, y)
        return None if mx < 0 or my < 0 else (mx, my)

    def locate_point(self, pose, x, y):
        """{"pan", "tilt", "mosaic", "facet"} of view pixel (x, y) (None values
        where the pixel shows no picture)."""
        view = self.view_at(pose)
        xi, yi = int(round(x)), int(round(y))
        try:
            pan, tilt = api.view_to_spherical(view, xi, yi)
        except PamrixError:
            pan = tilt = None
        mosaic = self._mosaic(view, xi, yi)
        facet = facet_at(self.facets, self.width, self.height, *mosaic) if mosaic else None
        return {"pan": pan, "tilt": tilt, "mosaic": list(mosaic) if mosaic else None, "facet": facet}

    def box_outline(self, x0, y0, x1, y1, step=4.0):
        """View points along the box's edges, clockwise from (x0, y0), about
        step pixels apart, each corner once."""
        def edge(ax, ay, bx, by):
            count = max(1, int(math.ceil(max(abs(bx - ax), abs(by - ay)) / step)))
            return [(ax + (bx - ax) * k / count, ay + (by - ay) * k / count) for k in range(count)]
        return (edge(x0, y0, x1, y0) + edge(x1, y0, x1, y1) + edge(x1, y1, x0, y1) + edge(x0, y1, x0, y0))

    def locate_box(self, pose, x0, y0, x1, y1, step=4.0):
        """{"polygon", "facets"}: the mosaic position (or None) and facet of
        each sampled point of the box's edges."""
        view = self.view_at(pose)
        polygon, facets = [], []
        for x, y in self.box_outline(x0, y0, x1, y1, step):
            mosaic = self._mosaic(view, int(round(x)), int(round(y)))
            polygon.append(list(mosaic) if mosaic else None)
            facets.append(facet_at(self.facets, self.width, self.height, *mosaic) if mosaic else None)
        return {"polygon": polygon, "facets": facets}

    def _around(self, view, column, row):
        """The library's directions of the integer mosaic points (x, y) of the
        4 x 4 block round pixel (column, row), as ((x, y), unit vector), without
        those of another facet: a point on a facet's edge may be taken in the
        facet beside it in the mosaic, whose picture shows another direction."""
        points = []
        for y in range(row - 1, row + 3):
            for x in range(column - 1, column + 3):
                try:
                    points.append(((x, y), _unit(*api.gl_mosaic_pos_to_spherical(view, x, y))))
                except PamrixError:
                    pass
        if len(points) < 3:
            return []
        centre = np.median([d for _, d in points], axis=0)
        centre /= np.linalg.norm(centre)
        # Neighbouring points are about a pixel's angle apart; a point of
        # another facet lies tens of degrees away.
        angles = [math.acos(min(1.0, float(d @ centre))) for _, d in points]
        distances = [math.dist(p, (column + 0.5, row + 0.5)) for p, _ in points]
        pixel = np.median([a / r for a, r in zip(angles, distances)])
        return [point for point, a, r in zip(points, angles, distances) if a <= 3.0 * pixel * (r + 1.0)]

    def mosaic_position(self, view, direction):
        """The fractional mosaic position (pixel units) of a unit direction, or
        None where no facet shows it: the library gives the pixel; the position
        in it comes from the library's directions of the integer points round
        it, fitted with an affine map of the plane tangent at the direction."""
        pan, tilt = _angles(direction)
        column, row = api.gl_spherical_to_mosaic_pos(view, pan, tilt)
        if column < 0 or row < 0:
            return None
        around = self._around(view, column, row)
        if len(around) < 3:
            return [column + 0.5, row + 0.5]
        x, y = _affine([_tangent(d, direction) for _, d in around], [p for p, _ in around], [0.0, 0.0])
        return [x, y]

    def mosaic_direction(self, view, mosaic_x, mosaic_y):
        """The unit direction of a fractional mosaic position, or None where no
        facet holds it: the library's directions of the integer points round
        it, fitted with an affine map onto the plane tangent there."""
        column, row = math.floor(mosaic_x), math.floor(mosaic_y)
        if facet_at(self.facets, self.width, self.height, column, row) is None:
            return None
        around = self._around(view, column, row)
        if len(around) < 3:
            return None
        centre = np.mean([d for _, d in around], axis=0)
        centre /= np.linalg.norm(centre)
        u, v = _affine([p for p, _ in around], [_tangent(d, centre) for _, d in around], [mosaic_x, mosaic_y])
        e1, e2 = _basis(centre)
        direction = centre + u * e1 + v * e2
        return direction / np.linalg.norm(direction)

    def view_position(self, view, direction):
        """The fractional view position (pixel units: pixel i covers [i, i + 1))
        of a unit direction, or None where the view does not show it: the
        library gives the pixel; the position in it comes from the library's
        directions of the centres of the pixels round it."""
        try:
            x, y = api.spherical_to_view(view, *_angles(direction))
        except PamrixError:
            return None
        width, height = api.get_view_size(view)
        if not (0 <= x < width and 0 <= y < height):
            return None
        centres, tangents = [], []
        for j in range(max(0, y - 1), min(height, y + 2)):
            for i in range(max(0, x - 1), min(width, x + 2)):
                try:
                    d = _unit(*api.view_to_spherical(view, i, j))
                except PamrixError:
                    continue
                centres.append((i + 0.5, j + 0.5))
                tangents.append(_tangent(d, direction))
        if len(centres) < 3:
            return [x + 0.5, y + 0.5]
        return list(_affine(tangents, centres, [0.0, 0.0]))

    def locate_outline(self, pose, points):
        """{"pan", "tilt", "angular_radius", "mosaic", "facet", "view_position"}
        of the round object whose outline passes through the view pixels
        points: the axis of the cone of their directions (a plane fitted to
        the unit vectors, least squares), which for a ball is the direction
        of its centre; its fractional mosaic and view positions."""
        view = self.view_at(pose)
        directions = []
        for x, y in points:
            try:
                directions.append(_unit(*api.view_to_spherical(view, int(round(x)), int(round(y)))))
            except PamrixError:
                pass
        if len(directions) < 5:
            return dict.fromkeys(("pan", "tilt", "angular_radius", "mosaic", "facet", "view_position"))
        directions = np.array(directions)
        mean = directions.mean(axis=0)
        axis = np.linalg.eigh(np.cov((directions - mean).T))[1][:, 0]
        if axis @ mean < 0:
            axis = -axis
        pan, tilt = _angles(axis)
        mosaic = self.mosaic_position(view, axis)
        facet = facet_at(self.facets, self.width, self.height, *map(math.floor, mosaic)) if mosaic else None
        return {"pan": pan, "tilt": tilt, "angular_radius": math.acos(min(1.0, float(np.mean(directions @ axis)))),
                "mosaic": mosaic, "facet": facet, "view_position": self.view_position(view, axis)}

    def to_view(self, pose, mosaic_x, mosaic_y):
        """The view pixel [x, y] of a mosaic position (pixel units, rounded to
        the nearest integer point) in the pose's view, or None where it is not
        visible there."""
        view = self.view_at(pose)
        try:
            x, y = api.gl_mosaic_pos_to_view(view, math.floor(mosaic_x + 0.5), math.floor(mosaic_y + 0.5))
        except PamrixError:
            return None
        width, height = api.get_view_size(view)
        return [x, y] if 0 <= x < width and 0 <= y < height else None

    def to_view_position(self, pose, mosaic_x, mosaic_y):
        """The fractional view position [x, y] of a fractional mosaic position
        in the pose's view, or None where it is not visible there."""
        view = self.view_at(pose)
        direction = self.mosaic_direction(view, mosaic_x, mosaic_y)
        return None if direction is None else self.view_position(view, direction)

    def close(self):
        for view in self._views.values():
            api.gl_delete_view_generator(view)
        self._views = {}
        if self._stream is not None:
            api.gl_delete_video_stream(self._stream)
            self._stream = None
        if self._context is not None:
            api.gl_delete_context(self._context)
            self._context = None
        if self._gl is not None:
            self._gl.close()
            self._gl = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _unit(pan, tilt):
    """The unit vector of the direction (pan, tilt) (pan round the vertical
    from +Z toward +X, tilt up from the horizon)."""
    return np.array([math.cos(tilt) * math.sin(pan), math.sin(tilt), math.cos(tilt) * math.cos(pan)])


def _angles(direction):
    """(pan, tilt) of a unit vector, each in [0, 2 pi) as the library gives them."""
    x, y, z = (float(v) for v in direction)
    return math.atan2(x, z) % (2 * math.pi), math.asin(max(-1.0, min(1.0, y))) % (2 * math.pi)


def _basis(direction):
    """Two unit vectors across a unit direction."""
    e1 = np.cross([0.0, 1.0, 0.0], direction)
    if np.linalg.norm(e1) < 1e-6:
        e1 = np.cross([1.0, 0.0, 0.0], direction)
    e1 /= np.linalg.norm(e1)
    return e1, np.cross(direction, e1)


def _tangent(d, centre):
    """Where the ray along unit vector d meets the plane tangent to the unit
    sphere at centre, in the coordinates of _basis(centre)."""
    e1, e2 = _basis(centre)
    return [float(d @ e1) / float(d @ centre), float(d @ e2) / float(d @ centre)]


def _affine(source, target, at):
    """The affine map fitted (least squares) to take the source points onto
    the target points, at the point at."""
    a = np.column_stack([np.asarray(source, float), np.ones(len(source))])
    coefficients = np.linalg.lstsq(a, np.asarray(target, float), rcond=None)[0]
    return [float(v) for v in np.append(np.asarray(at, float), 1.0) @ coefficients]


def _is_numbers(value, count):
    return (isinstance(value, list) and len(value) == count
            and all(isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) for v in value))


def _numbers(record, name, count, where):
    value = record.get(name)
    if not _is_numbers(value, count):
        raise InputError(f"{where}: \"{name}\" must be a list of {count} numbers")
    return value


def _points(record, name, where):
    value = record.get(name)
    if not isinstance(value, list) or len(value) < 5 or not all(_is_numbers(p, 2) for p in value):
        raise InputError(f"{where}: \"{name}\" must be a list of at least 5 [x, y] points")
    return value


def locate_records(locator, poses, records, path, to_view=False, step=4.0):
    """The located copy of every (line number, record)."""
    for number, record in records:
        where = f"{path}:{number}"
        try:
            key = (int(record["frame"]), int(record.get("view", 0)))
        except (KeyError, TypeError, ValueError):
            raise InputError(f"{where}: needs \"frame\" (and \"view\", 0 by default) as integers") from None
        pose = poses.get(key)
        if pose is None:
            raise InputError(f"{where}: the pose log has no frame {key[0]} of view {key[1]}")
        out = dict(record)
        if to_view:
            mx, my = _numbers(record, "mosaic", 2, where)
            out["view_pixel"] = locator.to_view(pose, mx, my)
            out["view_position"] = locator.to_view_position(pose, mx, my)
        elif "box" in record:
            x0, y0, x1, y1 = _numbers(record, "box", 4, where)
            out.update(locator.locate_box(pose, min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1), step))
        elif "outline" in record:
            out.update(locator.locate_outline(pose, _points(record, "outline", where)))
        elif "point" in record:
            out.update(locator.locate_point(pose, *_numbers(record, "point", 2, where)))
        else:
            raise InputError(f"{where}: needs a \"point\", a \"box\" or an \"outline\"")
        yield out


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m pamrix.locate", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("detections", help="JSONL of detections (or of mosaic positions with --to-view)")
    parser.add_argument("--poses", required=True, help="the pose log of the run (pamrix-dewarp --pose-log)")
    parser.add_argument("--recording", help="the recording the run dewarped (its layout tag, size and first frame)")
    parser.add_argument("--layout", help="the layout info string, when the recording does not hold it")
    parser.add_argument("--mosaic", help="WIDTHxHEIGHT of the mosaic, with --layout")
    parser.add_argument("--to-view", action="store_true", help="map mosaic positions to view pixels")
    parser.add_argument("--step", type=float, default=4.0, help="view pixels between the sampled points of a box edge")
    parser.add_argument("-o", "--output", help="output JSONL (default: standard output)")
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        return EXIT_USAGE if stop.code else 0
    if bool(args.layout) != bool(args.mosaic) or (args.layout is None and args.recording is None):
        print("pamrix.locate: give --recording, or --layout with --mosaic", file=sys.stderr)
        return EXIT_USAGE
    if not args.step > 0:
        print("pamrix.locate: --step must be positive", file=sys.stderr)
        return EXIT_USAGE
    partial = None
    try:
        if args.layout:
            try:
                width, height = (int(v) for v in args.mosaic.lower().split("x"))
            except ValueError:
                print(f"pamrix.locate: --mosaic {args.mosaic}: not WIDTHxHEIGHT", file=sys.stderr)
                return EXIT_USAGE
            layout, frame = args.layout, None
            if args.recording:
                frame = first_frame(args.recording, width, height)
        else:
            layout, width, height = recording_layout(args.recording)
            frame = first_frame(args.recording, width, height)
        poses = read_poses(args.poses)
        with Locator(layout, width, height, frame) as locator:
            located = locate_records(locator, poses, read_jsonl(args.detections), args.detections,
                                     args.to_view, args.step)
            if args.output:
                partial = args.output + ".part"
                with open(partial, "w", encoding="utf-8") as out:
                    for record in located:
                        out.write(json.dumps(record) + "\n")
                os.replace(partial, args.output)
                partial = None
            else:
                for record in located:
                    sys.stdout.write(json.dumps(record) + "\n")
    except InputError as error:
        print(f"pamrix.locate: {error}", file=sys.stderr)
        return EXIT_INPUT
    except (OSError, PamrixError) as error:
        print(f"pamrix.locate: {error}", file=sys.stderr)
        return EXIT_FAILURE
    finally:
        if partial is not None and os.path.exists(partial):
            os.remove(partial)
    return 0


if __name__ == "__main__":
    sys.exit(main())
