#!/usr/bin/env python3
"""Checks that every place that carries the library's version agrees with the
one version of the CMake project: the header's version macros, the SONAME and
file name of the shared library, the Debian packages (names, Version fields,
pkg-config file, CMake package version), the Windows zip's name, the DLL's
version resource (fixed file and product version and their texts), the
Python package, and the .NET assembly in the zip and in the NuGet package
(the package's name, its manifest, the assembly's version resource and its
metadata version).

    check_versions.py <source-root> [--so LIB] [--debs DIR] [--zip ZIP] [--nupkg NUPKG]
"""
import argparse
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile


def cmake_version(root):
    text = (root / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*pamrix\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if not match:
        sys.exit("CMakeLists.txt: no project(pamrix VERSION x.y.z)")
    return tuple(int(part) for part in match.groups())


def header_version(root):
    text = (root / "include/pamrix/pamrix.h").read_text()
    parts = []
    for name in ("MAJOR", "MINOR", "PATCH"):
        found = re.findall(rf"^#define ZELVO_PAMRIX_VERSION_{name} (\d+)\s*$", text, re.M)
        if len(found) != 1:
            sys.exit(f"pamrix.h: ZELVO_PAMRIX_VERSION_{name} defined {len(found)} times")
        parts.append(int(found[0]))
    return tuple(parts)


def soname(path):
    dynamic = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    match = re.search(r"Library soname: \[(.*)\]", dynamic)
    return match.group(1) if match else None


# --- the version resource of a PE file --------------------------------------

def pe_version_resource(data):
    """The VS_VERSIONINFO resource of a PE image, as bytes."""
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    coff = pe_offset + 4
    sections, optional_size = struct.unpack_from("<2xH12xH", data, coff)
    optional = coff + 20
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size

    def file_offset(rva):
        for index in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", data, table + index * 40 + 8)
            if address <= rva < address + max(size, 1):
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    base = file_offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + index * 8)
            yield name, target

    def first(directory, wanted=None):
        for name, target in entries(directory):
            if wanted is None or name == wanted:
                return target
        raise ValueError("no version resource")

    RT_VERSION = 16
    names = first(0, RT_VERSION) & 0x7FFFFFFF
    languages = first(names) & 0x7FFFFFFF
    leaf = first(languages)
    rva, size = struct.unpack_from("<II", data, base + leaf)
    start = file_offset(rva)
    return data[start:start + size]


def version_blocks(data, offset=0, end=None):
    """The VS_VERSIONINFO tree: (key, value, children) per block."""
    end = len(data) if end is None else end
    blocks = []
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = data[value_start:value_start + value_bytes]
        if value_type == 1:
            value = value.decode("utf-16-le").rstrip("\0")
        children_start = (value_start + value_bytes + 3) & ~3
        children = version_blocks(data, children_start, offset + length)
        blocks.append((key, value, children))
        offset = (offset + length + 3) & ~3
    return blocks


