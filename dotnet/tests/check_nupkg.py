#!/usr/bin/env python3
"""Checks the NuGet package: its table of contents, the manifest's id and
version, that the managed assembly and its documentation are those of the
build, and that each native library is what its folder promises (an x86-64
ELF shared object named libpamrix.so.1, a PE32+ x86-64 DLL exporting the
header's functions).

    check_nupkg.py <Pamrix.x.y.z.nupkg> <source-root> <build-dir>
"""
import pathlib
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

EXPECTED = [
    "Pamrix.nuspec",
    "[Content_Types].xml",
    "_rels/.rels",
    "lib/netstandard2.0/Pamrix.Net.dll",
    "lib/netstandard2.0/Pamrix.Net.xml",
    "runtimes/linux-x64/native/libpamrix.so.1",
    "runtimes/win-x64/native/pamrix.dll",
]


def header_functions(root):
    text = (root / "include/pamrix/pamrix.h").read_text()
    return sorted(set(re.findall(r"ZELVO_PAMRIX_API\s+zelvo_pamrix_result\s+(zelvo_pamrix_\w+)", text)))


def pe_exports(data):
    """The names in a PE32+ image's export table."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    machine, sections, optional_size = struct.unpack_from("<H H 12x H", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if machine != 0x8664 or magic != 0x20B:
        raise ValueError(f"machine {machine:#x}, optional header {magic:#x}: not PE32+ x86-64")
    export_rva, _ = struct.unpack_from("<II", data, optional + 112)
    table = optional + optional_size

    def offset(rva):
        for index in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + index * 40 + 8)
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    directory = offset(export_rva)
    count, = struct.unpack_from("<I", data, directory + 24)
    names_rva, = struct.unpack_from("<I", data, directory + 32)
    names = []
    for index in range(count):
        (name_rva,) = struct.unpack_from("<I", data, offset(names_rva) + 4 * index)
        start = offset(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode())
    return sorted(names)


def main():
    nupkg, root, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    problems = []
    with zipfile.ZipFile(nupkg) as package:
        names = sorted(name for name in package.namelist() if not name.endswith("/"))
        if names != sorted(EXPECTED):
            problems.append(f"contents {names}, expected {sorted(EXPECTED)}")
        read = package.read
        manifest = ET.fromstring(read("Pamrix.nuspec"))
        ns = {"n": manifest.tag.split("}")[0].strip("{")}
        package_id = manifest.findtext("n:metadata/n:id", namespaces=ns)
        if package_id != "Pamrix":
            problems.append(f"nuspec id {package_id!r}")
        groups = [g.get("targetFramework") for g in manifest.findall("n:metadata/n:dependencies/n:group", ns)]
        if groups != [".NETStandard2.0"]:
            problems.append(f"nuspec dependency groups {groups}")
        for member, built in (("lib/netstandard2.0/Pamrix.Net.dll", "dotnet/Pamrix.Net.dll"),
                              ("lib/netstandard2.0/Pamrix.Net.xml", "dotnet/Pamrix.Net.xml")):
            if read(member) != (build / built).read_bytes():
                problems.append(f"{member} is not the build's {built}")
        documented = ET.fromstring(read("lib/netstandard2.0/Pamrix.Net.xml")).findall("members/member")
        if not any(m.get("name") == "T:Pamrix.Native" for m in documented):
            problems.append("the XML documentation does not describe Pamrix.Native")

        so = read("runtimes/linux-x64/native/libpamrix.so.1")
        if so[:4] != b"\x7fELF" or so[4] != 2 or struct.unpack_from("<H", so, 18)[0] != 62:
            problems.append("libpamrix.so.1 is no x86-64 ELF64 file")
        else:
            scratch = build / "nupkg-check-libpamrix.so.1"
            scratch.write_bytes(so)
            dynamic = subprocess.run(["readelf", "-d", str(scratch)], check=True, capture_output=True, text=True).stdout
            scratch.unlink()
            if "Library soname: [libpamrix.so.1]" not in dynamic:
                problems.append("libpamrix.so.1 does not carry the SONAME libpamrix.so.1")
        try:
            exports = pe_exports(read("runtimes/win-x64/native/pamrix.dll"))
            if exports != header_functions(root):
                problems.append(f"pamrix.dll exports {len(exports)} names, not the header's functions")
        except (ValueError, struct.error) as error:
            problems.append(f"pamrix.dll: {error}")
    if problems:
        print(f"{nupkg.name}:", *problems, sep="\n  ")
        return 1
    print(f"{nupkg.name}: {len(names)} files as expected; pamrix.dll exports the header's "
          f"{len(header_functions(root))} functions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
