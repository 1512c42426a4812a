#!/usr/bin/env python3
"""pamrix-viewer under Xvfb, driven as a person drives it.

Each case starts its own X server (Xvfb) and viewer, moves the real pointer
and presses real keys with xdotool, takes the X server's picture of the
window with xwd, and checks what the viewer reports (its state line on key P,
its window title, its screenshot PNG on key S) against the library's own
answers from pamrix_viewer_probe, a headless program that shows the same
frame in the same pose. Xvfb and the viewer are stopped on every path; they
also die with this driver (parent-death signal).

    viewer_test.py --viewer PATH --probe PATH --make-sample PATH --work DIR CASE
"""
import argparse
import ctypes
import json
import math
import os
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import zlib

LAYOUT = ("v2.0,0.2,1,4,"
          "1,0,0,1,0.21653,0,0.3284,1,0.6716,"
          "3,0,0.22615007,1,0.21653,0,0.3284,1,0.6716,"
          "4,0,0.45231,1,0.21653,0,0.3284,1,0.6716,"
          "6,0,0.66883,1,0.3223899,0,0,1,1")
FRAMES = 20
WIDTH, HEIGHT = 400, 250


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def close(a, b, tol):
    return abs(a - b) <= tol


def angle_diff(a, b):
    """Signed difference of two angles in radians, in (-pi, pi]."""
    d = math.fmod(a - b, 2 * math.pi)
    if d > math.pi:
        d -= 2 * math.pi
    if d <= -math.pi:
        d += 2 * math.pi
    return d


def _die_with_parent():
    # PR_SET_PDEATHSIG: a child that outlives a killed driver gets SIGKILL.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)
    except OSError:
        pass


# ---- pictures -------------------------------------------------------------

def read_xwd(data):
    """An xwd dump (ZPixmap, 24 or 32 bits per pixel) as (width, height, RGB bytes)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    expect(pixmap_format == 2 and bits_per_pixel in (24, 32), "unexpected xwd format")
    offset = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    out = bytearray(width * height * 3)
    for y in range(height):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        if step == 4 and endian == "little" and (rs, gs, bs) == (16, 8, 0):
            # The usual TrueColor layout: B, G, R, X in memory.
            out[y * width * 3: (y + 1) * width * 3] = bytes(
                b for i in range(0, len(row), 4) for b in (row[i + 2], row[i + 1], row[i]))
            continue
        for x in range(width):
            v = int.from_bytes(row[x * step:(x + 1) * step], endian)
            o = (y * width + x) * 3
            out[o] = (v & red_mask) >> rs
            out[o + 1] = (v & green_mask) >> gs
            out[o + 2] = (v & blue_mask) >> bs
    return width, height, bytes(out)


def read_png(path):
    """An 8-bit RGB or RGBA PNG as (width, height, RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG file")
    pos, idat = 8, b""
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            expect(depth == 8 and color in (2, 6) and interlace == 0, "unexpected PNG format")
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    prev = bytearray(stride)
    out = bytearray()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        c = channels
        if kind == 1:
            for i in range(c, stride):
                line[i] = (line[i] + line[i - c]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:
            for i in range(stride):
                left = line[i - c] if i >= c else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - c] if i >= c else 0
                b = prev[i]
                cc = prev[i - c] if i >= c else 0
                p = a + b - cc
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - cc)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else cc)
                line[i] = (line[i] + pred) & 255
        if channels == 4:
            out += bytes(v for i, v in enumerate(line) if i % 4 != 3)
        else:
            out += line
        prev = line
    return width, height, bytes(out)


def picture_diff(a, b):
    """Largest channel difference and the number of differing channel values."""
    expect(a[:2] == b[:2], "picture sizes differ: %dx%d and %dx%d" % (a[0], a[1], b[0], b[1]))
    largest, count = 0, 0
    if a[2] == b[2]:
        return 0, 0
    for x, y in zip(a[2], b[2]):
        if x != y:
            count += 1
            largest = max(largest, abs(x - y))
    return largest, count


def pixel(picture, x, y):
    o = (y * picture[0] + x) * 3
    return tuple(picture[2][o:o + 3])


# ---- processes ------------------------------------------------------------

