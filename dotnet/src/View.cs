using System;
using System.Runtime.InteropServices;

namespace Pamrix
{
    /// <summary>The PTZ limit options of a view.</summary>
    public struct PtzLimitOptions
    {
        /// <summary>0: no limits; 1: the whole view stays inside the data bounds; 2: only the view centre
        /// stays inside; other values hold the centre at the middle of the bounds.</summary>
        public uint LimitMode;
        /// <summary>Mode 1: an angle change raises the zoom to what the new angle needs.</summary>
        public bool RaiseZoomOnAngleChange;
        /// <summary>Mode 1: an angle change lowers the zoom to what the new angle needs.</summary>
        public bool LowerZoomOnAngleChange;
        /// <summary>A zoom change moves the angle back inside the limits.</summary>
        public bool LimitAnglesOnZoomChange;
    }

    /// <summary>
    /// A view generator: one dewarped view of its context's stream textures, immersive, Mercator or
    /// 270 degrees. Members whose C functions issue GL commands need the context's GL context current.
    /// </summary>
    public sealed class View : LibraryObject
    {
        private readonly Context _context;

        internal View(Context context, ViewKind kind) : base(Create(context, kind))
        {
            _context = context;
            Kind = kind;
        }

        private static int Create(Context context, ViewKind kind)
        {
            if (!Enum.IsDefined(typeof(ViewKind), kind)) throw new ArgumentOutOfRangeException(nameof(kind));
            var contextId = context.Handle;
            int id;
            var result = Native.zelvo_pamrix_gl_create_view_generator(contextId, (uint)kind, out id);
            Checks.Call(result, nameof(Native.zelvo_pamrix_gl_create_view_generator), contextId);
            return id;
        }

        /// <summary>The kind of view.</summary>
        public ViewKind Kind { get; }

        /// <summary>The context the view belongs to.</summary>
        public Context Context => _context;

        internal override int ContextId => _context.IsDisposed ? 0 : _context.Handle;

        // ---- size and rendering ----

        /// <summary>Resizes the view (pixels); a real change of size clears the overlay. On failure the
        /// view keeps its size and stays usable.</summary>
        /// <param name="width">The width, at least 1.</param>
        /// <param name="height">The height, at least 1.</param>
        /// <exception cref="ArgumentOutOfRangeException">A side is not positive.</exception>
        /// <exception cref="PamrixException">A side exceeds a GL limit, or a GL call failed.</exception>
        public void Resize(int width, int height)
        {
            Checks.Positive(width, nameof(width));
            Checks.Positive(height, nameof(height));
            Check(Native.zelvo_pamrix_gl_resize_view(Handle, width, height), nameof(Native.zelvo_pamrix_gl_resize_view));
        }

        /// <summary>The view size in pixels.</summary>
        public (int Width, int Height) Size
        {
            get
            {
                int width, height;
                Check(Native.zelvo_pamrix_get_view_size(Handle, out width, out height), nameof(Native.zelvo_pamrix_get_view_size));
                return (width, height);
            }
        }

        /// <summary>Draws the view into the framebuffer bound now, filling the viewport.</summary>
        /// <exception cref="PamrixException">A GL error was pending or a GL call failed.</exception>
        public void RenderDirect()
        {
            Check(Native.zelvo_pamrix_gl_render_direct(Handle), nameof(Native.zelvo_pamrix_gl_render_direct));
        }

        /// <summary>Renders the view into a new array of tightly packed BGRA rows, top row first.</summary>
        /// <returns>Width x Height pixels of 4 bytes (blue, green, red, alpha).</returns>
        public byte[] Render()
        {
            var size = Size;
            var pixels = new byte[4L * size.Width * size.Height];
            RenderToBuffer(pixels, size.Width);
            return pixels;
        }

