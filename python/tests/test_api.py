"""The binding's surface and what needs no GL context: prototypes, argument
checks, error reporting, directions and SEI metadata."""
import ctypes
import math
import re
import threading

import numpy as np
import pytest

import pamrix
from pamrix._library import LOG_CALLBACK, PROTOTYPES

from conftest import ROOT

C_TYPES = {
    "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "uint64_t": ctypes.c_uint64,
    "size_t": ctypes.c_size_t, "float": ctypes.c_float, "bool": ctypes.c_bool, "uint8_t": ctypes.c_uint8,
}


def header_declarations():
    header = (ROOT / "include/pamrix/pamrix.h").read_text()
    found = re.findall(r"ZELVO_PAMRIX_API\s+zelvo_pamrix_result\s+zelvo_pamrix_(\w+)\s*\(([^)]*)\)", header)
    return {name: [" ".join(p.split()) for p in params.split(",")] for name, params in found}


def expected_ctype(parameter):
    """The ctypes type a C parameter declaration is passed as."""
    declared = parameter.rsplit(" ", 1)[0].replace("const ", "")
    if declared == "char*" and parameter.startswith("const char*"):
        return ctypes.c_char_p  # NUL-terminated input text
    name = parameter.split()[-1]
    if declared == "zelvo_pamrix_log_callback":
        return LOG_CALLBACK
    if declared in ("void*", "char*") or (declared == "uint8_t*" and not re.match(r"p[A-Z]", name)):
        return ctypes.c_void_p  # buffers: frames, pictures, bitmaps, byte strings
    if declared == "void**":
        return ctypes.POINTER(ctypes.c_void_p)
    if declared.endswith("*"):
        return ctypes.POINTER(C_TYPES[declared[:-1]])
    return C_TYPES[declared]


def test_every_function_of_the_header_is_bound_with_its_prototype():
    declarations = header_declarations()
    exported = {line.strip()[len("zelvo_pamrix_"):]
                for line in (ROOT / "tests/api/expected_exports.txt").read_text().splitlines()
                if line.strip() and not line.startswith("#")}
    assert len(declarations) == len(exported) and set(declarations) == exported
    assert set(PROTOTYPES) == set(declarations)
    for name, parameters in declarations.items():
        assert list(PROTOTYPES[name]) == [expected_ctype(p) for p in parameters], name
        assert callable(getattr(pamrix, name)), name
        function = getattr(pamrix._library.library(), "zelvo_pamrix_" + name)
        assert function.restype is ctypes.c_uint32


