using System;
using System.Runtime.InteropServices;

namespace Pamrix
{
    /// <summary>
    /// The library's exported C functions, one declaration each, with the C names and
    /// the C types: <c>int32_t</c> is <see cref="int"/>, <c>uint32_t</c> (and every
    /// result) <see cref="uint"/>, <c>uint64_t</c> <see cref="ulong"/>, <c>size_t</c>
    /// <see cref="UIntPtr"/>, <c>bool</c> a one-byte <see cref="bool"/>, output pointers
    /// <c>out</c> parameters, <c>void*</c> <see cref="IntPtr"/>, byte arrays and
    /// NUL-terminated UTF-8 strings <see cref="byte"/> arrays.
    /// </summary>
    /// <remarks>
    /// Every function returns a result code (see <see cref="Result"/>). Nothing here checks
    /// arguments or lifetimes: the classes <see cref="Context"/>, <see cref="VideoStream"/>
    /// and <see cref="View"/> do. The library is <c>pamrix.dll</c> on Windows and
    /// <c>libpamrix.so.1</c> elsewhere: Mono maps the name with the assembly's <c>dllmap</c>
    /// (<c>Pamrix.Net.dll.config</c>), .NET Core 3 and later through a resolver the assembly registers.
    /// </remarks>
    public static class Native
    {
        /// <summary>The name the declarations import; the platform's loader adds the rest.</summary>
        public const string LibraryName = "pamrix";

        private const CallingConvention Convention = CallingConvention.Cdecl;

        static Native()
        {
            NativeLibraryName.Register(typeof(Native).Assembly);
        }

        // ---- Contexts ----

        /// <summary>Creates a library context for the GL context current on the calling thread.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_create_context")]
        public static extern uint zelvo_pamrix_gl_create_context(out int pContextId, uint optimizedType, uint i420Format);

        /// <summary>Deletes a context with its streams and views.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_delete_context")]
        public static extern uint zelvo_pamrix_gl_delete_context(int contextId);

        /// <summary>Copies the text of the last failure (NUL-terminated UTF-8) into <paramref name="pBuffer"/>.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_last_error_details")]
        public static extern uint zelvo_pamrix_get_last_error_details(int contextId, byte[] pBuffer, int bufferSize, out uint pLength);

        /// <summary>Reports whether the context's stream textures are mipmapped.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_stream_optimized_type")]
        public static extern uint zelvo_pamrix_get_stream_optimized_type(int contextId, out uint pOptimizedType);

        /// <summary>Sets the non-Orvana camera mode of a context.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_non_orvana_cam_mode_setting")]
        public static extern uint zelvo_pamrix_set_non_orvana_cam_mode_setting(int contextId, [MarshalAs(UnmanagedType.U1)] bool nonOrvana);

        /// <summary>Reads the non-Orvana camera mode.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_non_orvana_cam_mode_setting")]
        public static extern uint zelvo_pamrix_get_non_orvana_cam_mode_setting(int contextId, [MarshalAs(UnmanagedType.U1)] out bool pNonOrvana);

        /// <summary>Reads the mosaic size of a context.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_mosaic_dim")]
        public static extern uint zelvo_pamrix_get_mosaic_dim(int contextId, out ulong pWidth, out ulong pHeight);

        // ---- Video streams ----

        /// <summary>Creates a video stream on a context; <paramref name="layoutInfo"/> is NUL-terminated UTF-8.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_create_video_stream")]
        public static extern uint zelvo_pamrix_gl_create_video_stream(int contextId, out int streamId, byte[] layoutInfo,
                                                                      UIntPtr width, UIntPtr height, UIntPtr numFrameBuffers);

        /// <summary>Deletes a stream and its frame buffers.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_delete_video_stream")]
        public static extern uint zelvo_pamrix_gl_delete_video_stream(int streamId);

        /// <summary>Replaces the stream's layout and mosaic size.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_update_stream_layout")]
        public static extern uint zelvo_pamrix_gl_update_stream_layout(int streamId, byte[] layoutInfo, UIntPtr width, UIntPtr height);

        /// <summary>Moves the destination rectangles of a facet type and applies the layout.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_update_layout_dest")]
        public static extern uint zelvo_pamrix_gl_update_layout_dest(int streamId, byte[] layoutInfo, int facetType,
                                                                     [MarshalAs(UnmanagedType.U1)] bool vertical,
                                                                     float position, float extent, UIntPtr width, UIntPtr height);