        /// <summary>Renders the view into <paramref name="buffer"/>: Height rows of
        /// <paramref name="rowStride"/> pixels of 4 bytes; only the first Width pixels of each row are written.</summary>
        /// <param name="buffer">At least ((Height - 1) x rowStride + Width) x 4 bytes.</param>
        /// <param name="rowStride">The distance of the rows in pixels (at least Width).</param>
        /// <exception cref="ArgumentNullException"><paramref name="buffer"/> is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The stride is smaller than the view width.</exception>
        /// <exception cref="ArgumentException">The buffer is too small.</exception>
        /// <exception cref="PamrixException">A GL error was pending or a GL call failed.</exception>
        public void RenderToBuffer(byte[] buffer, int rowStride)
        {
            Checks.NotNull(buffer, nameof(buffer));
            var handle = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try
            {
                RenderToBuffer(handle.AddrOfPinnedObject(), rowStride, buffer.LongLength);
            }
            finally
            {
                handle.Free();
            }
        }

        /// <summary>Renders the view into memory at <paramref name="buffer"/>: Height rows of
        /// <paramref name="rowStride"/> pixels of 4 bytes; only the first Width pixels of each row are written.</summary>
        /// <param name="buffer">The address of the first row.</param>
        /// <param name="rowStride">The distance of the rows in pixels (at least Width).</param>
        /// <param name="bufferBytes">The size of the memory at <paramref name="buffer"/>, at least
        /// ((Height - 1) x rowStride + Width) x 4 bytes.</param>
        /// <exception cref="ArgumentNullException"><paramref name="buffer"/> is a null pointer.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The stride is smaller than the view width.</exception>
        /// <exception cref="ArgumentException">The buffer is too small.</exception>
        /// <exception cref="PamrixException">A GL error was pending or a GL call failed.</exception>
        public void RenderToBuffer(IntPtr buffer, int rowStride, long bufferBytes)
        {
            Checks.NotZero(buffer, nameof(buffer));
            var size = Size;
            if (rowStride < size.Width)
                throw new ArgumentOutOfRangeException(nameof(rowStride), rowStride, "rowStride must be at least the view width " + size.Width);
            var needed = 4 * ((long)(size.Height - 1) * rowStride + size.Width);
            if (bufferBytes < needed)
                throw new ArgumentException("the buffer must hold at least " + needed + " bytes, not " + bufferBytes, nameof(bufferBytes));
            Check(Native.zelvo_pamrix_gl_render_to_buffer(Handle, buffer, rowStride), nameof(Native.zelvo_pamrix_gl_render_to_buffer));
        }

        // ---- steering ----

        /// <summary>Points the view at a direction (radians); see the C header for what each kind does with it.</summary>
        /// <param name="pan">The pan angle.</param>
        /// <param name="tilt">The tilt angle.</param>
        /// <exception cref="ArgumentOutOfRangeException">An angle is NaN or infinite.</exception>
        public void SetAngle(float pan, float tilt)
        {
            Checks.Finite(pan, nameof(pan));
            Checks.Finite(tilt, nameof(tilt));
            Check(Native.zelvo_pamrix_set_view_angle(Handle, pan, tilt), nameof(Native.zelvo_pamrix_set_view_angle));
        }

        /// <summary>The view angle, each angle in [0, 2 pi).</summary>
        public (float Pan, float Tilt) Angle
        {
            get
            {
                float pan, tilt;
                Check(Native.zelvo_pamrix_get_view_angle(Handle, out pan, out tilt), nameof(Native.zelvo_pamrix_get_view_angle));
                return (pan, tilt);
            }
        }

        /// <summary>Points and zooms the view in one call, with a result that does not depend on the
        /// previous angle or zoom: the immersive view takes the zoom, then the angle kept inside the data
        /// bounds for it; the Mercator view the pan; the 270 view nothing.</summary>
        /// <param name="pan">The pan angle (radians).</param>
        /// <param name="tilt">The tilt angle (radians).</param>
        /// <param name="zoom">The relative zoom, 0 the widest view allowed, 1 the narrowest.</param>
        /// <exception cref="ArgumentOutOfRangeException">A number is NaN or infinite.</exception>
        /// <exception cref="PamrixException">OUT_OF_RANGE for a zoom outside [0, 1]; nothing changes.</exception>
        public void SetPose(float pan, float tilt, float zoom)
        {
            Checks.Finite(pan, nameof(pan));
            Checks.Finite(tilt, nameof(tilt));
            Checks.Finite(zoom, nameof(zoom));
            Check(Native.zelvo_pamrix_set_view_pose(Handle, pan, tilt, zoom), nameof(Native.zelvo_pamrix_set_view_pose));
        }