def test_the_version_is_the_headers():
    header = (ROOT / "include/pamrix/pamrix.h").read_text()
    parts = [re.search(rf"ZELVO_PAMRIX_VERSION_{p} (\d+)", header).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    assert pamrix.__version__ == ".".join(parts)


def test_map_spherical_coordinates():
    pan, tilt = pamrix.map_spherical_coordinates(0.5, 0.25, 0.0, 0.0)
    assert pan == pytest.approx(0.5, abs=1e-5) and tilt == pytest.approx(0.25, abs=1e-5)
    # Turned by a quarter turn of pan; straight down stays straight down.
    assert pamrix.map_spherical_coordinates(1.0, 0.0, 0.5, 0.0)[0] == pytest.approx(1.5, abs=1e-5)
    assert pamrix.map_spherical_coordinates(0.0, 3 * math.pi / 2, 1.0, 0.0)[1] == pytest.approx(
        3 * math.pi / 2, abs=1e-4)


def test_failed_context_creation_raises_with_the_librarys_text():
    # On a thread of its own: no GL context is current there.
    caught = []
    thread = threading.Thread(target=lambda: caught.append(pytest.raises(pamrix.PamrixError,
                                                                         pamrix.gl_create_context)))
    thread.start()
    thread.join()
    error = caught[0].value
    assert (error.code, error.name, error.text) == (pamrix.errors.FAILURE, "FAILURE", "glewInit failed")
    assert error.function == "zelvo_pamrix_gl_create_context"
    assert str(error) == "zelvo_pamrix_gl_create_context: FAILURE (6): glewInit failed"
    # The creation text stays readable.
    assert pamrix.get_last_error_details(-1) == "glewInit failed"


@pytest.mark.parametrize("call", [
    lambda: pamrix.gl_delete_context(4321),
    lambda: pamrix.get_mosaic_dim(4321),
    lambda: pamrix.get_last_error_details(4321),
    lambda: pamrix.gl_delete_video_stream(4321),
    lambda: pamrix.gl_get_frame_buffer(4321),
    lambda: pamrix.get_view_angle(4321),
    lambda: pamrix.gl_render_to_buffer(4321),
    lambda: pamrix.set_zoom(4321, 0.5),
], ids=["delete_context", "get_mosaic_dim", "get_last_error_details", "delete_video_stream",
        "get_frame_buffer", "get_view_angle", "render_to_buffer", "set_zoom"])
def test_unknown_handles(call):
    with pytest.raises(pamrix.PamrixError) as caught:
        call()
    assert caught.value.code == pamrix.errors.UNKNOWN_HANDLE and caught.value.text == ""


LAYOUT = "v1.0,1,1,0,0,1,1,0,0,1,1"
frame = np.zeros(16, np.uint8)


@pytest.mark.parametrize("call, error, fragment", [
    (lambda: pamrix.gl_delete_context("1"), TypeError, "context_id must be an integer, not str"),
    (lambda: pamrix.gl_delete_context(1.0), TypeError, "must be an integer, not float"),
    (lambda: pamrix.gl_delete_context(True), TypeError, "must be an integer, not bool"),
    (lambda: pamrix.gl_delete_context(2**31), ValueError, "between -2147483648 and 2147483647"),
    (lambda: pamrix.gl_create_context(-1), ValueError, "optimized_type must be between 0 and 4294967295"),
    (lambda: pamrix.gl_create_context(2, 2), ValueError, "FORMAT_I420 (1) or FORMAT_BGRA (0)"),
    (lambda: pamrix.gl_create_video_stream(1, None, 8, 8, 1), TypeError, "layout_info must be a str or bytes"),
    (lambda: pamrix.gl_create_video_stream(1, "v1\0", 8, 8, 1), ValueError, "must not contain NUL"),
    (lambda: pamrix.gl_create_video_stream(1, LAYOUT, -8, 8, 1), ValueError, "width must be between 0"),
    (lambda: pamrix.gl_create_video_stream(1, LAYOUT, 8, 2**64, 1), ValueError, "height must be between 0"),
    (lambda: pamrix.set_view_angle(1, "0", 0), TypeError, "pan must be a number, not str"),
    (lambda: pamrix.set_view_angle(1, 0, math.nan), ValueError, "tilt must be a finite 32-bit float"),
    (lambda: pamrix.set_zoom(1, math.inf), ValueError, "zoom must be a finite 32-bit float"),
    (lambda: pamrix.set_zoom(1, 1e39), ValueError, "zoom must be a finite 32-bit float"),
    (lambda: pamrix.set_non_orvana_cam_mode_setting(1, 1), TypeError, "non_orvana must be a bool, not int"),
    (lambda: pamrix.gl_release_frame_buffer(1, None, True), TypeError, "frame must be an integer"),
    (lambda: pamrix.gl_release_frame_buffer(1, -4, True), ValueError, "frame must be between 0"),
    (lambda: pamrix.set_letterboxing_color(1, 0, 256, 0), ValueError, "green must be between 0 and 255"),
    (lambda: pamrix.gl_resize_view(1, 2**31, 1), ValueError, "width must be between"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, 0, 0, b"\0" * 16), TypeError, "bitmap must be a numpy array"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, 0, 0, np.zeros((2, 2, 4), np.float32)), TypeError,
     "bitmap must have dtype uint8, not float32"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, 0, 0, np.zeros((2, 2, 3), np.uint8)), ValueError,
     "bitmap must have shape (height, width, 4)"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, 0, 0, np.zeros((16,), np.uint8)), ValueError,
     "bitmap must have 3 dimensions"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, 0, 0, np.zeros((4, 4, 4), np.uint8)[:, ::2]), ValueError,
     "bitmap must be C-contiguous"),
    (lambda: pamrix.gl_add_bitmap_to_overlay(1, -1, 0, np.zeros((2, 2, 4), np.uint8)), ValueError,
     "x must be between 0 and 4294967295"),
    (lambda: pamrix.gl_apply_motion_grid(1, np.zeros(4, np.uint8), True), ValueError,
     "motion must have 2 dimensions"),
    (lambda: pamrix.gl_apply_motion_grid(1, np.zeros((2, 2), np.int32), True), TypeError,
     "motion must have dtype uint8 or bool, not int32"),
    (lambda: pamrix.gl_render_to_buffer(1, np.zeros((2, 2, 4), np.uint8)[::-1]), ValueError, "C-contiguous"),
    (lambda: pamrix.extract_metadata_from_H264("text"), TypeError, "nal_unit must be a numpy array"),
    (lambda: pamrix.extract_metadata_from_H265("text"), TypeError, "nal_unit must be a numpy array"),
    (lambda: pamrix.extract_metadata_from_H264(np.zeros((2, 2), np.uint8)), ValueError,
     "nal_unit must have 1 dimensions"),
    (lambda: pamrix.map_spherical_coordinates(0, 0, 0, None), TypeError, "rotation_tilt must be a number"),
], ids=lambda value: None if callable(value) or isinstance(value, type) else value)
def test_bad_arguments_are_refused_before_the_library(call, error, fragment):
    with pytest.raises(error) as caught:
        call()
    assert fragment in str(caught.value)


