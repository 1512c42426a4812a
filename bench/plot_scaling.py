#!/usr/bin/env python3
"""Runs the scaling benchmarks and plots them with gnuplot.

    bench/plot_scaling.py BUILD/bench/pamrix_bench docs/images/performance.png

Three curves of the time of one frame (hand-over of a 6 x 1080 x 1080 I420
cube, render, BGRA read-back): against the view size (720p to 4K), against
the number of views of the stream (1 to 4 quarter-screen views) and against
the driver's thread count (LP_NUM_THREADS, 1 to all cores, at 1080p). Each
point is the median of the benchmark's repetitions; the JSON outputs are
kept beside the benchmark (scaling_*.json).
"""
import json
import os
import subprocess
import sys
import tempfile


def run(bench, benchmark_filter, json_path, threads=None):
    env = dict(os.environ)
    if threads is not None:
        env["LP_NUM_THREADS"] = str(threads)
    subprocess.run([bench, "--benchmark_filter=" + benchmark_filter, "--benchmark_repetitions=5",
                    "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.3",
                    "--benchmark_out_format=json", "--benchmark_out=" + json_path],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    with open(json_path) as f:
        results = json.load(f)["benchmarks"]
    return {r["run_name"]: r["real_time"] for r in results if r.get("aggregate_name") == "median"}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bench, picture = sys.argv[1], sys.argv[2]
    out_dir = os.path.dirname(os.path.abspath(bench))
    cores = os.cpu_count() or 1

    sizes = run(bench, "BM_ScalingViewSize", os.path.join(out_dir, "scaling_size.json"))
    views = run(bench, "BM_ScalingViews", os.path.join(out_dir, "scaling_views.json"))
    thread_counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    threads = {}
    for n in thread_counts:
        result = run(bench, "BM_ScalingViewSize/1920/1080", os.path.join(out_dir, f"scaling_threads_{n}.json"), n)
        threads[n] = next(iter(result.values()))

    with tempfile.TemporaryDirectory() as tmp:
        def table(name, rows):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                for x, y in rows:
                    f.write(f"{x} {y}\n")
            return path

        size_rows = []
        for name, ms in sizes.items():
            w, h = (int(v) for v in name.split("/")[1:3])
            size_rows.append((w * h / 1e6, ms))
        view_rows = [(int(name.split("/")[1]), ms) for name, ms in views.items()]
        size_file = table("size", sorted(size_rows))
        view_file = table("views", sorted(view_rows))
        thread_file = table("threads", sorted(threads.items()))
        script = f"""
set terminal pngcairo size 960,300 font ",9" noenhanced
set output "{picture}"
set multiplot layout 1,3
set grid
set ylabel "ms per frame"
set yrange [0:*]
set key off
set title "view size (1 view)"
set xlabel "megapixels (720p, 1080p, 1440p, 4K)"
plot "{size_file}" with linespoints lw 2 pt 7
set title "views per stream (960 x 540 each)"
set xlabel "views"
set xtics 1
plot "{view_file}" with linespoints lw 2 pt 7
set title "driver threads (1080p view)"
set xlabel "LP_NUM_THREADS"
set logscale x 2
set xtics ({", ".join(str(n) for n in thread_counts)})
plot "{thread_file}" with linespoints lw 2 pt 7
unset multiplot
"""
        try:
            subprocess.run(["gnuplot"], input=script, text=True, check=True)
        except OSError:
            sys.exit("gnuplot is needed for the plot (scripts/setup.sh installs it)")
    for label, data in (("size", size_rows), ("views", view_rows), ("threads", sorted(threads.items()))):
        print(label, " ".join(f"{x:g}:{y:.2f}ms" for x, y in sorted(data)))


if __name__ == "__main__":
    main()
