"""The built tools and short sample recordings for the tests that run them.

The tools are looked for in PAMRIX_TOOLS_DIR, else in tools/ beside the
library that PAMRIX_LIBRARY names, else in build/tools of the source tree;
when PAMRIX_TOOLS_DIR is set they must be there, otherwise the tests that
need them are skipped."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYTHON_DIR = ROOT / "python"


def tools_dir():
    if os.environ.get("PAMRIX_TOOLS_DIR"):
        return pathlib.Path(os.environ["PAMRIX_TOOLS_DIR"])
    if os.environ.get("PAMRIX_LIBRARY"):
        return pathlib.Path(os.environ["PAMRIX_LIBRARY"]).resolve().parent / "tools"
    return ROOT / "build" / "tools"


def tool(name):
    path = tools_dir() / name
    if not path.is_file():
        if os.environ.get("PAMRIX_TOOLS_DIR"):
            pytest.fail(f"{path} is not built")
        pytest.skip(f"{path} is not built")
    return str(path)


def python_env():
    """The environment for python3 -m pamrix.* and Dask workers: this
    source tree's package and the library the tests use."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PYTHON_DIR), env.get("PYTHONPATH")]))
    return env


def run_module(module, *args, check=True):
    result = subprocess.run([sys.executable, "-m", module, *map(str, args)], capture_output=True, text=True,
                            env=python_env(), check=False)
    if check and result.returncode != 0:
        raise AssertionError(f"{module} exited with {result.returncode}: {result.stderr}")
    return result


def make_recording(path, seconds, size="432x1340", fps=15, track=None):
    """A sample recording (keyframes every 2 s) and, with track, the ball's
    track as a list of records."""
    command = [tool("pamrix-make-sample"), "--quiet", "--seconds", str(seconds), "--fps", str(fps), "--size", size,
               "--samples", "1"]
    if track is not None:
        command += ["--ball-track", str(track)]
    subprocess.run(command + [str(path)], check=True, capture_output=True)
    return read_jsonl(track) if track is not None else None


def dewarp(*args, check=True):
    result = subprocess.run([tool("pamrix-dewarp"), *map(str, args), "--quiet"], capture_output=True, text=True,
                            check=False)
    if check and result.returncode != 0:
        raise AssertionError(f"pamrix-dewarp exited with {result.returncode}: {result.stderr}")
    return result


def read_jsonl(path):
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def decoded_frames(path, pix_fmt="rgb24"):
    """Every frame of a video, decoded by ffmpeg, as an (n, height, width, 3)
    array (rgb24) or (n, bytes) (other formats)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "json", str(path)], capture_output=True, text=True,
                           check=True)
    stream = json.loads(probe.stdout)["streams"][0]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                         capture_output=True, check=True).stdout
    frames = np.frombuffer(raw, np.uint8)
    if pix_fmt == "rgb24":
        return frames.reshape(-1, stream["height"], stream["width"], 3)
    return frames.reshape(-1, stream["width"] * stream["height"] * 3 // 2)