        /// <summary>Adds (shiftX, shiftY) to the immersive view's shift (non-Orvana camera mode only).</summary>
        /// <param name="shiftX">The horizontal shift, in units of half the view height at the focal distance.</param>
        /// <param name="shiftY">The vertical shift, likewise.</param>
        /// <exception cref="ArgumentOutOfRangeException">A shift is NaN or infinite.</exception>
        public void AddShift(float shiftX, float shiftY)
        {
            Checks.Finite(shiftX, nameof(shiftX));
            Checks.Finite(shiftY, nameof(shiftY));
            Check(Native.zelvo_pamrix_set_view_shift(Handle, shiftX, shiftY), nameof(Native.zelvo_pamrix_set_view_shift));
        }

        /// <summary>The view shift.</summary>
        public (float X, float Y) Shift
        {
            get
            {
                float x, y;
                Check(Native.zelvo_pamrix_get_view_shift(Handle, out x, out y), nameof(Native.zelvo_pamrix_get_view_shift));
                return (x, y);
            }
        }

        /// <summary>Sets the zoom in the relative scale: 0 the smallest zoom allowed at the current angle,
        /// 1 the narrowest view (immersive view only).</summary>
        /// <param name="zoom">The relative zoom.</param>
        /// <exception cref="ArgumentOutOfRangeException">The zoom is NaN or infinite.</exception>
        /// <exception cref="PamrixException">The stored zoom would leave [0, 1].</exception>
        public void SetZoom(float zoom)
        {
            Checks.Finite(zoom, nameof(zoom));
            Check(Native.zelvo_pamrix_set_zoom(Handle, zoom), nameof(Native.zelvo_pamrix_set_zoom));
        }

        /// <summary>Sets the stored zoom in [0, 1] directly.</summary>
        /// <param name="zoom">The stored zoom.</param>
        /// <exception cref="ArgumentOutOfRangeException">The zoom is NaN or infinite.</exception>
        /// <exception cref="PamrixException">The zoom is outside [0, 1].</exception>
        public void SetStoredZoom(float zoom)
        {
            Checks.Finite(zoom, nameof(zoom));
            Check(Native.zelvo_pamrix_set_zoom_2(Handle, zoom), nameof(Native.zelvo_pamrix_set_zoom_2));
        }

        /// <summary>The smallest stored zoom that keeps the immersive view inside the data bounds at their
        /// centre (0 for the panoramas).</summary>
        public float MinimumStoredZoom => GetFloat(Native.zelvo_pamrix_get_minimum_zoom_2, nameof(Native.zelvo_pamrix_get_minimum_zoom_2));

        /// <summary>The zoom in the relative scale of <see cref="SetZoom"/>.</summary>
        public float Zoom => GetFloat(Native.zelvo_pamrix_get_zoom, nameof(Native.zelvo_pamrix_get_zoom));

        /// <summary>The stored zoom in [0, 1].</summary>
        public float StoredZoom => GetFloat(Native.zelvo_pamrix_get_zoom_2, nameof(Native.zelvo_pamrix_get_zoom_2));

        private delegate uint FloatGetter(int viewId, out float value);

        private float GetFloat(FloatGetter getter, string function)
        {
            float value;
            Check(getter(Handle, out value), function);
            return value;
        }

        /// <summary>The PTZ limit options (the panoramas only store them).</summary>
        public PtzLimitOptions PtzLimits
        {
            get
            {
                PtzLimitOptions options;
                Check(Native.zelvo_pamrix_get_ptz_limit_options(Handle, out options.LimitMode, out options.RaiseZoomOnAngleChange,
                                                                out options.LowerZoomOnAngleChange, out options.LimitAnglesOnZoomChange),
                      nameof(Native.zelvo_pamrix_get_ptz_limit_options));
                return options;
            }
            set
            {
                Check(Native.zelvo_pamrix_set_ptz_limit_options(Handle, value.LimitMode, value.RaiseZoomOnAngleChange,
                                                                value.LowerZoomOnAngleChange, value.LimitAnglesOnZoomChange),
                      nameof(Native.zelvo_pamrix_set_ptz_limit_options));
            }
        }

