"""Finding and loading the shared library, and the C prototypes of its
functions (declared once here, checked against the header by the tests)."""
import ctypes
import os
import pathlib
import sys
import threading

MAJOR_VERSION = 1

_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_u64 = ctypes.c_uint64
_size = ctypes.c_size_t
_float = ctypes.c_float
_bool = ctypes.c_bool
_u8 = ctypes.c_uint8
_ptr = ctypes.POINTER
# Buffers (frames, pictures, bitmaps, byte strings) are passed as addresses.
_buffer = ctypes.c_void_p
_text = ctypes.c_char_p
# zelvo_pamrix_log_callback: level, message, user data.
LOG_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_void_p)

# Argument types of every exported function, without the zelvo_pamrix_
# prefix; each returns a zelvo_pamrix_result (uint32_t).
PROTOTYPES = {
    # Contexts
    "gl_create_context": (_ptr(_i32), _u32, _u32),
    "gl_delete_context": (_i32,),
    "get_last_error_details": (_i32, _buffer, _i32, _ptr(_u32)),
    "get_stream_optimized_type": (_i32, _ptr(_u32)),
    "set_non_orvana_cam_mode_setting": (_i32, _bool),
    "get_non_orvana_cam_mode_setting": (_i32, _ptr(_bool)),
    "get_mosaic_dim": (_i32, _ptr(_u64), _ptr(_u64)),
    "set_color_encoding": (_i32, _u32, _bool),
    "get_color_encoding": (_i32, _ptr(_u32), _ptr(_bool)),
    # Video streams
    "gl_create_video_stream": (_i32, _ptr(_i32), _text, _size, _size, _size),
    "gl_delete_video_stream": (_i32,),
    "gl_update_stream_layout": (_i32, _text, _size, _size),
    "gl_update_layout_dest": (_i32, _text, _i32, _bool, _float, _float, _size, _size),
    "gl_get_frame_buffer": (_i32, _ptr(_buffer), _ptr(_buffer), _ptr(_buffer)),
    "gl_release_frame_buffer": (_i32, _buffer, _bool),
    # View generators
    "gl_create_view_generator": (_i32, _u32, _ptr(_i32)),
    "gl_delete_view_generator": (_i32,),
    "gl_render_direct": (_i32,),
    "gl_render_to_buffer": (_i32, _buffer, _i32),
    "set_view_angle": (_i32, _float, _float),
    "get_view_angle": (_i32, _ptr(_float), _ptr(_float)),
    "set_view_shift": (_i32, _float, _float),
    "get_view_shift": (_i32, _ptr(_float), _ptr(_float)),
    "set_zoom": (_i32, _float),
    "set_zoom_2": (_i32, _float),
    "get_minimum_zoom_2": (_i32, _ptr(_float)),
    "get_zoom": (_i32, _ptr(_float)),
    "get_zoom_2": (_i32, _ptr(_float)),
    "gl_resize_view": (_i32, _i32, _i32),
    "get_view_size": (_i32, _ptr(_i32), _ptr(_i32)),
    "set_ptz_limit_options": (_i32, _u32, _bool, _bool, _bool),
    "get_ptz_limit_options": (_i32, _ptr(_u32), _ptr(_bool), _ptr(_bool), _ptr(_bool)),
    "set_letterboxing_color": (_i32, _u8, _u8, _u8),
    "get_letterboxing_color": (_i32, _ptr(_u8), _ptr(_u8), _ptr(_u8)),
    # Data bounds and camera corrections
    "get_data_bounds": (_i32, _ptr(_float), _ptr(_float), _ptr(_float), _ptr(_float)),
    "get_data_bounds_2": (_i32,) + (_ptr(_float),) * 6,
    "enable_corridor_mode_correction": (_i32, _bool),
    "get_corridor_mode": (_i32, _ptr(_bool)),
    "override_corridor_mode": (_i32, _bool),
    "enable_camera_tilt_correction": (_i32, _bool),
    "get_camera_tilt_angle": (_i32, _ptr(_float)),
    "override_camera_tilt_angle": (_i32, _float),
    # Coordinate conversions
    "gl_view_to_mosaic_pos": (_i32, _i32, _i32, _ptr(_i32), _ptr(_i32)),
    "gl_mosaic_pos_to_view": (_i32, _ptr(_i32), _ptr(_i32), _i32, _i32),
    "gl_spherical_to_mosaic_pos": (_i32, _float, _float, _ptr(_i32), _ptr(_i32)),
    "gl_mosaic_pos_to_spherical": (_i32, _ptr(_float), _ptr(_float), _i32, _i32),
    "gl_get_mosaic_dimension": (_i32, _ptr(_u64), _ptr(_u64)),
    "get_view_angular_size": (_i32, _ptr(_float), _ptr(_float)),
    "spherical_to_view": (_i32, _float, _float, _ptr(_i32), _ptr(_i32)),
    "view_to_spherical": (_i32, _i32, _i32, _ptr(_float), _ptr(_float)),
    # Overlay bitmap and motion grid
    "gl_add_bitmap_to_overlay": (_i32, _u32, _u32, _u32, _u32, _buffer),
    "gl_apply_motion_grid": (_i32, _buffer, _u32, _u32, _bool),
    "gl_display_motion_grid": (_i32, _bool),
    "gl_load_camera_motion_block_array": (_i32, _buffer, _size, _u32, _u32, _ptr(_u32)),
    # Directions and camera metadata
    "map_spherical_coordinates": (_float, _float, _float, _float, _ptr(_float), _ptr(_float)),
    "extract_metadata_from_H264": (_buffer, _i32, _buffer, _i32, _ptr(_u32), _buffer, _i32, _ptr(_u32)),
    "extract_metadata_from_H265": (_buffer, _i32, _buffer, _i32, _ptr(_u32), _buffer, _i32, _ptr(_u32)),
    # Beyond the original set
    "set_view_pose": (_i32, _float, _float, _float),
    "get_version": (_ptr(_u32), _ptr(_u32), _ptr(_u32)),
    "set_log_callback": (LOG_CALLBACK, _buffer, _u32),
}

_lock = threading.Lock()
_library = None


def _default_names():
    if sys.platform == "win32":
        return ["pamrix.dll"]
    if sys.platform == "darwin":
        return [f"libpamrix.{MAJOR_VERSION}.dylib"]
    return [f"libpamrix.so.{MAJOR_VERSION}"]


def candidates():
    """Where the library is looked for: the file named by PAMRIX_LIBRARY
    alone when it is set; otherwise build/ of the source tree this package
    sits in, then the system's library search path."""
    named = os.environ.get("PAMRIX_LIBRARY")
    if named:
        return [named]
    found = []
    tree = pathlib.Path(__file__).resolve().parent.parent.parent / "build"
    for name in _default_names() + ["libpamrix.so", "bin/pamrix.dll"]:
        if (tree / name).is_file():
            found.append(str(tree / name))
    return found + _default_names()


def library():
    """The loaded library with the prototypes set (loaded on first use)."""
    global _library
    with _lock:
        if _library is None:
            errors = []
            for path in candidates():
                try:
                    loaded = ctypes.CDLL(path)
                except OSError as error:
                    errors.append(f"{path}: {error}")
                    continue
                for name, argtypes in PROTOTYPES.items():
                    function = getattr(loaded, "zelvo_pamrix_" + name)
                    function.argtypes = argtypes
                    function.restype = ctypes.c_uint32
                _library = loaded
                break
            else:
                raise OSError("the pamrix library was not found (set PAMRIX_LIBRARY to its path): "
                              + "; ".join(errors))
        return _library
