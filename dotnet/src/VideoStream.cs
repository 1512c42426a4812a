using System;
using System.Collections.Generic;

namespace Pamrix
{
    /// <summary>
    /// One camera stream on a context. Its frames are written into frame buffers it lends out
    /// (<see cref="LendFrameBuffer"/>) and uploaded into the context's textures when handed back.
    /// Every member issues GL commands: use it with the context's GL context current.
    /// </summary>
    public sealed class VideoStream : LibraryObject
    {
        private readonly Context _context;
        private readonly List<FrameBuffer> _lent = new List<FrameBuffer>();

        internal VideoStream(Context context, string layoutInfo, int width, int height, int frameBuffers)
            : base(Create(context, layoutInfo, width, height, frameBuffers))
        {
            _context = context;
            Width = width;
            Height = height;
        }

        private static int Create(Context context, string layoutInfo, int width, int height, int frameBuffers)
        {
            var layout = Checks.Utf8(layoutInfo, nameof(layoutInfo));
            Checks.Positive(width, nameof(width));
            Checks.Positive(height, nameof(height));
            Checks.NotNegative(frameBuffers, nameof(frameBuffers));
            var contextId = context.Handle;
            int id;
            var result = Native.zelvo_pamrix_gl_create_video_stream(contextId, out id, layout, (UIntPtr)(uint)width,
                                                                    (UIntPtr)(uint)height, (UIntPtr)(uint)frameBuffers);
            Checks.Call(result, nameof(Native.zelvo_pamrix_gl_create_video_stream), contextId);
            return id;
        }

        /// <summary>The context the stream belongs to.</summary>
        public Context Context => _context;

        /// <summary>The mosaic width of the frames (pixels).</summary>
        public int Width { get; private set; }

        /// <summary>The mosaic height of the frames (pixels).</summary>
        public int Height { get; private set; }

        /// <summary>The sample format of the frames: that of the context.</summary>
        public SampleFormat Format => _context.Format;

        internal override int ContextId => _context.IsDisposed ? 0 : _context.Handle;

        /// <summary>Replaces the stream's layout and mosaic size. A change of the pixel count needs every
        /// frame buffer handed back first; the stream stays usable after a failure.</summary>
        /// <param name="layoutInfo">The camera's layout info string.</param>
        /// <param name="width">The mosaic width in pixels.</param>
        /// <param name="height">The mosaic height in pixels.</param>
        /// <exception cref="ArgumentNullException"><paramref name="layoutInfo"/> is null.</exception>
        /// <exception cref="ArgumentException"><paramref name="layoutInfo"/> holds a NUL or an unpaired surrogate.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A size is not positive.</exception>
        /// <exception cref="PamrixException">The library rejected the layout or the size.</exception>
        public void UpdateLayout(string layoutInfo, int width, int height)
        {
            var layout = Checks.Utf8(layoutInfo, nameof(layoutInfo));
            Checks.Positive(width, nameof(width));
            Checks.Positive(height, nameof(height));
            Check(Native.zelvo_pamrix_gl_update_stream_layout(Handle, layout, (UIntPtr)(uint)width, (UIntPtr)(uint)height),
                  nameof(Native.zelvo_pamrix_gl_update_stream_layout));
            Width = width;
            Height = height;
        }

        /// <summary>Parses <paramref name="layoutInfo"/>, moves the destination rectangle of every facet of
        /// <paramref name="facetType"/> (every facet for -1) and applies the result as
        /// <see cref="UpdateLayout"/> does.</summary>
        /// <param name="layoutInfo">The camera's layout info string.</param>
        /// <param name="facetType">The facet type to move, or -1 for every facet.</param>
        /// <param name="vertical">true to move dstY/dstHeight, false for dstX/dstWidth.</param>
        /// <param name="position">The new position (a fraction of the mosaic).</param>
        /// <param name="extent">The new extent (a fraction of the mosaic).</param>
        /// <param name="width">The mosaic width in pixels.</param>
        /// <param name="height">The mosaic height in pixels.</param>
        /// <exception cref="ArgumentOutOfRangeException">A size is not positive, or a number is not finite.</exception>
        /// <exception cref="PamrixException">The library rejected the layout (also when no facet was moved).</exception>
        public void UpdateLayoutDestination(string layoutInfo, int facetType, bool vertical, float position, float extent,
                                            int width, int height)
        {
            var layout = Checks.Utf8(layoutInfo, nameof(layoutInfo));
            Checks.Finite(position, nameof(position));
            Checks.Finite(extent, nameof(extent));
            Checks.Positive(width, nameof(width));
            Checks.Positive(height, nameof(height));
            Check(Native.zelvo_pamrix_gl_update_layout_dest(Handle, layout, facetType, vertical, position, extent,
                                                             (UIntPtr)(uint)width, (UIntPtr)(uint)height),
                  nameof(Native.zelvo_pamrix_gl_update_layout_dest));
            Width = width;
            Height = height;
        }

        /// <summary>Lends out the next free frame buffer. Write one frame into it and hand it back with
        /// <see cref="FrameBuffer.Release"/>; disposing it unreleased hands it back without upload.</summary>
        /// <returns>The frame buffer, writable until it is handed back or the stream is deleted.</returns>
        /// <exception cref="PamrixException">Every buffer is lent out, or GL cannot map one.</exception>
        public FrameBuffer LendFrameBuffer()
        {
            IntPtr plane0, plane1, plane2;
            Check(Native.zelvo_pamrix_gl_get_frame_buffer(Handle, out plane0, out plane1, out plane2),
                  nameof(Native.zelvo_pamrix_gl_get_frame_buffer));
            var buffer = new FrameBuffer(this, plane0, plane1, plane2);
            _lent.Add(buffer);
            return buffer;
        }

        /// <summary>Writes one I420 frame into a frame buffer and hands it back with upload.</summary>
        /// <param name="y">The Y plane, <see cref="Width"/> x <see cref="Height"/> bytes.</param>
        /// <param name="u">The Cb plane, (Width / 2) x (Height / 2) bytes.</param>
        /// <param name="v">The Cr plane, (Width / 2) x (Height / 2) bytes.</param>
        public void Upload(byte[] y, byte[] u, byte[] v)
        {
            using (var buffer = LendFrameBuffer())
            {
                buffer.Write(y, u, v);
                buffer.Release(true);
            }
        }

        /// <summary>Writes one BGRA frame into a frame buffer and hands it back with upload.</summary>
        /// <param name="bgra">Width x Height pixels of 4 bytes, rows without padding.</param>
        public void UploadBgra(byte[] bgra)
        {
            using (var buffer = LendFrameBuffer())
            {
                buffer.WriteBgra(bgra);
                buffer.Release(true);
            }
        }

        internal void Release(FrameBuffer buffer, IntPtr plane0, bool upload)
        {
            var handle = Handle;
            _lent.Remove(buffer);
            Check(Native.zelvo_pamrix_gl_release_frame_buffer(handle, plane0, upload), nameof(Native.zelvo_pamrix_gl_release_frame_buffer));
        }

        internal override void Invalidate()
        {
            base.Invalidate();
            foreach (var buffer in _lent) buffer.Invalidate();
            _lent.Clear();
        }

        internal override void Delete(int id)
        {
            foreach (var buffer in _lent) buffer.Invalidate();
            _lent.Clear();
            _context.Forget(this);
            Native.zelvo_pamrix_gl_delete_video_stream(id);
        }
    }
}