class Harness:
    def __init__(self, args):
        self.viewer_path = args.viewer
        self.probe_path = args.probe
        self.make_sample_path = args.make_sample
        self.work = args.work
        self.procs = []
        self.display = None
        self.recording = os.path.join(self.work, "mosaic.mkv")

    def cleanup(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=3)
        self.procs = []

    def make_recording(self, path=None, layout=LAYOUT):
        """A small stacked mosaic (the camera's layout at a quarter size) of
        moving test patterns, with the layout tag in the container."""
        path = path or self.recording
        command = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                   "-i", "testsrc2=size=216x670:rate=10:duration=%g" % (FRAMES / 10.0),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
        if layout is not None:
            command += ["-metadata", "pamrix_layout=" + layout]
        subprocess.run(command + [path], check=True, timeout=30)
        return path

    def start_x(self):
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=_die_with_parent)
        self.procs.append(proc)
        os.close(write_fd)
        number = b""
        deadline = time.time() + 15
        while not number.endswith(b"\n"):
            expect(time.time() < deadline and proc.poll() is None, "Xvfb did not start")
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        expect(number.strip().isdigit(), "Xvfb gave no display number")
        self.display = ":" + number.decode().strip()
        return self.display

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def xdo(self, *args, timeout=10):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), capture_output=True,
                                text=True, timeout=timeout)
        expect(result.returncode == 0, "xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def probe(self, view, size, frame=0, zoom2=None, angle=None, pixels=(), png=None, corridor=False,
              tilt_correction=False):
        command = [self.probe_path, self.recording, "--view", view, "--size", "%dx%d" % size,
                   "--frame", str(frame)]
        if zoom2 is not None:
            command += ["--zoom2", repr(zoom2)]
        if angle is not None:
            command += ["--angle", "%r,%r" % angle]
        for x, y in pixels:
            command += ["--pixel", "%d,%d" % (x, y)]
        if png:
            command += ["--png", png]
        if corridor:
            command.append("--corridor")
        if tilt_correction:
            command.append("--tilt-correction")
        result = subprocess.run(command, capture_output=True, text=True, timeout=30,
                                env=dict(os.environ, EGL_PLATFORM="surfaceless"))
        expect(result.returncode == 0, "probe failed: " + result.stderr)
        return json.loads(result.stdout)

    def probe_view(self, state, index, **kw):
        """The probe in the pose of the viewer's visible view number index."""
        v = state["views"][index]
        return self.probe(v["kind"], tuple(v["size"]), frame=state["frame"], zoom2=v["zoom2"],
                          angle=(v["pan"], v["tilt"]), corridor=state["corridor_correction"],
                          tilt_correction=state["tilt_correction"], **kw)


class Viewer:
    """A running pamrix-viewer with its window on the harness's X server."""

    def __init__(self, harness, *options, size=(WIDTH, HEIGHT)):
        self.h = harness
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([harness.viewer_path, "--size", "%dx%d" % size,
                                      "--screenshot-dir", harness.work] + list(options) + [harness.recording],
                                     env=harness.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, preexec_fn=_die_with_parent)
        harness.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.time() + 20
        self.window = None
        while self.window is None:
            if self.proc.poll() is not None:
                raise Failure("the viewer exited with %d: %s" % (self.proc.returncode, self.proc.stderr.read()))
            expect(time.time() < deadline, "the viewer's window did not appear")
            # Only a mapped window can take the keyboard focus.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^pamrix-viewer"],
                                   env=harness.env(),
                                   capture_output=True, text=True, timeout=10).stdout.split()
            if found:
                self.window = found[0]
            else:
                time.sleep(0.1)
        harness.xdo("windowfocus", "--sync", self.window)
        geometry = dict(line.split("=") for line in harness.xdo("getwindowgeometry", "--shell",
                                                                 self.window).split())
        self.origin = (int(geometry["X"]), int(geometry["Y"]))

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def next_line(self, kind, timeout=15):
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            expect(left > 0, "no %s line from the viewer" % kind)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            record = json.loads(line)
            if record.get("type") == kind:
                return record

    def key(self, *names):
        self.h.xdo("key", "--delay", "20", *names)

    def state(self):
        self.key("p")
        return self.next_line("state")

    def move(self, x, y):
        self.h.xdo("mousemove", self.origin[0] + x, self.origin[1] + y)

    def drag(self, start, end, steps=12):
        self.move(*start)
        self.h.xdo("mousedown", "1")
        for i in range(1, steps + 1):
            t = i / steps
            self.move(round(start[0] + (end[0] - start[0]) * t), round(start[1] + (end[1] - start[1]) * t))
        self.h.xdo("mouseup", "1")

    def click(self, x, y, repeat=1):
        self.move(x, y)
        self.h.xdo("click", "--repeat", repeat, "--delay", "60", "1")

    def wheel(self, up, clicks):
        self.h.xdo("click", "--repeat", clicks, "--delay", "30", "4" if up else "5")

    def title(self):
        return self.h.xdo("getwindowname", self.window).strip()

    def window_picture(self):
        self.state()  # every event before this one has been handled and drawn
        result = subprocess.run(["xwd", "-id", self.window, "-silent"], env=self.h.env(), capture_output=True,
                                timeout=20)
        expect(result.returncode == 0, "xwd failed")
        return read_xwd(result.stdout)

    def screenshot(self):
        self.key("s")
        return self.next_line("screenshot")["path"]

    def quit(self):
        self.key("q")
        try:
            code = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not quit on Q")
        if code != 0:
            raise Failure("the viewer exited with %d: %s" % (code, self.proc.stderr.read()))


# ---- cases ----------------------------------------------------------------

def angular_pixel(state, index=0):
    """Radians per view pixel (vertical) of an immersive view, roughly."""
    v = state["views"][index]
    fov = math.pi / 2 * (1 - v["zoom2"]) + math.pi / 100 * v["zoom2"]
    return fov / v["size"][1]