        /// <summary>Sets the colour drawn where the view has no picture (letterbox bands and the outline of
        /// the 270 view); white by default.</summary>
        /// <param name="red">The red component.</param>
        /// <param name="green">The green component.</param>
        /// <param name="blue">The blue component.</param>
        public void SetLetterboxingColor(byte red, byte green, byte blue)
        {
            Check(Native.zelvo_pamrix_set_letterboxing_color(Handle, red, green, blue), nameof(Native.zelvo_pamrix_set_letterboxing_color));
        }

        /// <summary>The colour drawn where the view has no picture.</summary>
        public (byte Red, byte Green, byte Blue) LetterboxingColor
        {
            get
            {
                byte red, green, blue;
                Check(Native.zelvo_pamrix_get_letterboxing_color(Handle, out red, out green, out blue),
                      nameof(Native.zelvo_pamrix_get_letterboxing_color));
                return (red, green, blue);
            }
        }

        // ---- coordinate conversions ----

        /// <summary>View pixel to mosaic pixel; (-1, -1) outside the view or in a letterbox band, -1 in a
        /// coordinate where no facet shows the pixel.</summary>
        /// <param name="viewX">The column in the view.</param>
        /// <param name="viewY">The row in the view.</param>
        /// <returns>The mosaic position.</returns>
        public (int X, int Y) ViewToMosaic(int viewX, int viewY)
        {
            int x, y;
            Check(Native.zelvo_pamrix_gl_view_to_mosaic_pos(Handle, viewX, viewY, out x, out y), nameof(Native.zelvo_pamrix_gl_view_to_mosaic_pos));
            return (x, y);
        }

        /// <summary>Mosaic pixel to view pixel.</summary>
        /// <param name="mosaicX">The column in the mosaic.</param>
        /// <param name="mosaicY">The row in the mosaic.</param>
        /// <returns>The view position.</returns>
        /// <exception cref="PamrixException">OUT_OF_RANGE when no facet contains the position,
        /// INVALID_ARGUMENT when it is not in the view.</exception>
        public (int X, int Y) MosaicToView(int mosaicX, int mosaicY)
        {
            int x, y;
            Check(Native.zelvo_pamrix_gl_mosaic_pos_to_view(Handle, out x, out y, mosaicX, mosaicY), nameof(Native.zelvo_pamrix_gl_mosaic_pos_to_view));
            return (x, y);
        }

        /// <summary>Direction to mosaic pixel; -1 in a coordinate when no facet shows it.</summary>
        /// <param name="pan">The pan angle (radians).</param>
        /// <param name="tilt">The tilt angle (radians).</param>
        /// <returns>The mosaic position.</returns>
        /// <exception cref="ArgumentOutOfRangeException">An angle is NaN or infinite.</exception>
        public (int X, int Y) SphericalToMosaic(float pan, float tilt)
        {
            Checks.Finite(pan, nameof(pan));
            Checks.Finite(tilt, nameof(tilt));
            int x, y;
            Check(Native.zelvo_pamrix_gl_spherical_to_mosaic_pos(Handle, pan, tilt, out x, out y), nameof(Native.zelvo_pamrix_gl_spherical_to_mosaic_pos));
            return (x, y);
        }

        /// <summary>Mosaic pixel to direction (each angle in [0, 2 pi)).</summary>
        /// <param name="mosaicX">The column in the mosaic.</param>
        /// <param name="mosaicY">The row in the mosaic.</param>
        /// <returns>The direction (radians).</returns>
        /// <exception cref="PamrixException">OUT_OF_RANGE when no facet contains the position.</exception>
        public (float Pan, float Tilt) MosaicToSpherical(int mosaicX, int mosaicY)
        {
            float pan, tilt;
            Check(Native.zelvo_pamrix_gl_mosaic_pos_to_spherical(Handle, out pan, out tilt, mosaicX, mosaicY),
                  nameof(Native.zelvo_pamrix_gl_mosaic_pos_to_spherical));
            return (pan, tilt);
        }

        /// <summary>The mosaic size of the view's context.</summary>
        public (ulong Width, ulong Height) MosaicSize
        {
            get
            {
                ulong width, height;
                Check(Native.zelvo_pamrix_gl_get_mosaic_dimension(Handle, out width, out height), nameof(Native.zelvo_pamrix_gl_get_mosaic_dimension));
                return (width, height);
            }
        }

