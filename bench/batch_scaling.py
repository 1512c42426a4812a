"""Throughput of python3 -m pamrix.batch on local Dask clusters of 1, 2 and
4 worker processes: the same manifest (several sample recordings, each cut
into parts) run on each, frames of output per second of wall time.

    /usr/bin/python3 bench/batch_scaling.py [--build build] [--workers 1,2,4] [--jobs 4] [--seconds 8]

The figure to read is the scaling from one worker to more on this machine,
not the absolute rate.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder with tools/")
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--jobs", type=int, default=4, help="recordings in the manifest")
    parser.add_argument("--seconds", type=float, default=8, help="length of each recording")
    parser.add_argument("--part-seconds", type=float, default=2)
    parser.add_argument("--view", default="immersive,size=640x360,tour=0:270:-30:0.2/8:90:-30:0.5")
    args = parser.parse_args()
    tools = pathlib.Path(args.build) / "tools"
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"),
               PAMRIX_LIBRARY=os.environ.get("PAMRIX_LIBRARY", str(pathlib.Path(args.build) / "libpamrix.so")))
    with tempfile.TemporaryDirectory(prefix="pamrix-batch-bench-") as folder:
        folder = pathlib.Path(folder)
        recording = folder / "courtyard.mp4"
        subprocess.run([str(tools / "pamrix-make-sample"), "--quiet", "--seconds", str(args.seconds),
                        "--size", "864x2680", "--samples", "1", str(recording)], check=True)
        frames = round(args.seconds * 15) * args.jobs
        print(f"{args.jobs} jobs of {args.seconds:g} s (parts of {args.part_seconds:g} s), {frames} frames of "
              f"{args.view.split(',')[1]}, on {os.cpu_count()} cores")
        print("workers  seconds  frames/s  speed-up")
        base = None
        for workers in (int(w) for w in args.workers.split(",")):
            out = folder / f"out{workers}"
            out.mkdir()
            manifest = folder / f"manifest{workers}.json"
            manifest.write_text(json.dumps({"part_seconds": args.part_seconds, "jobs": [
                {"name": f"job{k}", "input": str(recording), "output": str(out / f"job{k}.mp4"),
                 "options": ["--view", args.view]} for k in range(args.jobs)]}))
            start = time.monotonic()
            result = subprocess.run([sys.executable, "-m", "pamrix.batch", str(manifest), "--workers", str(workers),
                                     "--dewarp", str(tools / "pamrix-dewarp")], env=env, capture_output=True,
                                    text=True)
            wall = time.monotonic() - start
            if result.returncode != 0:
                sys.exit(f"the batch failed:\n{result.stdout}{result.stderr}")
            rate = frames / wall
            base = base or rate
            print(f"{workers:7d}  {wall:7.1f}  {rate:8.1f}  {rate / base:8.2f}")


if __name__ == "__main__":
    main()