def expect_direction_under(h, state, index, x, y, direction, tol, what):
    """The probe, in the viewer's pose, finds direction at tile pixel (x, y)."""
    got = h.probe_view(state, index, pixels=[(x, y)])["pixels"][0]
    expect(got is not None, "%s: pixel %d,%d shows no picture" % (what, x, y))
    dp, dt = angle_diff(got[0], direction[0]), angle_diff(got[1], direction[1])
    expect(abs(dp) <= tol and abs(dt) <= tol,
           "%s: direction under %d,%d is %.5f,%.5f, expected %.5f,%.5f" % (what, x, y, got[0], got[1],
                                                                            direction[0], direction[1]))


def case_drag(h):
    """Grab and drag: the direction grabbed stays under the cursor, so the
    view turns by the angle between the start and end pixels."""
    v = Viewer(h, "--paused")
    # Zoomed in at the centre, the view has room to turn inside the limits.
    v.move(200, 125)
    v.wheel(True, 8)
    s0 = v.state()
    tol = 0.25 * angular_pixel(s0)
    # Back and forth round the centre of the data, clear of the limits.
    for start, end in [((200, 125), (280, 125)), ((280, 125), (200, 160)), ((200, 160), (230, 100))]:
        before = h.probe_view(s0, 0, pixels=[start, end])["pixels"]
        grabbed, end_before = before[0], before[1]
        v.drag(start, end)
        s1 = v.state()
        expect(s1["cursor"] == list(end), "cursor at %s, expected %s" % (s1["cursor"], end))
        expect_direction_under(h, s1, 0, end[0], end[1], grabbed, tol, "after the drag %s->%s" % (start, end))
        # The viewer's own status agrees with the library.
        expect(close(angle_diff(s1["cursor_direction"][0], grabbed[0]), 0, tol) and
               close(angle_diff(s1["cursor_direction"][1], grabbed[1]), 0, tol), "status direction after the drag")
        # Two angles fix where one direction lies in the view, so the check
        # above pins the pan and tilt; here only that they really moved, the
        # pan the way the pixels' pans differ.
        turned = angle_diff(s1["views"][0]["pan"], s0["views"][0]["pan"])
        between = angle_diff(grabbed[0], end_before[0])
        expect(abs(turned) > 20 * tol and turned * between > 0,
               "the pan turned by %.4f, the pixels' pans are %.4f apart" % (turned, between))
        s0 = s1
    # Four views: a drag steers the one it starts in, and only that one.
    # (The first looks at the centre of the data, with room to turn.)
    v.key("4")
    v.move(100, 62)
    v.wheel(True, 8)
    s0 = v.state()
    start, end = (100, 62), (140, 80)
    grabbed = h.probe_view(s0, 0, pixels=[start])["pixels"][0]
    v.drag(start, end)
    s1 = v.state()
    expect_direction_under(h, s1, 0, end[0], end[1], grabbed, tol, "after a drag in the first of four views")
    for i in range(1, 4):
        expect(s1["views"][i] == s0["views"][i], "a drag in the first view turned view %d" % (i + 1))
    v.quit()


def case_drag_limits(h):
    """Dragging past the edge of the picture stops where the library's PTZ
    limits stop set_view_angle, not where the mouse would take it."""
    v = Viewer(h, "--paused")
    s0 = v.state()
    for _ in range(3):
        v.drag((20, 20), (380, 230), steps=8)
    s1 = v.state()
    p0, t0 = s0["views"][0]["pan"], s0["views"][0]["tilt"]
    p1, t1 = s1["views"][0]["pan"], s1["views"][0]["tilt"]
    dp, dt = angle_diff(p1, p0), angle_diff(t1, t0)
    expect(abs(dp) > 0.05 and abs(dt) > 0.05, "the drags did not turn the view (%.4f, %.4f)" % (dp, dt))
    # Ask the library for an angle far beyond in the same direction: what it
    # clamps that to is where the viewer must have stopped.
    far = (p1 + math.copysign(1.5, dp), t1 + math.copysign(1.0, dt))
    clamped = h.probe("immersive", tuple(s1["views"][0]["size"]), zoom2=s1["views"][0]["zoom2"], angle=far)
    expect(abs(angle_diff(clamped["pan"], p1)) < 2e-4 and abs(angle_diff(clamped["tilt"], t1)) < 2e-4,
           "the viewer stopped at %.5f,%.5f, the library's limits at %.5f,%.5f" % (p1, t1, clamped["pan"],
                                                                                clamped["tilt"]))
    v.quit()