        /// <summary>The angles between the centres of the outermost pixels of the view's middle row and
        /// column (radians).</summary>
        public (float Width, float Height) AngularSize
        {
            get
            {
                float width, height;
                Check(Native.zelvo_pamrix_get_view_angular_size(Handle, out width, out height), nameof(Native.zelvo_pamrix_get_view_angular_size));
                return (width, height);
            }
        }

        /// <summary>Direction to view pixel.</summary>
        /// <param name="pan">The pan angle (radians).</param>
        /// <param name="tilt">The tilt angle (radians).</param>
        /// <returns>The view position.</returns>
        /// <exception cref="ArgumentOutOfRangeException">An angle is NaN or infinite.</exception>
        /// <exception cref="PamrixException">INVALID_ARGUMENT when the direction is outside the view.</exception>
        public (int X, int Y) SphericalToView(float pan, float tilt)
        {
            Checks.Finite(pan, nameof(pan));
            Checks.Finite(tilt, nameof(tilt));
            int x, y;
            Check(Native.zelvo_pamrix_spherical_to_view(Handle, pan, tilt, out x, out y), nameof(Native.zelvo_pamrix_spherical_to_view));
            return (x, y);
        }

        /// <summary>View pixel to direction.</summary>
        /// <param name="viewX">The column in the view.</param>
        /// <param name="viewY">The row in the view.</param>
        /// <returns>The direction (radians).</returns>
        /// <exception cref="PamrixException">INVALID_ARGUMENT outside the view or in a letterbox band.</exception>
        public (float Pan, float Tilt) ViewToSpherical(int viewX, int viewY)
        {
            float pan, tilt;
            Check(Native.zelvo_pamrix_view_to_spherical(Handle, viewX, viewY, out pan, out tilt), nameof(Native.zelvo_pamrix_view_to_spherical));
            return (pan, tilt);
        }

        // ---- overlay and motion grid ----

        /// <summary>Copies a BGRA bitmap into the view's overlay at view pixel (x, y); alpha 255 replaces
        /// the picture, 0 leaves it.</summary>
        /// <param name="x">The column of the bitmap's left edge.</param>
        /// <param name="y">The row of the bitmap's top edge.</param>
        /// <param name="width">The bitmap width in pixels.</param>
        /// <param name="height">The bitmap height in pixels.</param>
        /// <param name="bgra">width x height pixels of 4 bytes, rows top first without padding.</param>
        /// <exception cref="ArgumentNullException"><paramref name="bgra"/> is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A number is negative.</exception>
        /// <exception cref="ArgumentException"><paramref name="bgra"/> has another size.</exception>
        /// <exception cref="PamrixException">OUT_OF_RANGE for an empty bitmap or one beyond the view.</exception>
        public void AddBitmapToOverlay(int x, int y, int width, int height, byte[] bgra)
        {
            CheckBitmap(x, y, width, height);
            Checks.Length(bgra, 4L * width * height, nameof(bgra));
            var pinned = GCHandle.Alloc(bgra, GCHandleType.Pinned);
            try
            {
                AddBitmap(x, y, width, height, pinned.AddrOfPinnedObject());
            }
            finally
            {
                pinned.Free();
            }
        }

        /// <summary>Copies a BGRA bitmap in memory, rows <paramref name="stride"/> bytes apart, into the
        /// view's overlay at view pixel (x, y).</summary>
        /// <param name="x">The column of the bitmap's left edge.</param>
        /// <param name="y">The row of the bitmap's top edge.</param>
        /// <param name="width">The bitmap width in pixels.</param>
        /// <param name="height">The bitmap height in pixels.</param>
        /// <param name="bgra">The address of the first row.</param>
        /// <param name="stride">The distance of the rows in bytes (at least 4 x width).</param>
        /// <exception cref="ArgumentNullException"><paramref name="bgra"/> is a null pointer.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A number is negative or the stride short.</exception>
        /// <exception cref="PamrixException">OUT_OF_RANGE for an empty bitmap or one beyond the view.</exception>
        public void AddBitmapToOverlay(int x, int y, int width, int height, IntPtr bgra, int stride)
        {
            CheckBitmap(x, y, width, height);
            Checks.NotZero(bgra, nameof(bgra));
            if (stride < 4 * width) throw new ArgumentOutOfRangeException(nameof(stride), stride, "stride must be at least 4 x width");
            if (stride == 4 * width || height == 0)
            {
                AddBitmap(x, y, width, height, bgra);
                return;
            }
            var packed = new byte[4L * width * height];
            for (int row = 0; row < height; ++row)
                Marshal.Copy(bgra + row * stride, packed, row * 4 * width, 4 * width);
            AddBitmapToOverlay(x, y, width, height, packed);
        }