        /// <summary>Lends out the next free frame buffer and returns the address of each plane.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_get_frame_buffer")]
        public static extern uint zelvo_pamrix_gl_get_frame_buffer(int streamId, out IntPtr plane0, out IntPtr plane1, out IntPtr plane2);

        /// <summary>Hands a lent-out frame buffer back, with or without uploading it.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_release_frame_buffer")]
        public static extern uint zelvo_pamrix_gl_release_frame_buffer(int streamId, IntPtr frame, [MarshalAs(UnmanagedType.U1)] bool upload);

        // ---- View generators ----

        /// <summary>Creates a view of the given kind on a context.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_create_view_generator")]
        public static extern uint zelvo_pamrix_gl_create_view_generator(int contextId, uint viewType, out int viewId);

        /// <summary>Deletes a view and its GL objects.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_delete_view_generator")]
        public static extern uint zelvo_pamrix_gl_delete_view_generator(int viewId);

        /// <summary>Draws the view into the framebuffer bound now.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_render_direct")]
        public static extern uint zelvo_pamrix_gl_render_direct(int viewId);

        /// <summary>Renders the view off screen into BGRA rows of <paramref name="rowStride"/> pixels.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_render_to_buffer")]
        public static extern uint zelvo_pamrix_gl_render_to_buffer(int viewId, IntPtr outputBuffer, int rowStride);

        /// <summary>Points the view at a direction (radians).</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_view_angle")]
        public static extern uint zelvo_pamrix_set_view_angle(int viewId, float pan, float tilt);

        /// <summary>Reads the view angle.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_view_angle")]
        public static extern uint zelvo_pamrix_get_view_angle(int viewId, out float pPan, out float pTilt);

        /// <summary>Adds to the immersive view's shift of the view plane.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_view_shift")]
        public static extern uint zelvo_pamrix_set_view_shift(int viewId, float shiftX, float shiftY);

        /// <summary>Reads the view shift.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_view_shift")]
        public static extern uint zelvo_pamrix_get_view_shift(int viewId, out float pShiftX, out float pShiftY);

        /// <summary>Sets the zoom in the relative scale.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_zoom")]
        public static extern uint zelvo_pamrix_set_zoom(int viewId, float zoom);

        /// <summary>Sets the stored zoom directly.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_zoom_2")]
        public static extern uint zelvo_pamrix_set_zoom_2(int viewId, float zoom);

        /// <summary>Reads the smallest stored zoom that keeps the immersive view inside the data bounds.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_minimum_zoom_2")]
        public static extern uint zelvo_pamrix_get_minimum_zoom_2(int viewId, out float pMinimumZoom);

        /// <summary>Reads the zoom in the relative scale.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_zoom")]
        public static extern uint zelvo_pamrix_get_zoom(int viewId, out float pZoom);

        /// <summary>Reads the stored zoom.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_zoom_2")]
        public static extern uint zelvo_pamrix_get_zoom_2(int viewId, out float pZoom);

        /// <summary>Resizes the view (pixels).</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_resize_view")]
        public static extern uint zelvo_pamrix_gl_resize_view(int viewId, int width, int height);

        /// <summary>Reads the view size.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_view_size")]
        public static extern uint zelvo_pamrix_get_view_size(int viewId, out int pWidth, out int pHeight);

        /// <summary>Sets the PTZ limit options of a view.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_ptz_limit_options")]
        public static extern uint zelvo_pamrix_set_ptz_limit_options(int viewId, uint limitMode,
                                                                     [MarshalAs(UnmanagedType.U1)] bool raiseZoomOnAngleChange,
                                                                     [MarshalAs(UnmanagedType.U1)] bool lowerZoomOnAngleChange,
                                                                     [MarshalAs(UnmanagedType.U1)] bool limitAnglesOnZoomChange);

        /// <summary>Reads the PTZ limit options of a view.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_ptz_limit_options")]
        public static extern uint zelvo_pamrix_get_ptz_limit_options(int viewId, out uint pLimitMode,
                                                                     [MarshalAs(UnmanagedType.U1)] out bool pRaiseZoomOnAngleChange,
                                                                     [MarshalAs(UnmanagedType.U1)] out bool pLowerZoomOnAngleChange,
                                                                     [MarshalAs(UnmanagedType.U1)] out bool pLimitAnglesOnZoomChange);

