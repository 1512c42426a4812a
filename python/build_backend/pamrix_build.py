"""The build backend of the binding (PEP 517), in the project itself.

The package is pure Python, so its wheel is a zip of pamrix/*.py and its
metadata, written here with the standard library alone: pip installs the
binding with any Python 3 (numpy is needed at run time only), with no
setuptools and no wheel package, and offline.
"""
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_NAME = "pamrix"
_TAG = "py3-none-any"


def _version():
    with open(os.path.join(_ROOT, _NAME, "__init__.py"), encoding="utf-8") as f:
        found = re.search(r'^__version__ = "([^"]+)"', f.read(), re.M)
    if found is None:
        raise RuntimeError("pamrix/__init__.py has no __version__")
    return found.group(1)


def _project():
    """The [project] table's strings and its dependencies from pyproject.toml
    (read without tomllib, which Python 3.9 and 3.10 lack)."""
    with open(os.path.join(_ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read().split("[project]", 1)[1].split("\n[", 1)[0]
    fields = dict(re.findall(r'^([a-z-]+) = "([^"]*)"$', text, re.M))
    dependencies = re.search(r"^dependencies = \[(.*)\]$", text, re.M)
    fields["dependencies"] = re.findall(r'"([^"]+)"', dependencies.group(1)) if dependencies else []
    licence = re.search(r'^license = \{ text = "([^"]+)" \}$', text, re.M)
    fields["license"] = licence.group(1) if licence else None
    return fields


def _metadata(version):
    project = _project()
    return ("Metadata-Version: 2.1\n"
            f"Name: {project['name']}\n"
            f"Version: {version}\n"
            f"Summary: {project['description']}\n"
            f"Requires-Python: {project['requires-python']}\n" +
            (f"License: {project['license']}\n" if project["license"] else "") +
            "".join(f"Requires-Dist: {dependency}\n" for dependency in project["dependencies"]))


def _wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: {_NAME}_build\nRoot-Is-Purelib: true\nTag: {_TAG}\n"


def _modules():
    folder = os.path.join(_ROOT, _NAME)
    return sorted(f"{_NAME}/{name}" for name in os.listdir(folder) if name.endswith(".py"))


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = f"{_NAME}-{_version()}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, text in (("METADATA", _metadata(_version())), ("WHEEL", _wheel_file())):
        with open(os.path.join(metadata_directory, dist_info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    dist_info = f"{_NAME}-{version}.dist-info"
    files = []
    for module in _modules():
        with open(os.path.join(_ROOT, module), "rb") as f:
            files.append((module, f.read()))
    files.append((f"{dist_info}/METADATA", _metadata(version).encode("utf-8")))
    files.append((f"{dist_info}/WHEEL", _wheel_file().encode("utf-8")))
    record = "".join(_record_line(path, data) + "\n" for path, data in files) + f"{dist_info}/RECORD,,\n"
    files.append((f"{dist_info}/RECORD", record.encode("utf-8")))
    name = f"{_NAME}-{version}-{_TAG}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            wheel.writestr(zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0)), data)
    return name


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    base = f"{_NAME}-{version}"
    name = f"{base}.tar.gz"
    paths = ["pyproject.toml", "build_backend/pamrix_build.py"] + _modules()
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for path in paths:
            sdist.add(os.path.join(_ROOT, path), arcname=f"{base}/{path}")
        info = _metadata(version).encode("utf-8")
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(info)
        sdist.addfile(entry, io.BytesIO(info))
    return name