        private static void CheckBitmap(int x, int y, int width, int height)
        {
            Checks.NotNegative(x, nameof(x));
            Checks.NotNegative(y, nameof(y));
            Checks.NotNegative(width, nameof(width));
            Checks.NotNegative(height, nameof(height));
        }

        private void AddBitmap(int x, int y, int width, int height, IntPtr pixels)
        {
            Check(Native.zelvo_pamrix_gl_add_bitmap_to_overlay(Handle, (uint)x, (uint)y, (uint)width, (uint)height, pixels),
                  nameof(Native.zelvo_pamrix_gl_add_bitmap_to_overlay));
        }

        /// <summary>Lays a grid of columns x rows cells over a panorama view; flagged cells are drawn
        /// translucent red while <paramref name="display"/> is true.</summary>
        /// <param name="cells">One byte per cell, rows top first, nonzero flagging the cell.</param>
        /// <param name="columns">The number of columns.</param>
        /// <param name="rows">The number of rows.</param>
        /// <param name="display">Whether the grid is drawn.</param>
        /// <exception cref="ArgumentNullException"><paramref name="cells"/> is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A count is negative.</exception>
        /// <exception cref="ArgumentException"><paramref name="cells"/> does not hold columns x rows bytes.</exception>
        /// <exception cref="PamrixException">INVALID_ARGUMENT for a grid of more than 65536 vertices.</exception>
        public void ApplyMotionGrid(byte[] cells, int columns, int rows, bool display)
        {
            Checks.NotNegative(columns, nameof(columns));
            Checks.NotNegative(rows, nameof(rows));
            Checks.Length(cells, (long)columns * rows, nameof(cells));
            Check(Native.zelvo_pamrix_gl_apply_motion_grid(Handle, cells, (uint)columns, (uint)rows, display),
                  nameof(Native.zelvo_pamrix_gl_apply_motion_grid));
        }

        /// <summary>Shows or hides the motion grid.</summary>
        /// <param name="display">Whether the grid is drawn.</param>
        public void DisplayMotionGrid(bool display)
        {
            Check(Native.zelvo_pamrix_gl_display_motion_grid(Handle, display), nameof(Native.zelvo_pamrix_gl_display_motion_grid));
        }

        /// <summary>Translates the flagged cells into the camera's motion block array over the mosaic.</summary>
        /// <param name="blocks">Receives one byte per block (1 where a flagged cell covers it), rows top first.</param>
        /// <param name="blockHeight">The block height in mosaic pixels.</param>
        /// <param name="blockWidth">The block width in mosaic pixels.</param>
        /// <returns>How many bytes were written (0 when no cell is flagged).</returns>
        /// <exception cref="ArgumentNullException"><paramref name="blocks"/> is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A block side is negative.</exception>
        /// <exception cref="PamrixException">INVALID_ARGUMENT for a zero block side; FAILURE for the immersive view.</exception>
        public int LoadCameraMotionBlockArray(byte[] blocks, int blockHeight, int blockWidth)
        {
            Checks.NotNull(blocks, nameof(blocks));
            Checks.NotNegative(blockHeight, nameof(blockHeight));
            Checks.NotNegative(blockWidth, nameof(blockWidth));
            uint written = 0;
            Check(Native.zelvo_pamrix_gl_load_camera_motion_block_array(Handle, blocks, (UIntPtr)(uint)blocks.Length, (uint)blockHeight,
                                                                        (uint)blockWidth, out written),
                  nameof(Native.zelvo_pamrix_gl_load_camera_motion_block_array));
            return (int)written;
        }

        internal override void Delete(int id)
        {
            _context.Forget(this);
            Native.zelvo_pamrix_gl_delete_view_generator(id);
        }
    }
}