        /// <summary>Sets the colour drawn where the view has no picture.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_letterboxing_color")]
        public static extern uint zelvo_pamrix_set_letterboxing_color(int viewId, byte red, byte green, byte blue);

        /// <summary>Reads the letterboxing colour.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_letterboxing_color")]
        public static extern uint zelvo_pamrix_get_letterboxing_color(int viewId, out byte pRed, out byte pGreen, out byte pBlue);

        // ---- Data bounds and camera corrections ----

        /// <summary>Reads the data bounds as a centre and an extent (radians).</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_data_bounds")]
        public static extern uint zelvo_pamrix_get_data_bounds(int contextId, out float pPanRadians, out float pTiltRadians,
                                                               out float pAngularWidth, out float pAngularHeight);

        /// <summary>Reads the data bounds as ranges relative to their origin, and the origin.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_data_bounds_2")]
        public static extern uint zelvo_pamrix_get_data_bounds_2(int contextId, out float pPanStartRadians, out float pPanEndRadians,
                                                                 out float pTiltStartRadians, out float pTiltEndRadians,
                                                                 out float pOriginPanRadians, out float pOriginTiltRadians);

        /// <summary>Switches the corridor-mode correction on or off.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_enable_corridor_mode_correction")]
        public static extern uint zelvo_pamrix_enable_corridor_mode_correction(int contextId, [MarshalAs(UnmanagedType.U1)] bool enable);

        /// <summary>Reads the corridor mode in effect.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_corridor_mode")]
        public static extern uint zelvo_pamrix_get_corridor_mode(int contextId, [MarshalAs(UnmanagedType.U1)] out bool pCorridorMode);

        /// <summary>Replaces the reported corridor mode.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_override_corridor_mode")]
        public static extern uint zelvo_pamrix_override_corridor_mode(int contextId, [MarshalAs(UnmanagedType.U1)] bool corridorMode);

        /// <summary>Switches the camera tilt correction on or off.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_enable_camera_tilt_correction")]
        public static extern uint zelvo_pamrix_enable_camera_tilt_correction(int contextId, [MarshalAs(UnmanagedType.U1)] bool enable);

        /// <summary>Reads the camera tilt in effect (radians).</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_camera_tilt_angle")]
        public static extern uint zelvo_pamrix_get_camera_tilt_angle(int contextId, out float pTiltAngle);

        /// <summary>Replaces the reported camera tilt.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_override_camera_tilt_angle")]
        public static extern uint zelvo_pamrix_override_camera_tilt_angle(int contextId, float tiltAngle);

        // ---- Coordinate conversions ----

        /// <summary>View pixel to mosaic pixel.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_view_to_mosaic_pos")]
        public static extern uint zelvo_pamrix_gl_view_to_mosaic_pos(int viewId, int viewX, int viewY, out int pMosaicX, out int pMosaicY);

        /// <summary>Mosaic pixel to view pixel.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_mosaic_pos_to_view")]
        public static extern uint zelvo_pamrix_gl_mosaic_pos_to_view(int viewId, out int pViewX, out int pViewY, int mosaicX, int mosaicY);

        /// <summary>Direction to mosaic pixel.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_spherical_to_mosaic_pos")]
        public static extern uint zelvo_pamrix_gl_spherical_to_mosaic_pos(int viewId, float pan, float tilt, out int pMosaicX, out int pMosaicY);

        /// <summary>Mosaic pixel to direction.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_mosaic_pos_to_spherical")]
        public static extern uint zelvo_pamrix_gl_mosaic_pos_to_spherical(int viewId, out float pPan, out float pTilt, int mosaicX, int mosaicY);

        /// <summary>The mosaic size of the view's context.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_get_mosaic_dimension")]
        public static extern uint zelvo_pamrix_gl_get_mosaic_dimension(int viewId, out ulong pWidth, out ulong pHeight);

        /// <summary>The angular size of the view (radians).</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_view_angular_size")]
        public static extern uint zelvo_pamrix_get_view_angular_size(int viewId, out float pAngularWidth, out float pAngularHeight);

        /// <summary>Direction to view pixel.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_spherical_to_view")]
        public static extern uint zelvo_pamrix_spherical_to_view(int viewId, float pan, float tilt, out int pViewX, out int pViewY);

