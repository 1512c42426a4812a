"""python3 -m pamrix.batch on a real Dask cluster: a scheduler and three
workers, each a process of its own on the loopback interface, against
single-process pamrix-dewarp runs of the same jobs."""
import contextlib
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import HEIGHT, WIDTH
from recordings import decoded_frames, dewarp, make_recording, python_env, read_jsonl, tool

distributed = pytest.importorskip("distributed")
from pamrix.batch import plan_parts  # noqa: E402

SIZE = f"{WIDTH}x{HEIGHT}"
LONG_VIEWS = ["--view", "immersive,size=128x72,tour=0:270:-30:0.2/6:90:-30:0.5", "--crf", "0"]
TILED_VIEWS = ["--view", "immersive,pan=200,tilt=-40,zoom=0.4", "--view", "mercator", "--tile", "2x2",
               "--tile-size", "96x54", "--crf", "0"]


@pytest.mark.parametrize("keys, size, parts", [
    ([0, 2, 4, 6], 2, [(0, 2), (2, 2), (4, 2), (6, None)]),
    ([0, 2, 4, 6], 3, [(0, 4), (4, None)]),        # the next keyframe at least 3 s on
    ([0, 2, 4, 6], 100, [(0, None)]),              # one part
    ([0, 0.5, 1.0, 3.2], 1, [(0, 1.0), (1.0, 2.2), (3.2, None)]),
])
def test_parts_start_at_keyframes(keys, size, parts):
    assert plan_parts(keys, size) == parts


@contextlib.contextmanager
def cluster(folder, workers=3):
    """A dask-scheduler and `workers` dask-worker processes (one thread
    each, no nanny) on 127.0.0.1; yields (address, worker processes) and
    stops every process on the way out."""
    env = python_env()
    scheduler_file = folder / "scheduler.json"
    processes = []
    logs = []

    def start(command, name):
        log = open(folder / f"{name}.log", "w")
        logs.append(log)
        processes.append(subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env,
                                          start_new_session=True))
        return processes[-1]

    try:
        start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--scheduler-file",
               str(scheduler_file)], "scheduler")
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            assert processes[0].poll() is None, (folder / "scheduler.log").read_text()
            time.sleep(0.1)
        time.sleep(0.2)
        address = json.loads(scheduler_file.read_text())["address"]
        worker_processes = [start(["dask-worker", address, "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1",
                                   "--no-dashboard", "--name", f"w{i}"], f"worker{i}") for i in range(workers)]
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)
        yield address, worker_processes
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for log in logs:
            log.close()


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    folder = tmp_path_factory.mktemp("batch-in")
    make_recording(folder / "long.mp4", 6, size=SIZE)  # keyframes at 0, 2 and 4 s
    make_recording(folder / "short.mkv", 2, size=SIZE)
    make_recording(folder / "other.mp4", 1, size=SIZE)
    return folder


def reference(recording, options, folder, name):
    """A single-process run of a job: (frames, metadata, poses, views tag)."""
    out = folder / f"{name}.ref{os.path.splitext(recording)[1]}"
    dewarp(recording, *options, "-o", out, "--metadata", folder / f"{name}.ref.meta", "--pose-log",
           folder / f"{name}.ref.poses")
    return (decoded_frames(out, "yuv420p"), read_jsonl(folder / f"{name}.ref.meta"),
            read_jsonl(folder / f"{name}.ref.poses"), views_tag(out))


def views_tag(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=pamrix_views", "-of", "json",
                            str(path)], capture_output=True, text=True, check=True)
    return json.loads(probe.stdout)["format"].get("tags", {}).get("pamrix_views")


def assert_same_as_reference(out_folder, name, extension, expected):
    frames, metadata, poses, tag = expected
    got = decoded_frames(out_folder / f"{name}{extension}", "yuv420p")
    assert got.shape == frames.shape
    assert np.array_equal(got, frames)
    assert read_jsonl(out_folder / f"{name}.meta.jsonl") == metadata
    assert read_jsonl(out_folder / f"{name}.poses.jsonl") == poses
    assert views_tag(out_folder / f"{name}{extension}") == tag


def job(name, recording, options, extension):
    return {"name": name, "input": str(recording), "output": f"out/{name}{extension}", "options": options,
            "metadata": f"out/{name}.meta.jsonl", "pose_log": f"out/{name}.poses.jsonl"}


def run_batch(manifest, address, dewarp_program=None, **popen):
    command = [sys.executable, "-m", "pamrix.batch", str(manifest), "--scheduler", address,
               "--dewarp", dewarp_program or tool("pamrix-dewarp")]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=python_env(),
                            **popen)


