"""Draws docs/images/analytics_locate.png: a box round the ball in a
dewarped view (frame 45 of a short sample recording) and the polygon that
python3 -m pamrix.locate makes of it on the camera's mosaic.

    PAMRIX_LIBRARY=build/libpamrix.so /usr/bin/python3 scripts/analytics_picture.py [build]
"""
import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
FRAME = 45
VIEW = (480, 270)


def rgb_frame(path, index):
    probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=width,height", "-of", "json", str(path)], capture_output=True,
                                      check=True).stdout)["streams"][0]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, probe["height"], probe["width"], 3)[index].copy()


def line(image, a, b, colour, width=2):
    steps = int(max(abs(b[0] - a[0]), abs(b[1] - a[1]))) + 1
    for t in np.linspace(0.0, 1.0, steps):
        x, y = a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t
        x0, y0 = int(round(x)) - width // 2, int(round(y)) - width // 2
        image[max(0, y0):max(0, y0 + width), max(0, x0):max(0, x0 + width)] = colour


def write_png(path, image):
    height, width, _ = image.shape
    rows = b"".join(b"\x00" + image[y].tobytes() for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))  # noqa: E731
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build")
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    env.setdefault("PAMRIX_LIBRARY", str(build / "libpamrix.so"))
    yellow = np.array([255, 220, 0], np.uint8)
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        recording, view = folder / "rec.mp4", folder / "view.mkv"
        subprocess.run([str(build / "tools" / "pamrix-make-sample"), "--quiet", "--seconds", "4", "--size",
                        "432x1340", "--ball-track", str(folder / "track.jsonl"), str(recording)], check=True)
        subprocess.run([str(build / "tools" / "pamrix-dewarp"), str(recording), "--quiet", "--view",
                        f"immersive,size={VIEW[0]}x{VIEW[1]},pan=300,tilt=-26,zoom=0.35", "-o", str(view),
                        "--crf", "0", "--frames", str(FRAME + 1), "--pose-log", str(folder / "poses.jsonl")],
                       check=True)
        track = [json.loads(l) for l in open(folder / "track.jsonl")][FRAME]

        def locate(records, *extra):
            (folder / "in.jsonl").write_text("".join(json.dumps(r) + "\n" for r in records))
            subprocess.run([sys.executable, "-m", "pamrix.locate", "--poses", str(folder / "poses.jsonl"),
                            "--recording", str(recording), str(folder / "in.jsonl"), "-o", str(folder / "out.jsonl"),
                            *extra], check=True, env=env)
            return [json.loads(l) for l in open(folder / "out.jsonl")]

        x, y = locate([{"frame": FRAME, "view": 0, "mosaic": track["mosaic"]}], "--to-view")[0]["view_pixel"]
        box = [x - 34, y - 30, x + 34, y + 34]
        polygon = locate([{"frame": FRAME, "view": 0, "box": box}], "--step", "6")[0]["polygon"]
        picture = rgb_frame(view, FRAME)
        for a, b in zip([(box[0], box[1]), (box[2], box[1]), (box[2], box[3]), (box[0], box[3])],
                        [(box[2], box[1]), (box[2], box[3]), (box[0], box[3]), (box[0], box[1])]):
            line(picture, a, b, yellow)
        mosaic = rgb_frame(recording, FRAME)
        points = [p for p in polygon if p is not None]
        for a, b in zip(points, points[1:] + points[:1]):
            line(mosaic, a, b, yellow)
        # The mosaic round the polygon, at the view's height.
        cx = int(np.mean([p[0] for p in points]))
        cy = int(np.mean([p[1] for p in points]))
        half = VIEW[1] // 2
        top = min(max(0, cy - half), mosaic.shape[0] - VIEW[1])
        left = min(max(0, cx - half), mosaic.shape[1] - VIEW[1])
        crop = mosaic[top:top + VIEW[1], left:left + VIEW[1]]
        gap = np.full((VIEW[1], 8, 3), 255, np.uint8)
        write_png(ROOT / "docs" / "images" / "analytics_locate.png", np.concatenate([picture, gap, crop], 1))


if __name__ == "__main__":
    main()
