"""Dewarps a manifest of recordings on a Dask cluster.

    python3 -m pamrix.batch MANIFEST.json [--scheduler tcp://HOST:PORT | --workers N] [--part-seconds S]

The manifest is a JSON object with a list of jobs; each job names an input,
pamrix-dewarp's view options and its outputs (paths relative to the
manifest's folder):

    {"part_seconds": 10,
     "jobs": [{"name": "gate", "input": "gate.mp4", "output": "out/gate-tour.mp4",
               "options": ["--view", "immersive,size=640x360,tour=0:270:-20:0.2/60:90:-20:0.2"],
               "metadata": "out/gate.meta.jsonl", "pose_log": "out/gate.poses.jsonl"}]}

Every job is cut at keyframes into parts of about part_seconds of input
(a job may set its own), and each part is one task: pamrix-dewarp --start
--duration in a process of its own on a worker, with LP_NUM_THREADS set to
the worker's share of its machine's cores. When all parts of a job are
done, the parts' videos are joined by remultiplexing (ffmpeg -c copy, no
second encoding) and their metadata and pose logs are joined in order (the
pose log's output frame numbers counted on across the parts). Outputs are
written under temporary names and renamed when complete; a job that fails
leaves none of its outputs. The parts are written to a scratch folder next
to the first output (--scratch elsewhere), which every worker must be able
to reach under the same path.

A worker that dies takes its task with it and the scheduler runs the task
again elsewhere; every attempt writes into a folder of its own, so a part
half written by a lost attempt is never joined.

Exit codes: 0 every job done, 1 a job failed (the summary says why), 2 bad
arguments or a manifest that cannot be read as a whole.
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

from ._ffprobe import ProbeError, ffprobe

EXIT_FAILED, EXIT_USAGE = 1, 2


class JobError(Exception):
    """A job that cannot be done, with its one-line reason."""


class ManifestError(Exception):
    """A manifest that cannot be read at all."""


# --- the manifest ---------------------------------------------------------------------

_JOB_KEYS = {"name", "input", "output", "options", "metadata", "pose_log", "part_seconds"}


def read_manifest(path, part_seconds=None):
    """The manifest's jobs as dicts with absolute paths, each either ready or
    holding "error" (a job whose entry is malformed fails alone). A job's
    part size is its own "part_seconds", else part_seconds, else the
    manifest's, else 10."""
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
    except OSError as error:
        raise ManifestError(f"cannot read {path}: {error.strerror}") from None
    except ValueError as error:
        raise ManifestError(f"{path}: not JSON: {error}") from None
    if not isinstance(manifest, dict) or not isinstance(manifest.get("jobs"), list):
        raise ManifestError(f"{path}: needs an object with a list \"jobs\"")
    base = os.path.dirname(os.path.abspath(path))
    default_part = part_seconds if part_seconds is not None else manifest.get("part_seconds", 10.0)
    jobs, names = [], set()
    for index, entry in enumerate(manifest["jobs"]):
        job = {"name": f"job {index}"}
        jobs.append(job)
        if not isinstance(entry, dict):
            job["error"] = "the entry is not an object"
            continue
        if isinstance(entry.get("name"), str) and entry["name"]:
            job["name"] = entry["name"]
        try:
            job.update(_checked_job(entry, base, default_part))
        except JobError as error:
            job["error"] = str(error)
            continue
        if job["name"] in names:
            job["error"] = f"the name {job['name']!r} is used by another job"
        names.add(job["name"])
    return jobs


