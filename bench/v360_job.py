#!/usr/bin/python3
"""pamrix-dewarp against FFmpeg's v360 filter on the main job.

The recording: a 3240 x 2160 H.264 cube in v360's c3x2 arrangement (150
frames at 30 fps), made once with FFmpeg from its moving testsrc2 pattern
laid round the sphere (v360 from an equirectangular picture to c3x2) and
kept in the work folder. Three jobs, each run by pamrix-dewarp (one or more
binaries, e.g. two builds to compare) and by the ffmpeg command with v360,
both encoding with libx264 veryfast crf 18 at the encoder's default
threads into MP4 files:

  static  one 1920 x 1080 view at a fixed pose
  tile    four 960 x 540 views in a 2 x 2 picture (split, 4 x v360, xstack
          against --tile 2x2)
  tour    one 1920 x 1080 view panning one degree further every frame
          (sendcmd with absolute yaw and reset_rot=1 against tour=)

The runs alternate (every round runs each job's commands once, in an order
that turns from round to round); the figures are medians over the rounds of
the wall time and of the CPU time (user + system of the child and its
threads). The luma PSNR between each pamrix-dewarp output and ffmpeg's, on
every 25th frame, shows that both made the same pictures.

  bench/v360_job.py --dewarp after=build-rel/tools/pamrix-dewarp \\
      [--dewarp before=OTHER/pamrix-dewarp] [--rounds 5] [--work DIR]
"""

import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import time

# The c3x2 mosaic with v360's default face order (right left up / down
# front back) as the library's layout info string.
LAYOUT = ("v1.0,6,2,0,0,0.33333334,0.5,0,0,1,1,1,0.33333334,0,0.33333334,0.5,0,0,1,1,5,0.6666667,0,"
          "0.33333334,0.5,0,0,1,1,6,0,0.5,0.33333334,0.5,0,0,1,1,4,0.33333334,0.5,0.33333334,0.5,0,0,1,1,"
          "3,0.6666667,0.5,0.33333334,0.5,0,0,1,1")
WIDTH, HEIGHT, FRAMES, FPS = 3240, 2160, 150, 30
ENCODE = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18"]


def fovs(zoom, width, height):
    """v360's v_fov and h_fov (degrees) of the library's immersive zoom."""
    v = (1.0 - zoom) * 88.2 + 1.8
    h = 2.0 * math.degrees(math.atan(width / height * math.tan(math.radians(v / 2.0))))
    return v, h


def v360(pan, tilt, zoom, width, height, extra=""):
    v, h = fovs(zoom, width, height)
    yaw = (pan + 180) % 360 - 180  # v360 takes yaw in [-180, 180]
    return (f"v360=input=c3x2:output=flat:yaw={yaw}:pitch={tilt}:v_fov={v:.6f}:h_fov={h:.6f}"
            f":w={width}:h={height}{extra}")


STATIC = (40, -15, 0.4)
TILES = [(0, -10, 0.4), (90, 10, 0.5), (180, -20, 0.3), (270, 0, 0.6)]
TOUR_TILT, TOUR_ZOOM = -10, 0.4


def jobs(work):
    """name -> (ffmpeg arguments after the input, pamrix-dewarp arguments after the input)."""
    pan, tilt, zoom = STATIC
    static = (["-vf", v360(pan, tilt, zoom, 1920, 1080)],
              ["--view", f"immersive,size=1920x1080,pan={pan},tilt={tilt},zoom={zoom}"])
    labels = "".join(f"[s{i}]" for i in range(4))
    graph = f"split=4{labels};" + ";".join(
        f"[s{i}]{v360(p, t, z, 960, 540)}[v{i}]" for i, (p, t, z) in enumerate(TILES))
    graph += ";" + "".join(f"[v{i}]" for i in range(4)) + "xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0"
    tile = (["-filter_complex", graph],
            ["--tile", "2x2", "--tile-size", "960x540"] +
            [a for p, t, z in TILES for a in ("--view", f"immersive,pan={p},tilt={t},zoom={z}")])
    # Frame n (time n / 30 s) looks at pan n degrees: the commands take
    # effect at the frame whose time reaches theirs.
    commands = os.path.join(work, "tour.cmd")
    with open(commands, "w") as f:
        for n in range(FRAMES):
            f.write(f"{max(0.0, n / FPS - 0.001):.4f} v360 yaw {n};\n")
    last = (FRAMES - 1) / FPS
    tour = (["-vf", f"sendcmd=f={commands}," + v360(0, TOUR_TILT, TOUR_ZOOM, 1920, 1080, ":reset_rot=1")],
            ["--view", f"immersive,size=1920x1080,tour=0:0:{TOUR_TILT}:{TOUR_ZOOM}/"
                       f"{last:.6f}:{FRAMES - 1}:{TOUR_TILT}:{TOUR_ZOOM}"])
    return {"static": static, "tile": tile, "tour": tour}