def case_wheel(h):
    """The wheel zooms about the cursor: the zoom changes by one step per
    notch and the direction under the cursor stays there."""
    v = Viewer(h, "--paused")
    point = (290, 80)
    v.move(*point)
    s0 = v.state()
    grabbed = s0["cursor_direction"]
    v.wheel(True, 3)
    s1 = v.state()
    z0, z1 = s0["views"][0]["zoom2"], s1["views"][0]["zoom2"]
    expect(close(z1, min(1.0, z0 + 0.15), 1e-4), "zoom %.4f after three notches from %.4f" % (z1, z0))
    expect_direction_under(h, s1, 0, point[0], point[1], grabbed, 0.25 * angular_pixel(s1), "after zooming in")
    expect(s1["views"][0]["pan"] != s0["views"][0]["pan"], "zooming about an off-centre point turns the view")
    v.wheel(False, 2)
    s2 = v.state()
    expect(close(s2["views"][0]["zoom2"], z1 - 0.10, 1e-4), "zoom %.4f after zooming out" % s2["views"][0]["zoom2"])
    expect_direction_under(h, s2, 0, point[0], point[1], grabbed, 0.25 * angular_pixel(s2), "after zooming out")
    # Far out: never below what the library allows.
    v.wheel(False, 10)
    s3 = v.state()
    allowed = h.probe("immersive", (WIDTH, HEIGHT), zoom2=0.0, angle=(s3["views"][0]["pan"], s3["views"][0]["tilt"]))
    expect(s3["views"][0]["zoom2"] >= allowed["zoom2"] - 1e-6, "zoomed out below the library's minimum")
    v.quit()


def case_double_click(h):
    """A double click centres the clicked direction."""
    v = Viewer(h, "--paused")
    v.wheel(True, 4)
    s0 = v.state()
    point = (250, 100)
    target = h.probe_view(s0, 0, pixels=[point])["pixels"][0]
    v.click(*point, repeat=2)
    s1 = v.state()
    expect(abs(angle_diff(s1["views"][0]["pan"], target[0])) < 1e-4 and
           abs(angle_diff(s1["views"][0]["tilt"], target[1])) < 1e-4,
           "view angle %.5f,%.5f, clicked direction %.5f,%.5f" % (s1["views"][0]["pan"], s1["views"][0]["tilt"],
                                                                 target[0], target[1]))
    # A single click changes nothing.
    v.click(120, 200)
    s2 = v.state()
    expect(s2["views"][0]["pan"] == s1["views"][0]["pan"] and s2["views"][0]["tilt"] == s1["views"][0]["tilt"],
           "a single click turned the view")
    v.quit()


def case_keys(h):
    """Every key switches what it names, in the state and in the picture."""
    v = Viewer(h, "--paused")
    v.move(200, 125)
    modes = [("2", "mercator", 1), ("3", "270", 1), ("4", "quad", 4), ("1", "immersive", 1)]
    for key, mode, tiles in modes:
        v.key(key)
        s = v.state()
        expect(s["mode"] == mode and len(s["views"]) == tiles, "key %s: mode %s with %d views" % (key, s["mode"],
                                                                                              len(s["views"])))
        kinds = {"quad": "immersive"}.get(mode, mode)
        expect(all(view["kind"] == kinds for view in s["views"]), "key %s: view kinds" % key)
        expect(mode in s["title"], "key %s: the title names the mode" % key)

    # Frames: right and left step while paused, wrapping round the recording.
    # The title numbers them as the state does, from 0.
    v.key("Right", "Right")
    s = v.state()
    expect(s["frame"] == 2, "two steps forward")
    shown = re.search(r"\| frame (\d+) of 0-(\d+)", s["title"])
    expect(shown and (int(shown.group(1)), int(shown.group(2))) == (2, FRAMES - 1),
           "the title shows frame 2 of 0-%d: %r" % (FRAMES - 1, s["title"]))
    v.key("Left")
    expect(v.state()["frame"] == 1, "one step back")
    v.key("Left", "Left")
    s = v.state()
    expect(s["frame"] == FRAMES - 1 and s["frames"] == FRAMES, "stepping back from the first frame wraps")
    v.key("Right")
    expect(v.state()["frame"] == 0, "stepping on from the last frame wraps")
    v.key("space")
    expect(not v.state()["paused"], "space plays")
    v.key("space")
    s = v.state()
    expect(s["paused"], "space pauses")
    frame = s["frame"]
    v.key("Right")
    s = v.state()
    expect(s["frame"] == (frame + 1) % FRAMES, "a step after pausing again")

    # Corrections: the layout reports corridor mode and a camera tilt of 0.2.
    # The tilt shows as a roll away from the centre of the picture: turn the
    # view aside first.
    v.wheel(True, 6)
    v.drag((200, 125), (320, 125))
    plain = v.window_picture()
    v.key("c")
    s = v.state()
    expect(s["corridor_correction"] and s["corridor_mode"], "C switches the corridor correction on")
    corridor = v.window_picture()
    expect(picture_diff(plain, corridor)[1] > 1000, "the corridor correction changes the picture")
    v.key("c", "t")
    s = v.state()
    expect(not s["corridor_mode"] and s["tilt_correction"] and close(s["camera_tilt"], 0.2, 1e-6),
           "C off, T switches the tilt correction on")
    expect(picture_diff(plain, v.window_picture())[1] > 1000, "the tilt correction changes the picture")
    v.key("t")
    s = v.state()
    expect(not s["tilt_correction"] and s["camera_tilt"] == 0, "T switches the tilt correction off")
    expect(picture_diff(plain, v.window_picture()) == (0, 0), "both corrections off: the picture as before")

    # Overlay demo: the badge's white frame in the top-left corner.
    v.key("o")
    expect(v.state()["overlay"], "O shows the overlay")
    shown = v.window_picture()
    expect(pixel(shown, 13, 13) == (255, 255, 255) and pixel(plain, 13, 13) != (255, 255, 255),
           "the overlay badge is drawn")
    v.key("o")
    expect(not v.state()["overlay"], "O hides the overlay")
    expect(picture_diff(plain, v.window_picture()) == (0, 0), "the overlay is gone")

    # Motion grid demo on the Mercator panorama: cells where the test
    # pattern moves between two frames are tinted.
    v.key("2")
    panorama = v.window_picture()
    v.key("m")
    expect(v.state()["motion_grid"], "M shows the motion grid")
    gridded = v.window_picture()
    expect(picture_diff(panorama, gridded)[1] > 100, "the motion grid is drawn over the panorama")
    v.key("m")
    expect(not v.state()["motion_grid"], "M hides the motion grid")
    expect(picture_diff(panorama, v.window_picture()) == (0, 0), "the motion grid is gone")
    v.quit()


