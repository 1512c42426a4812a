#!/usr/bin/env python3
"""Runs the wall's scaling benchmark and plots it with gnuplot.

    bench/plot_wall.py BUILD/bench/pamrix_bench docs/images/wall_scaling.png

One curve: the time of one camera-frame (hand-over of a 6 x 540 x 540 I420
cube, a 480 x 270 immersive render to a buffer) against the number of
cameras on one thread, 1 to 64 (BM_WallScaling). Each point is the median of
the benchmark's repetitions; the JSON output is kept beside the benchmark
(wall_scaling.json).
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench, picture = sys.argv[1], sys.argv[2]
    json_path = os.path.join(os.path.dirname(os.path.abspath(bench)), "wall_scaling.json")
    subprocess.run([bench, "--benchmark_filter=BM_WallScaling", "--benchmark_repetitions=5",
                    "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.3",
                    "--benchmark_out_format=json", "--benchmark_out=" + json_path],
                   check=True, stdout=subprocess.DEVNULL)
    with open(json_path) as f:
        results = json.load(f)["benchmarks"]
    rows = sorted((int(r["run_name"].split("/")[1]), r["per_camera_frame"] * 1e3)
                  for r in results if r.get("aggregate_name") == "median")
    if not rows:
        sys.exit("the benchmark reported no medians")

    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "wall")
        with open(data, "w") as f:
            for cameras, ms in rows:
                f.write(f"{cameras} {ms}\n")
        script = f"""
set terminal pngcairo size 640,320 font ",9" noenhanced
set output "{picture}"
set grid
set key off
set title "a wall on one thread (6 x 540 x 540 I420 cube, 480 x 270 view each)"
set xlabel "cameras"
set ylabel "ms per camera-frame"
set yrange [0:*]
set logscale x 2
set xrange [0.8:80]
set xtics ({", ".join(str(c) for c, _ in rows)})
plot "{data}" with linespoints lw 2 pt 7
"""
        try:
            subprocess.run(["gnuplot"], input=script, text=True, check=True)
        except OSError:
            sys.exit("gnuplot is needed for the plot (scripts/setup.sh installs it)")
    print("cameras", " ".join(f"{c}:{ms:.2f}ms" for c, ms in rows))


if __name__ == "__main__":
    main()