        /// <summary>View pixel to direction.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_view_to_spherical")]
        public static extern uint zelvo_pamrix_view_to_spherical(int viewId, int viewX, int viewY, out float pPan, out float pTilt);

        // ---- Overlay bitmap and motion grid ----

        /// <summary>Copies a BGRA bitmap into the view's overlay.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_add_bitmap_to_overlay")]
        public static extern uint zelvo_pamrix_gl_add_bitmap_to_overlay(int viewId, uint x, uint y, uint width, uint height, IntPtr pixels);

        /// <summary>Lays a grid of flagged cells over a panorama view.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_apply_motion_grid")]
        public static extern uint zelvo_pamrix_gl_apply_motion_grid(int viewId, byte[] motionArray, uint columns, uint rows,
                                                                    [MarshalAs(UnmanagedType.U1)] bool display);

        /// <summary>Shows or hides the motion grid of a view.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_display_motion_grid")]
        public static extern uint zelvo_pamrix_gl_display_motion_grid(int viewId, [MarshalAs(UnmanagedType.U1)] bool display);

        /// <summary>Translates the flagged cells into the camera's motion block array.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_gl_load_camera_motion_block_array")]
        public static extern uint zelvo_pamrix_gl_load_camera_motion_block_array(int viewId, byte[] cameraArray, UIntPtr arraySize,
                                                                                 uint blockHeight, uint blockWidth, out uint blocksWritten);

        // ---- Directions and camera metadata ----

        /// <summary>Re-expresses a direction given relative to a reference orientation in the fixed frame.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_map_spherical_coordinates")]
        public static extern uint zelvo_pamrix_map_spherical_coordinates(float pan, float tilt, float rotationPan, float rotationTilt,
                                                                         out float pOutPan, out float pOutTilt);

        /// <summary>Extracts the camera's metadata records from one H.264 SEI NAL unit.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_extract_metadata_from_H264")]
        public static extern uint zelvo_pamrix_extract_metadata_from_H264(byte[] nalUnit, int nalUnitSize,
                                                                          byte[] data1491, int data1491Size, out uint data1491Length,
                                                                          byte[] data1490, int data1490Size, out uint data1490Length);

        // ---- Functions from version 1.1 on ----

        /// <summary>Extracts the camera's metadata records from one H.265 SEI NAL unit.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_extract_metadata_from_H265")]
        public static extern uint zelvo_pamrix_extract_metadata_from_H265(byte[] nalUnit, int nalUnitSize,
                                                                          byte[] data1491, int data1491Size, out uint data1491Length,
                                                                          byte[] data1490, int data1490Size, out uint data1490Length);

        /// <summary>Points and zooms a view in one call.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_view_pose")]
        public static extern uint zelvo_pamrix_set_view_pose(int viewId, float pan, float tilt, float zoom);

        /// <summary>The version of the library that is loaded.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_version")]
        public static extern uint zelvo_pamrix_get_version(out uint pMajor, out uint pMinor, out uint pPatch);

        /// <summary>Receives one message of the log: its level, the NUL-terminated UTF-8 text (valid during
        /// the call only) and the user data given with <see cref="zelvo_pamrix_set_log_callback"/>.</summary>
        /// <param name="level">The level (0 error, 1 warning, 2 info, 3 debug).</param>
        /// <param name="message">The address of the text.</param>
        /// <param name="userData">The user data.</param>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void LogCallback(uint level, IntPtr message, IntPtr userData);

        /// <summary>Installs the process-wide log callback (null removes it); the caller keeps the delegate
        /// alive while it is installed.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_log_callback")]
        public static extern uint zelvo_pamrix_set_log_callback(LogCallback callback, IntPtr userData, uint level);

        /// <summary>Sets the YCbCr matrix (0 BT.601, 1 BT.709, 2 BT.2020, 3 SMPTE 240M) and range of the
        /// context's I420 frames.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_set_color_encoding")]
        public static extern uint zelvo_pamrix_set_color_encoding(int contextId, uint matrix, [MarshalAs(UnmanagedType.U1)] bool fullRange);

        /// <summary>Reads the context's YCbCr matrix and range.</summary>
        [DllImport(LibraryName, CallingConvention = Convention, EntryPoint = "zelvo_pamrix_get_color_encoding")]
        public static extern uint zelvo_pamrix_get_color_encoding(int contextId, out uint pMatrix, [MarshalAs(UnmanagedType.U1)] out bool pFullRange);
    }
}