def case_playback(h):
    """Playing advances in real time and loops; pausing stops it."""
    v = Viewer(h)
    seen, start = [], time.time()
    while time.time() - start < 3.5:
        seen.append((time.time(), v.state()["frame"]))
        time.sleep(0.15)
    frames = [f for _, f in seen]
    expect(max(frames) >= FRAMES - 4, "playback reached frame %d of %d" % (max(frames), FRAMES))
    expect(any(b < a for a, b in zip(frames, frames[1:])), "playback looped: %s" % frames)
    # The recording's ten frames a second, by the clock: the rate over the
    # longest stretch without a wrap, at least a second long.
    best = None
    run_start = 0
    for i in range(1, len(seen) + 1):
        if i == len(seen) or seen[i][1] < seen[i - 1][1]:
            span = seen[i - 1][0] - seen[run_start][0]
            if span >= 1.0 and (best is None or span > best[0]):
                best = (span, seen[i - 1][1] - seen[run_start][1])
            run_start = i
    expect(best is not None, "no second of playback without a wrap: %s" % frames)
    rate = best[1] / best[0]
    expect(6.0 <= rate <= 14.0, "played %.1f frames a second, the recording has 10" % rate)
    # Rendering that falls behind (here: the viewer stopped for 0.6 s) skips
    # to the frame that is due and drops the ones in between.
    before = v.state()
    os.kill(v.proc.pid, signal.SIGSTOP)
    time.sleep(0.6)
    os.kill(v.proc.pid, signal.SIGCONT)
    time.sleep(0.3)
    after = v.state()
    expect(after["dropped"] - before["dropped"] >= 3,
           "%d frames dropped after a stall of six frames" % (after["dropped"] - before["dropped"]))
    v.key("space")
    s = v.state()
    expect(s["paused"], "space pauses")
    time.sleep(0.5)
    expect(v.state()["frame"] == s["frame"], "paused playback stays on its frame")
    expect(re.search(r"\d+\.\d fps", v.title()), "the title shows the frame rate")
    v.quit()


def parse_title(title):
    m = re.search(r"pan (-?[\d.]+) tilt (-?[\d.]+) deg \| mosaic (-|(-?\d+), (-?\d+))", title)
    expect(m, "no direction in the title: " + title)
    mosaic = None if m.group(3) == "-" else (int(m.group(4)), int(m.group(5)))
    return float(m.group(1)), float(m.group(2)), mosaic


def case_status(h):
    """The title's direction and mosaic position for the pixel under the
    cursor are what view_to_spherical and view_to_mosaic_pos say."""
    v = Viewer(h, "--paused")
    checks = [("1", [(5, 5), (200, 125), (390, 240), (77, 180)]),
              ("4", [(10, 10), (300, 40), (120, 200), (390, 245)]),
              ("2", [(30, 60), (200, 125), (350, 200)])]
    for key, points in checks:
        v.key(key)
        for x, y in points:
            v.move(x, y)
            s = v.state()
            tile = s["views"][s["cursor_tile"]]
            tx, ty = x - tile["tile"][0], y - tile["tile"][1]
            expected = h.probe_view(s, s["cursor_tile"], pixels=[(tx, ty)])["pixels"][0]
            pan, tilt, mosaic = parse_title(v.title())
            expect(expected is not None, "pixel %d,%d shows no picture" % (x, y))
            want_pan = math.degrees(expected[0])
            want_tilt = math.degrees(angle_diff(expected[1], 0))
            expect(abs(pan - want_pan) <= 0.011 and abs(tilt - want_tilt) <= 0.011,
                   "mode %s pixel %d,%d: title %.2f,%.2f, library %.4f,%.4f" % (key, x, y, pan, tilt, want_pan,
                                                                               want_tilt))
            want_mosaic = None if expected[2] < 0 and expected[3] < 0 else (expected[2], expected[3])
            expect(mosaic == want_mosaic or (mosaic and want_mosaic and abs(mosaic[0] - want_mosaic[0]) <= 1 and
                                             abs(mosaic[1] - want_mosaic[1]) <= 1),
                   "mode %s pixel %d,%d: mosaic %s, library %s" % (key, x, y, mosaic, want_mosaic))
    # The recording signals BT.601 limited range; the options override it.
    expect(v.state()["colors"] == "BT.601 limited range", "colours %r" % v.state()["colors"])
    v.quit()
    v = Viewer(h, "--paused", "--color-matrix", "bt709", "--color-range", "full")
    expect(v.state()["colors"] == "BT.709 full range", "overridden colours %r" % v.state()["colors"])
    v.quit()


