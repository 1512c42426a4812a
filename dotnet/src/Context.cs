using System;
using System.Collections.Generic;

namespace Pamrix
{
    /// <summary>
    /// A library context for the OpenGL context current on the creating thread: it holds the
    /// stream textures that its video streams upload and its views sample. Disposing it deletes
    /// its streams and views too (see <see cref="LibraryObject"/>).
    /// </summary>
    public sealed class Context : LibraryObject
    {
        private readonly List<LibraryObject> _children = new List<LibraryObject>();

        /// <summary>Creates a context in the GL context current on this thread (OpenGL 2.0 compatibility
        /// profile or later with GLSL 1.30).</summary>
        /// <param name="format">The sample format of the frames of every stream of the context.</param>
        /// <param name="mipmapping">Whether the stream textures are mipmapped, or
        /// <see cref="Mipmapping.Probe"/> to decide by timing one rebuild of the mip levels.</param>
        /// <exception cref="ArgumentOutOfRangeException">An enumeration value that names nothing.</exception>
        /// <exception cref="PamrixException">The library failed; <see cref="PamrixException.Details"/> is
        /// the creation error text.</exception>
        public Context(SampleFormat format = SampleFormat.I420, Mipmapping mipmapping = Mipmapping.Probe)
            : base(Create(format, mipmapping))
        {
            Format = format;
        }

        private static int Create(SampleFormat format, Mipmapping mipmapping)
        {
            if (!Enum.IsDefined(typeof(SampleFormat), format)) throw new ArgumentOutOfRangeException(nameof(format));
            if (!Enum.IsDefined(typeof(Mipmapping), mipmapping)) throw new ArgumentOutOfRangeException(nameof(mipmapping));
            int id;
            var result = Native.zelvo_pamrix_gl_create_context(out id, (uint)mipmapping, (uint)format);
            Checks.Call(result, nameof(Native.zelvo_pamrix_gl_create_context), -1);
            return id;
        }

        /// <summary>The sample format of the context's frames.</summary>
        public SampleFormat Format { get; }

        internal override int ContextId => Handle;

        /// <summary>The text of the last failed context creation in this process, or null when no
        /// creation has failed since the last successful one.</summary>
        public static string CreationErrorDetails => Checks.ErrorText(-1);

        /// <summary>The text of the last failure of a call on this context (or a stream or view of it),
        /// or an empty string. Reading it clears it, as the next successful call would; the exceptions of
        /// this binding carry it already.</summary>
        public string LastErrorDetails
        {
            get
            {
                var text = Checks.ErrorText(Handle);
                return text ?? "";
            }
        }

        /// <summary>Whether the context's stream textures are mipmapped.</summary>
        public bool IsMipmapped
        {
            get
            {
                uint type;
                Check(Native.zelvo_pamrix_get_stream_optimized_type(Handle, out type), nameof(Native.zelvo_pamrix_get_stream_optimized_type));
                return type == (uint)Mipmapping.Mipmapped;
            }
        }

        /// <summary>The non-Orvana camera mode: it changes how the data bounds are derived from the next
        /// frame and steers the immersive view by shift and zoom only.</summary>
        public bool NonOrvanaCameraMode
        {
            get
            {
                bool value;
                Check(Native.zelvo_pamrix_get_non_orvana_cam_mode_setting(Handle, out value),
                      nameof(Native.zelvo_pamrix_get_non_orvana_cam_mode_setting));
                return value;
            }
            set
            {
                Check(Native.zelvo_pamrix_set_non_orvana_cam_mode_setting(Handle, value),
                      nameof(Native.zelvo_pamrix_set_non_orvana_cam_mode_setting));
            }
        }

        /// <summary>Sets how the context's I420 frames encode colour: the YCbCr matrix and the range of the
        /// samples; every view converts with it from its next render on. BGRA contexts store it and ignore it.</summary>
        /// <param name="matrix">The YCbCr matrix.</param>
        /// <param name="fullRange">true for full range (0 to 255), false for video range (Y 16 to 235).</param>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="matrix"/> names no matrix.</exception>
        public void SetColorEncoding(ColorMatrix matrix, bool fullRange)
        {
            if (!Enum.IsDefined(typeof(ColorMatrix), matrix)) throw new ArgumentOutOfRangeException(nameof(matrix));
            Check(Native.zelvo_pamrix_set_color_encoding(Handle, (uint)matrix, fullRange),
                  nameof(Native.zelvo_pamrix_set_color_encoding));
        }

        /// <summary>The context's colour encoding; BT.601 video range for a context never set.</summary>
        public (ColorMatrix Matrix, bool FullRange) ColorEncoding
        {
            get
            {
                uint matrix;
                bool fullRange;
                Check(Native.zelvo_pamrix_get_color_encoding(Handle, out matrix, out fullRange),
                      nameof(Native.zelvo_pamrix_get_color_encoding));
                return ((ColorMatrix)matrix, fullRange);
            }
        }

        /// <summary>The mosaic size: that of the context's mosaic stream, or the context's default.</summary>
        public (ulong Width, ulong Height) MosaicSize
        {
            get
            {
                ulong width, height;
                Check(Native.zelvo_pamrix_get_mosaic_dim(Handle, out width, out height), nameof(Native.zelvo_pamrix_get_mosaic_dim));
                return (width, height);
            }
        }

