"""The README's Python example, run as written on a recording made here: the
facet frame encoded with ffmpeg into an MP4 that carries the layout in the
container tag pamrix_layout, as the sample recording does."""
import re
import subprocess

import numpy as np

import pamrix

from conftest import DOMINANT, HEIGHT, LAYOUT, ROOT, WIDTH, facet_frame

SAMPLE = "build/sample-recording/courtyard.mp4"


def readme_example():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1
    return blocks[0]


def test_readme_example(tmp_path, monkeypatch):
    code = readme_example()
    assert code.count(f'"{SAMPLE}"') == 1
    recording = tmp_path / "recording.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{WIDTH}x{HEIGHT}",
                    "-i", "-", "-frames:v", "1", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                    "-movflags", "use_metadata_tags", "-metadata", f"pamrix_layout={LAYOUT}", str(recording)],
                   input=facet_frame().tobytes(), check=True)
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(code.replace(SAMPLE, str(recording)), "README.md", "exec"), names)

    assert names["layout"] == LAYOUT and (names["width"], names["height"]) == (WIDTH, HEIGHT)
    assert np.array_equal(names["frame"], facet_frame())  # lossless: the frame as made
    picture = names["picture"]
    assert picture.shape == (720, 1280, 4) and picture.dtype == np.uint8
    # Looking north: the front sensor's colour in the middle.
    centre = picture[360, 640, :3]
    assert centre[DOMINANT["front"]] == centre.max() > 150
    assert (tmp_path / "north.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    # The first render already shows the requested pose: the same picture as
    # a render of a view that was at that pose before.
    pose, = re.findall(r"dewarper\.render\(frame, (pan=[^)]*)\)", code)
    pose = {key: float(value) for key, value in re.findall(r"(\w+)=([-0-9.]+)", pose)}
    with pamrix.Dewarper(LAYOUT, WIDTH, HEIGHT, output_size=(1280, 720)) as dewarper:
        dewarper.render(facet_frame(), pan=0.0, tilt=0.0, zoom=1.0)
        dewarper.render(**pose)
        again = dewarper.render(**pose)
        angle = pamrix.get_view_angle(dewarper.view_id)
    assert np.array_equal(picture, again)
    assert np.allclose(angle, (pose["pan"], pose["tilt"]), atol=1e-5)