def _checked_job(entry, base, default_part):
    unknown = sorted(set(entry) - _JOB_KEYS)
    if unknown:
        raise JobError(f"unknown key {unknown[0]!r}")
    job = {}
    for key in ("input", "output"):
        if not isinstance(entry.get(key), str) or not entry[key]:
            raise JobError(f"\"{key}\" must be a file name")
        job[key] = os.path.join(base, entry[key])
    for key in ("metadata", "pose_log"):
        value = entry.get(key)
        if value is not None and (not isinstance(value, str) or not value):
            raise JobError(f"\"{key}\" must be a file name")
        job[key] = os.path.join(base, value) if value else None
    options = entry.get("options", [])
    if not isinstance(options, list) or not all(isinstance(o, str) for o in options):
        raise JobError("\"options\" must be a list of strings")
    for option in options:
        if option in ("-o", "--output", "--metadata", "--pose-log", "--start", "--duration", "--frames") \
                or ",out=" in option:
            raise JobError(f"option {option} is set by the batch (use the job's output, metadata and pose_log)")
    job["options"] = options
    part = entry.get("part_seconds", default_part)
    if isinstance(part, bool) or not isinstance(part, (int, float)) or not part > 0:
        raise JobError("\"part_seconds\" must be a positive number")
    job["part_seconds"] = float(part)
    if "%" in os.path.basename(job["output"]):
        raise JobError("the output must be a video file (numbered pictures cannot be joined)")
    return job


# --- cutting a recording at its keyframes ------------------------------------------------

