"""ffprobe on a recording, for the batch and the locate step."""
import subprocess


class ProbeError(Exception):
    """ffprobe cannot be run or cannot read the file; the text says why in one line."""


def ffprobe(path, *arguments):
    """ffprobe's standard output for `ffprobe -v error ARGUMENTS PATH`."""
    try:
        result = subprocess.run(["ffprobe", "-v", "error", *arguments, str(path)], capture_output=True, text=True,
                                check=False)
    except OSError as error:
        raise ProbeError(f"cannot run ffprobe: {error.strerror}") from None
    if result.returncode != 0:
        lines = [line for line in result.stderr.strip().splitlines() if line.strip()]
        raise ProbeError(f"{path}: {lines[-1] if lines else 'not a readable recording'}")
    return result.stdout