def test_a_manifest_on_three_workers_equals_single_process_runs(recordings, tmp_path):
    (tmp_path / "out").mkdir()
    jobs = [job("long", recordings / "long.mp4", LONG_VIEWS, ".mp4"),
            job("short", recordings / "short.mkv", TILED_VIEWS, ".mkv"),
            job("other", recordings / "other.mp4", LONG_VIEWS, ".mp4"),
            job("missing", recordings / "nowhere.mp4", LONG_VIEWS, ".mp4"),
            job("bad-view", recordings / "other.mp4", ["--view", "fisheye"], ".mp4")]
    manifest = tmp_path / "manifest.json"
    manifest.write_text(json.dumps({"part_seconds": 2, "jobs": jobs}))
    with cluster(tmp_path) as (address, _):
        batch = run_batch(manifest, address)
        stdout, stderr = batch.communicate(timeout=300)
    assert batch.returncode == 1, stderr
    lines = {line.split()[1].rstrip(":"): line for line in stdout.splitlines() if line.startswith(("done", "failed"))}
    assert lines["long"].startswith("done") and "in 3 parts" in lines["long"], stdout
    assert lines["short"].startswith("done") and lines["other"].startswith("done"), stdout
    assert lines["missing"].startswith("failed") and "nowhere.mp4: no such file" in lines["missing"]
    bad = dewarp(recordings / "other.mp4", "--view", "fisheye", "-o", tmp_path / "x.mp4", check=False)
    assert bad.returncode == 2 and lines["bad-view"].startswith("failed")
    assert bad.stderr.strip() in lines["bad-view"], (bad.stderr, lines["bad-view"])
    assert "3 of 5 jobs done, 2 failed" in stdout
    for name, extension, recording, options in (("long", ".mp4", "long.mp4", LONG_VIEWS),
                                                ("short", ".mkv", "short.mkv", TILED_VIEWS),
                                                ("other", ".mp4", "other.mp4", LONG_VIEWS)):
        expected = reference(recordings / recording, options, tmp_path, name)
        assert_same_as_reference(tmp_path / "out", name, extension, expected)
    # Only the outputs of the jobs done: no parts, no temporary names.
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        f"{n}{suffix}" for n, e in (("long", ".mp4"), ("short", ".mkv"), ("other", ".mp4"))
        for suffix in (e, ".meta.jsonl", ".poses.jsonl"))


def _children(pid):
    """The child processes of a process (all its threads')."""
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except FileNotFoundError:
        pass
    return children


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_a_worker_killed_in_a_task_leaves_the_job_complete_and_nothing_partial(recordings, tmp_path):
    (tmp_path / "out").mkdir()
    # pamrix-dewarp behind a second's wait, so that a task is surely caught
    # running; each part notes the LP_NUM_THREADS it was given.
    slow = tmp_path / "slow-dewarp"
    threads = tmp_path / "threads.txt"
    slow.write_text(f"#!/bin/sh\necho \"$LP_NUM_THREADS\" >> {threads}\nsleep 1\nexec {tool('pamrix-dewarp')} \"$@\"\n")
    slow.chmod(0o755)
    manifest = tmp_path / "manifest.json"
    manifest.write_text(json.dumps({"part_seconds": 2, "jobs": [job("long", recordings / "long.mp4", LONG_VIEWS,
                                                                    ".mp4")]}))
    with cluster(tmp_path) as (address, workers):
        batch = run_batch(manifest, address, str(slow))
        try:
            victim = orphans = None
            deadline = time.monotonic() + 60
            while victim is None and time.monotonic() < deadline and batch.poll() is None:
                for worker in workers:
                    children = _children(worker.pid)
                    if children:
                        victim, orphans = worker, children
                        break
                time.sleep(0.05)
            assert victim is not None, "no task was seen running"
            victim.send_signal(signal.SIGKILL)
            victim.wait(timeout=10)
            stdout, stderr = batch.communicate(timeout=300)
        finally:
            if batch.poll() is None:
                batch.kill()
                batch.wait()
        assert batch.returncode == 0, stdout + stderr
        assert "done    long" in stdout
        # The killed worker's running part died with it.
        time.sleep(0.5)
        assert not any(_alive(pid) for pid in orphans)
    # Three one-thread workers on this machine: a third of its cores each.
    share = max(1, len(os.sched_getaffinity(0)) // 3)
    given = threads.read_text().split()
    assert len(given) >= 4 and set(given) == {str(share)}, given  # 3 parts and the one run again
    expected = reference(recordings / "long.mp4", LONG_VIEWS, tmp_path, "long")
    assert_same_as_reference(tmp_path / "out", "long", ".mp4", expected)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["long.meta.jsonl", "long.mp4",
                                                                  "long.poses.jsonl"]