def case_mercator_click(h):
    """A click in the Mercator panorama turns the immersive view to the
    clicked direction (inside the library's limits) and shows it."""
    v = Viewer(h, "--paused", "--mode", "mercator")
    s0 = v.state()
    expect(s0["mode"] == "mercator", "started in the Mercator panorama")
    point = (170, 140)
    target = h.probe_view(s0, 0, pixels=[point])["pixels"][0]
    v.click(*point)
    s1 = v.state()
    expect(s1["mode"] == "immersive", "the click shows the immersive view")
    immersive = s1["views"][0]
    expected = h.probe("immersive", tuple(immersive["size"]), zoom2=immersive["zoom2"],
                       angle=(target[0], target[1]))
    expect(abs(angle_diff(immersive["pan"], expected["pan"])) < 1e-4 and
           abs(angle_diff(immersive["tilt"], expected["tilt"])) < 1e-4,
           "immersive view at %.5f,%.5f, expected %.5f,%.5f" % (immersive["pan"], immersive["tilt"],
                                                               expected["pan"], expected["tilt"]))
    expect(abs(angle_diff(immersive["pan"], target[0])) < 1e-4, "the pan is the clicked one")
    v.quit()


def compare_window(v, what):
    window = v.window_picture()
    png = read_png(v.screenshot())
    largest, count = picture_diff(window, png)
    if largest > 1:
        w = window[0]
        where = [(i // 3 % w, i // 3 // w, window[2][i], png[2][i]) for i in range(len(png[2]))
                 if abs(window[2][i] - png[2][i]) > 1][:8]
        raise Failure("%s: window and read-back differ by up to %d in %d values, e.g. (x, y, window, read-back) %s"
                      % (what, largest, count, where))
    return window


def case_screenshot(h):
    """The window shows exactly what the library reads back for the same
    frame and pose: the viewer's own PNG key, and the probe's independent
    read-back."""
    v = Viewer(h, "--paused")
    v.key("Right", "Right", "Right")
    v.move(260, 90)
    v.wheel(True, 2)
    v.drag((200, 125), (150, 140))
    window = compare_window(v, "immersive")
    s = v.state()
    reference = os.path.join(h.work, "probe.png")
    h.probe_view(s, 0, png=reference)
    largest, count = picture_diff(window, read_png(reference))
    expect(largest <= 1, "the probe's read-back differs by up to %d in %d values" % (largest, count))
    for key, what in [("2", "mercator"), ("3", "270")]:
        v.key(key)
        compare_window(v, what)
    v.key("4", "o", "m")
    compare_window(v, "quad with overlay")
    v.key("2")
    compare_window(v, "mercator with motion grid and overlay")
    v.quit()
    # Drawn with render_direct, the window differs from the read-back (which
    # renders mirrored) only by rounding: at most 2/255 in a few values.
    v = Viewer(h, "--paused", "--direct")
    v.key("Right", "4", "o")
    window = v.window_picture()
    png = read_png(v.screenshot())
    largest, count = picture_diff(window, png)
    expect(largest <= 2 and count <= len(png[2]) // 1000,
           "--direct: window and read-back differ by up to %d in %d values" % (largest, count))
    v.quit()


def case_resize(h):
    """Resizing the window resizes the views."""
    v = Viewer(h, "--paused")
    for size, key in [((320, 200), None), ((360, 300), "4")]:
        h.xdo("windowsize", "--sync", v.window, size[0], size[1])
        if key:
            v.key(key)
        deadline = time.time() + 10
        while v.state()["window"] != list(size):
            expect(time.time() < deadline, "the window did not take the size %s" % (size,))
            time.sleep(0.1)
        s = v.state()
        covered = sum(t["tile"][2] * t["tile"][3] for t in s["views"])
        expect(covered == size[0] * size[1], "the views cover the window")
        expect(all(t["size"] == t["tile"][2:] for t in s["views"]), "each view has its tile's size")
        compare_window(v, "after resizing to %s" % (size,))
    v.quit()


def case_bad_input(h):
    """Bad input: one clear message, a documented exit code, no hang."""
    os.makedirs(h.work, exist_ok=True)
    garbage = os.path.join(h.work, "garbage.mkv")
    with open(garbage, "wb") as f:
        f.write(b"this is not a video\n" * 100)
    untagged = h.make_recording(os.path.join(h.work, "untagged.mkv"), layout=None)
    h.start_x()
    audio = os.path.join(h.work, "audio.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5", audio], check=True,
                   timeout=30)
    cases = [
        ([os.path.join(h.work, "missing.mkv")], {}, 3, "missing.mkv"),
        ([garbage], {}, 3, "garbage.mkv"),
        ([audio], {}, 4, "audio.mkv"),
        ([untagged], {}, 5, "--layout"),
        (["--layout", "v9,1", h.recording], {}, 5, "layout"),
        (["--layout", "v1.0,1,1,0,0", h.recording], {}, 5, "layout"),
        (["--layout", "v1.0,1,x,0,0,1,1,0,0,1,1", h.recording], {}, 5, 'field 3 (facet 1 type) "x" is not a number'),
        (["--size", "10x10", h.recording], {}, 2, "--size"),
        (["--bogus", h.recording], {}, 2, "--bogus"),
        (["--mode", "sideways", h.recording], {}, 2, "--mode"),
        (["--wall", "0", h.recording], {}, 2, "--wall"),
        (["--wall", "65", h.recording], {}, 2, "--wall"),
        (["--wall", "4x", h.recording], {}, 2, "--wall"),
        (["--color-matrix", "bt470m", h.recording], {}, 2, "--color-matrix bt470m"),
        (["--color-range", "tv", h.recording], {}, 2, "--color-range tv"),
        ([h.recording], {"DISPLAY": ""}, 6, "no display"),
        ([h.recording], {"DISPLAY": ":9999"}, 6, "no display"),
    ]
    for args, env, code, needle in cases:
        environment = h.env(**env)
        if env.get("DISPLAY") == "":
            del environment["DISPLAY"]
        result = subprocess.run([h.viewer_path] + args, env=environment, capture_output=True, text=True,
                                timeout=20)
        message = result.stderr.strip()
        expect(result.returncode == code, "%s: exit %d, expected %d (%s)" % (args, result.returncode, code,
                                                                           message))
        expect(needle in message and "\n" not in message and result.stdout == "",
               "%s: message %r should be one line naming %r" % (args, message, needle))
    result = subprocess.run([h.viewer_path, "--help"], capture_output=True, text=True, timeout=10)
    expect(result.returncode == 0 and "Keys:" in result.stdout and "Exit codes:" in result.stdout,
           "--help lists the keys and the exit codes")
    result = subprocess.run([h.viewer_path, "--version"], capture_output=True, text=True, timeout=10)
    expect(result.returncode == 0 and re.fullmatch(r"pamrix-viewer (\d+\.\d+\.\d+)\n"
                                                   r"pamrix header \1, library \d+\.\d+\.\d+\n", result.stdout),
           "--version names the header's and the library's versions, not %r" % result.stdout)
    # --verbose: the library's log before the viewer's own message.
    result = subprocess.run([h.viewer_path, "--verbose", "--layout", "v9,1", h.recording], env=h.env(),
                            capture_output=True, text=True, timeout=20)
    lines = result.stderr.strip().split("\n")
    expect(result.returncode == 5 and lines[-1].startswith("pamrix-viewer: ") and
           "pamrix-viewer: pamrix info: context 1 created: " in result.stderr and
           "pamrix-viewer: pamrix warning: call failed with UNSUPPORTED_VERSION: " in result.stderr,
           "--verbose shows the library's log: %r" % result.stderr)