def keyframe_times(path):
    """The times of the keyframes in seconds from the first frame (0 first),
    from the video stream's packets (ffprobe)."""
    try:
        listing = ffprobe(path, "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                          "-of", "csv=p=0")
    except ProbeError as error:
        raise JobError(f"input {error}") from None
    packets = []
    for line in listing.splitlines():
        fields = line.split(",")
        try:
            packets.append((float(fields[0]), "K" in fields[1]))
        except (IndexError, ValueError):
            continue
    if not packets:
        raise JobError(f"input {path}: no video frames")
    first = min(p[0] for p in packets)
    keys = sorted({round(p[0] - first, 6) for p in packets if p[1]})
    if not keys or keys[0] > 0:
        keys.insert(0, 0.0)
    return keys


def plan_parts(keys, part_seconds):
    """(start, duration) of each part: parts start at keyframes, each the
    first keyframe at least part_seconds after the previous start; the last
    part runs to the end."""
    starts = [keys[0]]
    for key in keys[1:]:
        if key - starts[-1] >= part_seconds - 1e-9:
            starts.append(key)
    bounds = starts[1:] + [None]
    return [(start, None if stop is None else round(stop - start, 6)) for start, stop in zip(starts, bounds)]


# --- one part on a worker ---------------------------------------------------------------

def _die_with_parent():
    # The dewarp process ends with the worker that started it, so a killed
    # worker leaves no process behind that still writes.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def run_part(dewarp, job, index, start, duration, scratch, slots_by_host):
    """Runs pamrix-dewarp on one part into a fresh folder under scratch and
    returns {"folder", "frames"}; raises RuntimeError with pamrix-dewarp's
    message when it fails."""
    host = socket.gethostname()
    share = max(1, _cores() // max(1, slots_by_host.get(host, 1)))
    folder = os.path.join(scratch, f"part-{index:05d}-{uuid.uuid4().hex[:12]}")
    os.makedirs(folder)
    extension = os.path.splitext(job["output"])[1] or ".mp4"
    command = [dewarp, job["input"], *job["options"], "--quiet", "--start", repr(start),
               "-o", os.path.join(folder, "video" + extension),
               "--metadata", os.path.join(folder, "meta.jsonl"),
               "--pose-log", os.path.join(folder, "poses.jsonl")]
    if duration is not None:
        command[command.index("--start") + 2:command.index("--start") + 2] = ["--duration", repr(duration)]
    env = dict(os.environ, LP_NUM_THREADS=str(share))
    result = subprocess.run(command, capture_output=True, text=True, env=env, preexec_fn=_die_with_parent,
                            check=False)
    if result.returncode != 0:
        shutil.rmtree(folder, ignore_errors=True)
        lines = [line for line in result.stderr.strip().splitlines() if line.strip()]
        reason = lines[-1] if lines else f"pamrix-dewarp exited with {result.returncode}"
        raise RuntimeError(reason)
    with open(os.path.join(folder, "poses.jsonl"), encoding="utf-8") as poses:
        frames = len({json.loads(line)["frame"] for line in poses if line.strip()})
    return {"folder": folder, "frames": frames, "lp_threads": share}


# --- joining the parts ------------------------------------------------------------------

def _temporary(path):
    root, extension = os.path.splitext(path)
    return f"{root}.part{extension}"


def join_parts(job, parts):
    """Writes the job's outputs from its parts (in order), each under a
    temporary name first; returns the number of frames."""
    extension = os.path.splitext(job["output"])[1] or ".mp4"
    written = []
    try:
        folder = parts[0]["folder"]
        listing = os.path.join(folder, "concat.txt")
        with open(listing, "w", encoding="utf-8") as f:
            for part in parts:
                name = os.path.join(part["folder"], "video" + extension).replace("'", "'\\''")
                f.write(f"file '{name}'\n")
        temporary = _temporary(job["output"])
        written.append(temporary)
        command = ["ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listing,
                   "-i", os.path.join(folder, "video" + extension), "-map", "0:v", "-map_metadata", "1",
                   "-c", "copy", "-movflags", "use_metadata_tags", temporary]
        result = subprocess.run(command, capture_output=True, text=True, check=False)
        if result.returncode != 0:
            lines = result.stderr.strip().splitlines()
            raise JobError(f"joining the parts failed: {lines[-1] if lines else result.returncode}")
        if job["metadata"]:
            written.append(_temporary(job["metadata"]))
            with open(written[-1], "w", encoding="utf-8") as out:
                for part in parts:
                    with open(os.path.join(part["folder"], "meta.jsonl"), encoding="utf-8") as f:
                        shutil.copyfileobj(f, out)
        frames = 0
        pose_out = None
        if job["pose_log"]:
            written.append(_temporary(job["pose_log"]))
            pose_out = open(written[-1], "w", encoding="utf-8")
        try:
            for part in parts:
                with open(os.path.join(part["folder"], "poses.jsonl"), encoding="utf-8") as f:
                    for line in f:
                        if pose_out is not None and line.strip():
                            record = json.loads(line)
                            record["frame"] += frames
                            pose_out.write(json.dumps(record, separators=(",", ":")) + "\n")
                frames += part["frames"]
        finally:
            if pose_out is not None:
                pose_out.close()
        finals = [job["output"]] + [job[k] for k in ("metadata", "pose_log") if job[k]]
        for temporary, final in zip(written, finals):
            os.replace(temporary, final)
        written = []
        return frames
    except OSError as error:
        raise JobError(f"cannot write the outputs: {error}") from None
    finally:
        for name in written:
            if os.path.exists(name):
                os.remove(name)


# --- the run ----------------------------------------------------------------------------

class Progress:
    """A bar of parts done on a terminal, nothing elsewhere."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.stream = total, 0, stream
        self.active = stream.isatty() and total > 0

    def step(self, failed=0):
        self.done += 1
        if self.active:
            width = 30
            filled = width * self.done // self.total
            self.stream.write(f"\r[{'#' * filled}{'-' * (width - filled)}] {self.done}/{self.total} parts"
                              + (f", {failed} failed" if failed else "") + " ")
            self.stream.flush()

    def finish(self):
        if self.active:
            self.stream.write("\n")


def _slots_by_host(client):
    """Task slots (worker threads) on each machine of the cluster."""
    slots = {}
    for address, worker in client.scheduler_info()["workers"].items():
        host = worker.get("host") or address.split("://")[-1].rsplit(":", 1)[0]
        try:
            name = socket.gethostbyaddr(host)[0] if host not in ("127.0.0.1", "localhost") else socket.gethostname()
        except OSError:
            name = host
        slots[name] = slots.get(name, 0) + int(worker.get("nthreads", 1))
    return slots


def run_jobs(client, jobs, dewarp, scratch=None, progress_stream=sys.stderr):
    """Runs every ready job on the client's cluster; fills in each job's
    "status" ("done" or "failed"), "reason", "frames" and "seconds"."""
    from distributed import as_completed

    started = time.monotonic()
    slots = _slots_by_host(client)
    futures, owner, folders = [], {}, {}
    for job in jobs:
        if "error" in job:
            job.update(status="failed", reason=job["error"])
            continue
        try:
            if not os.path.isfile(job["input"]):
                raise JobError(f"input {job['input']}: no such file")
            parts = plan_parts(keyframe_times(job["input"]), job["part_seconds"])
            out_folder = os.path.dirname(job["output"])
            if not os.path.isdir(out_folder):
                raise JobError(f"cannot write {job['output']}: the folder {out_folder} does not exist")
            folders[job["name"]] = tempfile.mkdtemp(prefix=".pamrix-batch-", dir=scratch or out_folder)
        except JobError as error:
            job.update(status="failed", reason=str(error))
            continue
        job["parts"] = [None] * len(parts)
        job["futures"] = []
        task = {key: job[key] for key in ("input", "options", "output")}
        for index, (start, duration) in enumerate(parts):
            future = client.submit(run_part, dewarp, task, index, start, duration, folders[job["name"]], slots,
                                   key=f"pamrix-{job['name']}-{index}-{uuid.uuid4().hex[:8]}", pure=False)
            owner[future.key] = (job, index)
            job["futures"].append(future)
            futures.append(future)
    progress = Progress(len(futures), progress_stream)
    failed = 0
    try:
        for future in as_completed(futures):
            job, index = owner[future.key]
            if future.status == "cancelled":
                progress.step(failed)
                continue
            try:
                job["parts"][index] = future.result()
            except Exception as error:  # the task's own failure, with pamrix-dewarp's message
                failed += 1
                if job.get("status") != "failed":
                    job.update(status="failed", reason=f"part {index}: {str(error).strip() or type(error).__name__}")
                    for other in job["futures"]:
                        if not other.done():
                            other.cancel()
                progress.step(failed)
                continue
            progress.step(failed)
            if job.get("status") is None and all(p is not None for p in job["parts"]):
                try:
                    job["frames"] = join_parts(job, job["parts"])
                    job.update(status="done", reason="")
                except JobError as error:
                    job.update(status="failed", reason=str(error))
    finally:
        progress.finish()
        for folder in folders.values():
            shutil.rmtree(folder, ignore_errors=True)
    for job in jobs:
        job.setdefault("status", "failed")
        job.setdefault("reason", "not run")
        job.pop("futures", None)
        job["seconds"] = time.monotonic() - started
    return jobs


def summary(jobs):
    """The lines of the summary: one per job, then the totals."""
    lines = []
    for job in jobs:
        if job["status"] == "done":
            lines.append(f"done    {job['name']}: {job.get('frames', 0)} frames in {len(job['parts'])} parts"
                         f" -> {job['output']}")
        else:
            lines.append(f"failed  {job['name']}: {job['reason']}")
    done = sum(job["status"] == "done" for job in jobs)
    lines.append(f"{done} of {len(jobs)} jobs done, {len(jobs) - done} failed")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m pamrix.batch", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("manifest")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler, e.g. tcp://10.0.0.5:8786")
    parser.add_argument("--workers", type=int, default=max(1, min(4, _cores() // 2)),
                        help="worker processes of the local cluster without --scheduler")
    parser.add_argument("--part-seconds", type=float,
                        help="part size (seconds of input) for jobs that do not set their own")
    parser.add_argument("--dewarp", default=shutil.which("pamrix-dewarp") or "pamrix-dewarp",
                        help="the pamrix-dewarp program (default: from PATH)")
    parser.add_argument("--scratch", help="folder for the parts (default: next to each job's output)")
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        return EXIT_USAGE if stop.code else 0
    if args.workers < 1 or (args.part_seconds is not None and not args.part_seconds > 0):
        print("pamrix.batch: --workers and --part-seconds must be positive", file=sys.stderr)
        return EXIT_USAGE
    try:
        jobs = read_manifest(args.manifest, args.part_seconds)
    except ManifestError as error:
        print(f"pamrix.batch: {error}", file=sys.stderr)
        return EXIT_USAGE
    dewarp = os.path.abspath(args.dewarp) if os.path.sep in args.dewarp else args.dewarp
    from distributed import Client, LocalCluster

    cluster = None
    try:
        if args.scheduler:
            client = Client(args.scheduler, timeout=30)
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        with client:
            run_jobs(client, jobs, dewarp, args.scratch)
    except OSError as error:
        print(f"pamrix.batch: cannot reach the cluster: {error}", file=sys.stderr)
        return EXIT_FAILED
    finally:
        if cluster is not None:
            cluster.close()
    for line in summary(jobs):
        print(line)
    return 0 if all(job["status"] == "done" for job in jobs) else EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())