# --- SEI metadata: NAL units built as the camera writes them -----------------

CAMERA_UUID = bytes([0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4, 0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE])
OTHER_UUID = bytes([0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7, 0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF])


def zero_run_encode(data):
    out, i = bytearray(), 0
    while i < len(data):
        if data[i]:
            out.append(data[i])
            i += 1
            continue
        run = 0
        while i < len(data) and data[i] == 0 and run < 255:
            run, i = run + 1, i + 1
        out += bytes([0, run])
    return bytes(out)


def camera_nal(records, uuid=CAMERA_UUID, header=b"\x06"):
    body = b"".join(tag.to_bytes(4, "big") + len(value).to_bytes(4, "big") + value for tag, value in records)
    coded = zero_run_encode(body)
    payload = uuid + b"ZLVO" + (len(coded) + 512).to_bytes(4, "big") + coded
    size = len(payload)
    rbsp = bytearray(header) + b"\x05" + b"\xff" * (size // 255) + bytes([size % 255]) + payload + b"\x80"
    escaped, zeros = bytearray(), 0
    for byte in rbsp:
        if zeros >= 2 and byte <= 3:
            escaped.append(3)
            zeros = 0
        escaped.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(escaped)


@pytest.mark.parametrize("extract, header", [
    (pamrix.extract_metadata_from_H264, b"\x06"),
    (pamrix.extract_metadata_from_H265, b"\x4e\x01"),  # prefix SEI
    (pamrix.extract_metadata_from_H265, b"\x50\x01"),  # suffix SEI
])
def test_extract_metadata(extract, header):
    value_1491 = b"layout\0with a NUL" * 20  # longer than one size byte, zero runs inside
    value_1490 = b"\x01\x02" + b"position \0\0\0 record"
    nal = camera_nal([(1491, value_1491), (1490, value_1490)], header=header)
    assert extract(nal) == (value_1491, value_1490[2:])
    assert extract(np.frombuffer(nal, np.uint8)) == (value_1491, value_1490[2:])
    # Another kind of user data: two empty values.
    assert extract(camera_nal([(1491, b"x")], OTHER_UUID, header)) == (b"", b"")
    # A packet cut short is malformed.
    with pytest.raises(pamrix.PamrixError) as caught:
        extract(nal[:30])
    assert caught.value.code == pamrix.errors.INVALID_ARGUMENT
    # The other codec's NAL unit header is another NAL unit type.
    other = pamrix.extract_metadata_from_H265 if header == b"\x06" else pamrix.extract_metadata_from_H264
    with pytest.raises(pamrix.PamrixError) as caught:
        other(nal)
    assert caught.value.code == pamrix.errors.INVALID_ARGUMENT