        /// <summary>Creates a video stream on the context.</summary>
        /// <param name="layoutInfo">The camera's layout info string (passed as UTF-8).</param>
        /// <param name="width">The mosaic width in pixels.</param>
        /// <param name="height">The mosaic height in pixels.</param>
        /// <param name="frameBuffers">How many frame buffers can be lent out at once.</param>
        /// <returns>The stream, owned by the caller and deleted with the context at the latest.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="layoutInfo"/> is null.</exception>
        /// <exception cref="ArgumentException"><paramref name="layoutInfo"/> holds a NUL or an unpaired surrogate.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A size is not positive, or the count negative.</exception>
        /// <exception cref="PamrixException">The library rejected the layout or the size.</exception>
        public VideoStream CreateVideoStream(string layoutInfo, int width, int height, int frameBuffers = 1)
        {
            var stream = new VideoStream(this, layoutInfo, width, height, frameBuffers);
            _children.Add(stream);
            return stream;
        }

        /// <summary>Creates a view of the given kind on the context; it is 1 x 1 pixels until resized.</summary>
        /// <param name="kind">The kind of view.</param>
        /// <returns>The view, owned by the caller and deleted with the context at the latest.</returns>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="kind"/> names no kind.</exception>
        /// <exception cref="PamrixException">The library failed (a shader or framebuffer, a GL error).</exception>
        public View CreateView(ViewKind kind)
        {
            var view = new View(this, kind);
            _children.Add(view);
            return view;
        }

        internal void Forget(LibraryObject child)
        {
            _children.Remove(child);
        }

        /// <summary>Reads the data bounds as a centre (pan, tilt) and an angular extent (radians); all 0
        /// until a frame has been uploaded after a layout change.</summary>
        public (float Pan, float Tilt, float AngularWidth, float AngularHeight) DataBounds
        {
            get
            {
                float pan, tilt, width, height;
                Check(Native.zelvo_pamrix_get_data_bounds(Handle, out pan, out tilt, out width, out height),
                      nameof(Native.zelvo_pamrix_get_data_bounds));
                return (pan, tilt, width, height);
            }
        }

        /// <summary>Reads the data bounds as ranges relative to their origin, and the origin (radians).</summary>
        public (float PanStart, float PanEnd, float TiltStart, float TiltEnd, float OriginPan, float OriginTilt) DataBoundsRanges
        {
            get
            {
                float panStart, panEnd, tiltStart, tiltEnd, originPan, originTilt;
                Check(Native.zelvo_pamrix_get_data_bounds_2(Handle, out panStart, out panEnd, out tiltStart, out tiltEnd,
                                                            out originPan, out originTilt),
                      nameof(Native.zelvo_pamrix_get_data_bounds_2));
                return (panStart, panEnd, tiltStart, tiltEnd, originPan, originTilt);
            }
        }

        /// <summary>Switches the corridor-mode correction on or off (off initially).</summary>
        /// <param name="enable">true to apply the corridor mode.</param>
        public void EnableCorridorModeCorrection(bool enable)
        {
            Check(Native.zelvo_pamrix_enable_corridor_mode_correction(Handle, enable),
                  nameof(Native.zelvo_pamrix_enable_corridor_mode_correction));
        }

        /// <summary>The corridor mode in effect: the reported mode while the correction is on, else false.</summary>
        public bool CorridorMode
        {
            get
            {
                bool value;
                Check(Native.zelvo_pamrix_get_corridor_mode(Handle, out value), nameof(Native.zelvo_pamrix_get_corridor_mode));
                return value;
            }
        }

        /// <summary>Replaces the reported corridor mode.</summary>
        /// <param name="corridorMode">The corridor mode to report.</param>
        public void OverrideCorridorMode(bool corridorMode)
        {
            Check(Native.zelvo_pamrix_override_corridor_mode(Handle, corridorMode), nameof(Native.zelvo_pamrix_override_corridor_mode));
        }

        /// <summary>Switches the camera tilt correction on or off (off initially).</summary>
        /// <param name="enable">true to apply the camera tilt.</param>
        public void EnableCameraTiltCorrection(bool enable)
        {
            Check(Native.zelvo_pamrix_enable_camera_tilt_correction(Handle, enable),
                  nameof(Native.zelvo_pamrix_enable_camera_tilt_correction));
        }

        /// <summary>The camera tilt in effect (radians): the reported tilt while the correction is on, else 0.</summary>
        public float CameraTiltAngle
        {
            get
            {
                float value;
                Check(Native.zelvo_pamrix_get_camera_tilt_angle(Handle, out value), nameof(Native.zelvo_pamrix_get_camera_tilt_angle));
                return value;
            }
        }

        /// <summary>Replaces the reported camera tilt (radians).</summary>
        /// <param name="tiltAngle">The tilt to report.</param>
        /// <exception cref="ArgumentOutOfRangeException">The angle is NaN or infinite.</exception>
        public void OverrideCameraTiltAngle(float tiltAngle)
        {
            Checks.Finite(tiltAngle, nameof(tiltAngle));
            Check(Native.zelvo_pamrix_override_camera_tilt_angle(Handle, tiltAngle),
                  nameof(Native.zelvo_pamrix_override_camera_tilt_angle));
        }

        internal override void Delete(int id)
        {
            // The library deletes the streams and views with the context.
            foreach (var child in _children) child.Invalidate();
            _children.Clear();
            Native.zelvo_pamrix_gl_delete_context(id);
        }
    }
}