def make_recording(path):
    if os.path.exists(path):
        return
    print(f"making {path} ...", flush=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=2880x1440:rate={FPS}",
                    "-vf", f"v360=input=e:output=c3x2:w={WIDTH}:h={HEIGHT},format=yuv420p",
                    "-frames:v", str(FRAMES)] + ENCODE + [path + ".part.mp4"], check=True)
    os.rename(path + ".part.mp4", path)


def timed(command):
    """(wall seconds, CPU seconds of the child) of one run; fails loudly."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{command[0]} failed ({child.returncode}): {stderr.decode(errors='replace')[-2000:]}")
    return wall, usage.ru_utime + usage.ru_stime


def luma_psnr(a, b):
    """Average luma PSNR (dB) of every 25th frame of two videos."""
    pick = "select='not(mod(n\\,25))',setpts=N/TB"
    r = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-i", a, "-i", b, "-lavfi",
                        f"[0:v]{pick}[a];[1:v]{pick}[b];[a][b]psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    m = re.search(r"PSNR y:([0-9.]+|inf)", r.stderr)
    if r.returncode != 0 or m is None:
        sys.exit(f"psnr of {a} and {b} failed: {r.stderr[-2000:]}")
    return float(m.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dewarp", action="append", required=True, metavar="LABEL=PATH",
                        help="a pamrix-dewarp binary to measure (repeatable)")
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", default="static,tile,tour")
    parser.add_argument("--work", default="/tmp/pamrix_v360_job")
    parser.add_argument("--dewarp-args", default="", help="extra arguments for every pamrix-dewarp run")
    args = parser.parse_args()

    binaries = []
    for item in args.dewarp:
        label, _, path = item.partition("=")
        if not path:
            label, path = f"pamrix{len(binaries) + 1}", label
        binaries.append((label, os.path.abspath(path)))
    os.makedirs(args.work, exist_ok=True)
    recording = os.path.join(args.work, f"c3x2_{WIDTH}x{HEIGHT}_{FRAMES}.mp4")
    make_recording(recording)
    table = jobs(args.work)
    names = args.jobs.split(",")

    sides = [("ffmpeg", None)] + binaries
    times = {(job, side): [] for job in names for side, _ in sides}
    outputs = {}
    for r in range(args.rounds):
        for job in names:
            ff_args, dw_args = table[job]
            order = sides[r % len(sides):] + sides[:r % len(sides)]
            for side, binary in order:
                out = os.path.join(args.work, f"{job}_{side}.mp4")
                if binary is None:
                    command = [args.ffmpeg, "-v", "error", "-nostats", "-y", "-i", recording] + ff_args + ENCODE + [out]
                else:
                    command = [binary, recording, "--layout", LAYOUT, "-q"] + dw_args + args.dewarp_args.split()
                    command += ["-o", out]
                times[(job, side)].append(timed(command))
                outputs[(job, side)] = out
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr, flush=True)

    print(f"{args.rounds} rounds, {FRAMES} frames of {WIDTH} x {HEIGHT} c3x2, medians (ratio: ffmpeg / pamrix-dewarp)")
    print(f"{'job':8} {'program':10} {'wall s':>8} {'CPU s':>8} {'wall ratio':>11} {'CPU ratio':>10} {'PSNR y':>8}")
    for job in names:
        ff_wall = statistics.median(w for w, _ in times[(job, 'ffmpeg')])
        ff_cpu = statistics.median(c for _, c in times[(job, 'ffmpeg')])
        print(f"{job:8} {'ffmpeg':10} {ff_wall:8.2f} {ff_cpu:8.2f}")
        for side, _ in binaries:
            wall = statistics.median(w for w, _ in times[(job, side)])
            cpu = statistics.median(c for _, c in times[(job, side)])
            psnr = luma_psnr(outputs[(job, 'ffmpeg')], outputs[(job, side)])
            print(f"{job:8} {side:10} {wall:8.2f} {cpu:8.2f} {ff_wall / wall:10.2f}x {ff_cpu / cpu:9.2f}x "
                  f"{psnr:6.1f} dB")


if __name__ == "__main__":
    main()