def region(picture, x, y, w, h):
    """A rectangle of a picture, as a picture."""
    width, rows = picture[0], []
    for yy in range(y, y + h):
        rows.append(picture[2][(yy * width + x) * 3:(yy * width + x + w) * 3])
    return w, h, b"".join(rows)


def case_wall(h):
    """--wall N: N immersive views in a grid that fills the window, each at
    its own pose, each tile the library's picture of its view, a drag steering
    only its own tile; the title carries the frame rate."""
    v = Viewer(h, "--paused", "--wall", "7")
    s = v.state()
    views = s["views"]
    expect(s["mode"] == "wall" and len(views) == 7 and all(view["kind"] == "immersive" for view in views),
           "--wall 7: mode %s with %d views" % (s["mode"], len(views)))
    expect(re.search(r"\| \d+\.\d fps \|", s["title"]) is not None, "the title shows the frame rate: %r" % s["title"])
    # Three columns of three rows, row by row; the last column and row take
    # the pixels the division leaves over (the last row's empty cells black).
    tiles = [view["tile"] for view in views]
    expect(tiles == [[0, 0, 133, 83], [133, 0, 133, 83], [266, 0, 134, 83],
                     [0, 83, 133, 83], [133, 83, 133, 83], [266, 83, 134, 83],
                     [0, 166, 133, 84]], "wall tiles %s" % tiles)
    expect(all(view["size"] == tile[2:] for view, tile in zip(views, tiles)), "each view has its tile's size")
    poses = {(round(view["pan"], 4), round(view["tilt"], 4)) for view in views}
    expect(len(poses) == 7, "seven different poses: %s" % sorted(poses))
    # Every tile shows what the library renders for that view alone, and
    # neighbouring tiles of one size show different pictures.
    window = compare_window(v, "wall")
    expect(window[:2] == (WIDTH, HEIGHT), "window picture %dx%d" % window[:2])
    expect(set(region(window, 133, 166, WIDTH - 133, 84)[2]) == {0}, "the empty cells are black")
    reference = os.path.join(h.work, "probe.png")
    pictures = []
    for i, (x, y, w, tile_h) in enumerate(tiles):
        tile = region(window, x, y, w, tile_h)
        h.probe_view(s, i, png=reference)
        largest, count = picture_diff(tile, read_png(reference))
        expect(largest <= 1, "tile %d differs from the probe by up to %d in %d values" % (i, largest, count))
        pictures.append(tile)
    expect(picture_diff(pictures[0], pictures[1])[1] > len(pictures[0][2]) // 10, "tiles 0 and 1 look alike")
    # A drag in the first tile (which looks at the centre of the data, zoomed
    # in to have room to turn inside the limits) turns that view and no other.
    start, end = (66, 41), (100, 60)
    v.move(*start)
    v.wheel(True, 8)
    s = v.state()
    grabbed = h.probe_view(s, 0, pixels=[start])["pixels"][0]
    v.drag(start, end)
    s1 = v.state()
    expect(s1["cursor_tile"] == 0, "the cursor is over tile 0")
    expect_direction_under(h, s1, 0, end[0], end[1], grabbed, 0.25 * angular_pixel(s1, 0), "after a drag in tile 0")
    expect(s1["views"][0] != s["views"][0], "the drag turned view 0")
    expect(s1["views"][1:] == s["views"][1:], "a drag in tile 0 turned other views")
    # Other modes and back: the wall keeps its poses.
    v.key("1")
    expect(v.state()["mode"] == "immersive", "key 1 leaves the wall")
    v.key("5")
    s2 = v.state()
    expect(s2["mode"] == "wall" and s2["views"] == s1["views"], "key 5 shows the wall as it was")
    v.quit()
    # Without --wall, key 5 does nothing; 64 views make an 8 x 8 grid.
    v = Viewer(h, "--paused")
    v.key("5")
    expect(v.state()["mode"] == "immersive", "key 5 without --wall")
    v.quit()
    v = Viewer(h, "--paused", "--wall", "64")
    s = v.state()
    expect(len(s["views"]) == 64 and s["views"][63]["tile"] == [350, 217, 50, 33] and
           len({(view["pan"], view["tilt"]) for view in s["views"]}) > 1, "--wall 64: %s" % s["views"][63])
    compare_window(v, "wall of 64")
    v.quit()


def case_metadata(h):
    """The title and the state show the camera's record of the frame shown,
    the same for the H.264 and the H.265 recording of the sample camera."""
    seen = {}
    for codec in ("h264", "h265"):
        h.recording = os.path.join(h.work, "sample-%s.mkv" % codec)
        subprocess.run([h.make_sample_path, "--quiet", "--seconds", "0.5", "--fps", "10", "--size", "432x1340",
                        "--samples", "1", "--codec", codec, h.recording], check=True, timeout=60)
        v = Viewer(h, "--paused")
        records = []
        for _ in range(3):
            s = v.state()
            expect(s["metadata"] is not None, "%s frame %d: no metadata in the state" % (codec, s["frame"]))
            expect(s["bad_metadata_units"] == 0, "%s: bad metadata units" % codec)
            text = bytes.fromhex(s["metadata"]["tag1491_hex"]).decode()
            expect(text.startswith("courtyard frame=%d time=" % s["frame"]),
                   "%s frame %d: record %r" % (codec, s["frame"], text))
            expect(s["metadata"]["tag1490_hex"].startswith("%08x" % s["frame"]),
                   "%s frame %d: record 1490 %s" % (codec, s["frame"], s["metadata"]["tag1490_hex"]))
            expect(s["title"].endswith(" | meta " + text), "%s: title %r" % (codec, s["title"]))
            records.append((s["frame"], s["metadata"]))
            v.key("Right")
        s = v.state()
        expect(v.title() == s["title"], "%s: window title %r, state %r" % (codec, v.title(), s["title"]))
        v.quit()
        seen[codec] = records
    expect([frame for frame, _ in seen["h264"]] == [0, 1, 2], "frames shown: %s" % seen["h264"])
    expect(seen["h264"] == seen["h265"], "H.264 %s, H.265 %s" % (seen["h264"], seen["h265"]))


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--make-sample", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("cases", nargs="*", default=sorted(CASES))
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd", "ffmpeg"):
        if shutil.which(tool) is None:
            print("missing %s (scripts/setup.sh installs it)" % tool)
            return 1
    # ctest's timeout and a ^C end the driver through its cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    passed = failed = 0
    for name in args.cases:
        h = Harness(args)
        started = time.time()
        try:
            shutil.rmtree(h.work, ignore_errors=True)
            os.makedirs(h.work)
            h.make_recording()
            if name != "bad_input":
                h.start_x()
            CASES[name](h)
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.time() - started), flush=True)
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (name, e), flush=True)
        finally:
            h.cleanup()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