def dll_versions(dll_bytes):
    """File and product version from VS_FIXEDFILEINFO and from the strings."""
    (key, fixed, children), = version_blocks(pe_version_resource(dll_bytes))
    if key != "VS_VERSION_INFO":
        raise ValueError(f"version resource named {key}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, entries in tables:
                strings.update({name: value for name, value, _ in entries})
    return split(file_ms, file_ls), split(product_ms, product_ls), strings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=pathlib.Path)
    parser.add_argument("--so", type=pathlib.Path, help="the built libpamrix.so")
    parser.add_argument("--debs", type=pathlib.Path, help="folder with the Debian packages")
    parser.add_argument("--zip", type=pathlib.Path, help="the Windows zip, or the folder that holds it")
    parser.add_argument("--nupkg", type=pathlib.Path, help="the NuGet package")
    args = parser.parse_args()

    major, minor, patch = version = cmake_version(args.root)
    text = f"{major}.{minor}.{patch}"
    problems = []
    checked = []

    def expect(what, actual, wanted):
        checked.append(what)
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, expected {wanted!r}")

    def expect_assembly(what, assembly):
        file_version, product_version, strings = dll_versions(assembly)
        expect(f"{what} file version", file_version, (major, minor, patch, 0))
        expect(f"{what} ProductVersion text", strings.get("ProductVersion"), text)
        with tempfile.TemporaryDirectory() as scratch:
            path = pathlib.Path(scratch) / "Pamrix.Net.dll"
            path.write_bytes(assembly)
            table = subprocess.run(["ikdasm", "-assembly", str(path)], check=True, capture_output=True,
                                   text=True).stdout
        found = re.search(r"^Version:\s*(\S+)", table, re.M)
        expect(f"{what} assembly version", found.group(1) if found else None, f"{text}.0")

    expect("header macros", header_version(args.root), version)
    init = (args.root / "python/pamrix/__init__.py").read_text()
    found = re.search(r'^__version__ = "([^"]*)"', init, re.M)
    expect("Python package", found.group(1) if found else None, text)

    if args.so:
        expect("SONAME", soname(args.so), f"libpamrix.so.{major}")
        expect("library file", args.so.resolve().name, f"libpamrix.so.{text}")

    if args.debs:
        debs = sorted(args.debs.glob("libpamrix*.deb"))
        expect("Debian package files", sorted(p.name for p in debs),
               [f"libpamrix-dev_{text}-1_amd64.deb", f"libpamrix{major}_{text}-1_amd64.deb"])
        # The library, the pkg-config file and the CMake package version file,
        # wherever the packages put the library folder (/usr/lib/<multiarch>);
        # each must be there once.
        found = {"library": [], "pamrix.pc": [], "pamrixConfigVersion.cmake": []}
        for deb in debs:
            field = lambda name: subprocess.run(["dpkg-deb", "-f", str(deb), name], check=True,
                                                capture_output=True, text=True).stdout.strip()
            expect(f"{deb.name} Version", field("Version"), f"{text}-1")
            with tempfile.TemporaryDirectory() as scratch:
                subprocess.run(["dpkg-deb", "-x", str(deb), scratch], check=True)
                tree = pathlib.Path(scratch)
                for library in tree.glob("usr/lib/**/libpamrix.so.*.*.*"):
                    found["library"].append(deb.name)
                    expect(f"{deb.name} library", library.name, f"libpamrix.so.{text}")
                    expect(f"{deb.name} SONAME", soname(library), f"libpamrix.so.{major}")
                for pc in tree.glob("usr/lib/**/pkgconfig/pamrix.pc"):
                    found["pamrix.pc"].append(deb.name)
                    version_line = re.search(r"^Version: (.*)$", pc.read_text(), re.M)
                    expect(f"{deb.name} pamrix.pc", version_line.group(1) if version_line else None, text)
                for config in tree.glob("usr/lib/**/cmake/pamrix/pamrixConfigVersion.cmake"):
                    found["pamrixConfigVersion.cmake"].append(deb.name)
                    version_line = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', config.read_text())
                    expect(f"{deb.name} pamrixConfigVersion.cmake",
                           version_line.group(1) if version_line else None, text)
        for what, packages in found.items():
            expect(f"Debian packages holding {what}", len(packages), 1)

    if args.zip:
        if args.zip.is_dir():
            args.zip = args.zip / f"pamrix-{text}-win64.zip"
            if not args.zip.exists():
                sys.exit(f"no {args.zip}")
        expect("zip file", args.zip.name, f"pamrix-{text}-win64.zip")
        with zipfile.ZipFile(args.zip) as archive:
            members = [name for name in archive.namelist() if name.endswith("/bin/pamrix.dll")]
            if len(members) != 1:
                sys.exit(f"{args.zip.name}: {len(members)} bin/pamrix.dll")
            dll = archive.read(members[0])
            readme = archive.read(members[0][: -len("bin/pamrix.dll")] + "README.txt").decode()
        expect("zip README.txt title", readme.splitlines()[0], f"pamrix {text} for 64-bit Windows")
        file_version, product_version, strings = dll_versions(dll)
        expect("DLL file version", file_version, (major, minor, patch, 0))
        expect("DLL product version", product_version, (major, minor, patch, 0))
        expect("DLL FileVersion text", strings.get("FileVersion"), text)
        expect("DLL ProductVersion text", strings.get("ProductVersion"), text)
        expect("DLL OriginalFilename", strings.get("OriginalFilename"), "pamrix.dll")
        with zipfile.ZipFile(args.zip) as archive:
            assembly = archive.read(members[0][: -len("bin/pamrix.dll")] + "dotnet/Pamrix.Net.dll")
        expect_assembly("zip dotnet/Pamrix.Net.dll", assembly)

    if args.nupkg:
        expect("NuGet package file", args.nupkg.name, f"Pamrix.{text}.nupkg")
        with zipfile.ZipFile(args.nupkg) as archive:
            nuspec = archive.read("Pamrix.nuspec").decode()
            assembly = archive.read("lib/netstandard2.0/Pamrix.Net.dll")
        found = re.search(r"<version>([^<]*)</version>", nuspec)
        expect("Pamrix.nuspec version", found.group(1) if found else None, text)
        expect_assembly("NuGet Pamrix.Net.dll", assembly)

    if problems:
        print(f"version {text} of CMakeLists.txt disagrees with:", *problems, sep="\n  ")
        return 1
    print(f"version {text} in: {', '.join(checked)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
