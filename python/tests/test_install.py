"""The binding installs with pip from its project folder, offline, into a
folder, and what pip installs is the package: with an interpreter that has
neither setuptools nor the wheel package (as a Python 3 other than Debian's
often has not), because the project builds its wheel itself."""
import base64
import hashlib
import os
import shutil
import subprocess
import sys

import pamrix

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Makes every import of setuptools and wheel fail, in pip and in the build
# backend's process alike (both read it from PYTHONPATH at start-up).
BLOCKER = '''
import sys
class _Blocked:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("setuptools", "wheel", "_distutils_hack"):
            raise ImportError("blocked for the test: " + name)
        return None
sys.meta_path.insert(0, _Blocked())
'''


def test_pip_installs_the_package_without_setuptools_or_wheel(tmp_path):
    project = tmp_path / "project"
    shutil.copytree(PROJECT, project, ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info", "build"))
    blocker = tmp_path / "blocker"
    blocker.mkdir()
    (blocker / "sitecustomize.py").write_text(BLOCKER)
    target = tmp_path / "site"
    environment = dict(os.environ, PYTHONPATH=str(blocker), PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
                             "--no-cache-dir", "--no-compile", "--disable-pip-version-check", "--target", str(target), str(project)],
                            env=environment, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr

    dist_info = target / f"pamrix-{pamrix.__version__}.dist-info"
    metadata = (dist_info / "METADATA").read_text().splitlines()
    assert "Name: pamrix" in metadata and f"Version: {pamrix.__version__}" in metadata
    assert "Requires-Dist: numpy" in metadata
    # Every module, and nothing else, with the size and hash its RECORD line says.
    modules = sorted(f"pamrix/{name}" for name in os.listdir(os.path.join(PROJECT, "pamrix")) if name.endswith(".py"))
    recorded = {}
    for line in (dist_info / "RECORD").read_text().splitlines():
        path, digest, size = line.rsplit(",", 2)
        if not path.startswith("pamrix-"):
            recorded[path] = (digest, size)
    assert sorted(recorded) == modules
    for path, (digest, size) in recorded.items():
        data = (target / path).read_bytes()
        assert data == open(os.path.join(PROJECT, path), "rb").read()
        expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert (digest, size) == (f"sha256={expected}", str(len(data)))

    # The installed copy is the one that imports from there.
    imported = subprocess.run([sys.executable, "-c", "import pamrix; print(pamrix.__file__, pamrix.__version__)"],
                              env=dict(os.environ, PYTHONPATH=str(target)), capture_output=True, text=True,
                              timeout=60, cwd=tmp_path)
    assert imported.stdout.split() == [str(target / "pamrix" / "__init__.py"), pamrix.__version__], imported.stderr
