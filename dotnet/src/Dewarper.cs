using System;

namespace Pamrix
{
    /// <summary>
    /// One camera stream and one view on a context of their own, for dewarped pictures from I420
    /// frames in a few lines:
    /// <code>
    /// using (var dewarper = new Dewarper(layout, 1728, 5360))
    ///     picture = dewarper.Render(y, u, v, pan: 4.7f, tilt: 6.0f, zoom: 0.3f);
    /// </code>
    /// It uses the GL context current on the creating thread (on Linux without a display, a
    /// <see cref="HeadlessGL"/>); use it on that thread only.
    /// </summary>
    public sealed class Dewarper : IDisposable
    {
        private Context _context;

        /// <summary>Makes the context, the stream (one frame buffer) and the view, resized to the output size.</summary>
        /// <param name="layoutInfo">The camera's layout info string.</param>
        /// <param name="width">The mosaic width of the frames.</param>
        /// <param name="height">The mosaic height of the frames.</param>
        /// <param name="kind">The kind of view.</param>
        /// <param name="outputWidth">The width of the pictures.</param>
        /// <param name="outputHeight">The height of the pictures.</param>
        /// <exception cref="ArgumentException">An argument is rejected by the binding's checks.</exception>
        /// <exception cref="PamrixException">The library failed; nothing is left behind.</exception>
        public Dewarper(string layoutInfo, int width, int height, ViewKind kind = ViewKind.Immersive,
                        int outputWidth = 1280, int outputHeight = 720)
        {
            Checks.Utf8(layoutInfo, nameof(layoutInfo));
            Checks.Positive(outputWidth, nameof(outputWidth));
            Checks.Positive(outputHeight, nameof(outputHeight));
            if (!Enum.IsDefined(typeof(ViewKind), kind)) throw new ArgumentOutOfRangeException(nameof(kind));
            _context = new Context(SampleFormat.I420, Mipmapping.Probe);
            try
            {
                Stream = _context.CreateVideoStream(layoutInfo, width, height, 1);
                View = _context.CreateView(kind);
                View.Resize(outputWidth, outputHeight);
            }
            catch
            {
                Dispose();
                throw;
            }
        }

        /// <summary>The library context.</summary>
        public Context Context
        {
            get
            {
                if (_context == null) throw new ObjectDisposedException(nameof(Dewarper));
                return _context;
            }
        }

        /// <summary>The camera stream.</summary>
        public VideoStream Stream { get; }

        /// <summary>The view.</summary>
        public View View { get; }

        /// <summary>Hands one I420 frame to the library; the textures then show it.</summary>
        /// <param name="y">The Y plane (width x height bytes).</param>
        /// <param name="u">The Cb plane ((width / 2) x (height / 2) bytes).</param>
        /// <param name="v">The Cr plane (likewise).</param>
        public void Upload(byte[] y, byte[] u, byte[] v)
        {
            if (_context == null) throw new ObjectDisposedException(nameof(Dewarper));
            Stream.Upload(y, u, v);
        }

        /// <summary>Uploads a frame (unless <paramref name="y"/> is null: the last frame again), steers the
        /// view where pan, tilt (radians) and zoom (0 widest to 1 narrowest) are given, and renders.</summary>
        /// <param name="y">The Y plane, or null to render the last frame.</param>
        /// <param name="u">The Cb plane.</param>
        /// <param name="v">The Cr plane.</param>
        /// <param name="pan">The pan to turn to, or null.</param>
        /// <param name="tilt">The tilt to turn to, or null.</param>
        /// <param name="zoom">The relative zoom, or null.</param>
        /// <returns>The picture: output width x height BGRA pixels, top row first.</returns>
        public byte[] Render(byte[] y = null, byte[] u = null, byte[] v = null, float? pan = null, float? tilt = null, float? zoom = null)
        {
            if (_context == null) throw new ObjectDisposedException(nameof(Dewarper));
            if (y != null || u != null || v != null) Upload(y, u, v);
            if (pan.HasValue || tilt.HasValue)
            {
                var current = View.Angle;
                View.SetAngle(pan ?? current.Pan, tilt ?? current.Tilt);
            }
            if (zoom.HasValue) View.SetZoom(zoom.Value);
            return View.Render();
        }

        /// <summary>Deletes the context with the stream and the view (idempotent; needs the GL context current).</summary>
        public void Dispose()
        {
            var context = _context;
            _context = null;
            context?.Dispose();
        }
    }
}
