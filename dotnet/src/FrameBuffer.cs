using System;
using System.Runtime.InteropServices;

namespace Pamrix
{
    /// <summary>
    /// A frame buffer lent out by a <see cref="VideoStream"/>: mapped GL memory for one frame, which
    /// can be written only while it is lent and only with a frame of the stream's size. Hand it back
    /// with <see cref="Release"/>; <see cref="Dispose"/> hands it back without upload if it is still lent.
    /// </summary>
    /// <remarks>The memory is write-only: the binding never reads it and gives out no address of it.</remarks>
    public sealed class FrameBuffer : IDisposable
    {
        private readonly VideoStream _stream;
        private readonly IntPtr _plane0, _plane1, _plane2;

        internal FrameBuffer(VideoStream stream, IntPtr plane0, IntPtr plane1, IntPtr plane2)
        {
            _stream = stream;
            _plane0 = plane0;
            _plane1 = plane1;
            _plane2 = plane2;
            IsLent = true;
        }

        /// <summary>Whether the buffer is still lent out (neither handed back nor deleted with its stream).</summary>
        public bool IsLent { get; private set; }

        /// <summary>The stream that lent the buffer.</summary>
        public VideoStream Stream => _stream;

        internal void Invalidate()
        {
            IsLent = false;
        }

        private void RequireLent(SampleFormat format)
        {
            if (!IsLent) throw new ObjectDisposedException(nameof(FrameBuffer), "the frame buffer was handed back or its stream deleted");
            if (_stream.Format != format)
                throw new InvalidOperationException("the stream's frames are " + _stream.Format + ", not " + format);
        }

        private long LumaBytes => (long)_stream.Width * _stream.Height;
        private long ChromaBytes => (long)(_stream.Width / 2) * (_stream.Height / 2);

        /// <summary>Writes one I420 frame of the stream's size.</summary>
        /// <param name="y">The Y plane: Width x Height bytes, rows top first.</param>
        /// <param name="u">The Cb plane: (Width / 2) x (Height / 2) bytes.</param>
        /// <param name="v">The Cr plane: (Width / 2) x (Height / 2) bytes.</param>
        /// <exception cref="ArgumentNullException">A plane is null.</exception>
        /// <exception cref="ArgumentException">A plane has another size.</exception>
        /// <exception cref="ObjectDisposedException">The buffer is no longer lent.</exception>
        /// <exception cref="InvalidOperationException">The stream's frames are BGRA.</exception>
        public void Write(byte[] y, byte[] u, byte[] v)
        {
            RequireLent(SampleFormat.I420);
            Checks.Length(y, LumaBytes, nameof(y));
            Checks.Length(u, ChromaBytes, nameof(u));
            Checks.Length(v, ChromaBytes, nameof(v));
            Marshal.Copy(y, 0, _plane0, y.Length);
            Marshal.Copy(u, 0, _plane1, u.Length);
            Marshal.Copy(v, 0, _plane2, v.Length);
        }

        /// <summary>Writes one I420 frame of the stream's size from planes in memory with row strides.</summary>
        /// <param name="y">The Y plane: Height rows of Width bytes, <paramref name="yStride"/> bytes apart.</param>
        /// <param name="yStride">The distance of the Y rows in bytes (at least Width).</param>
        /// <param name="u">The Cb plane: Height / 2 rows of Width / 2 bytes.</param>
        /// <param name="uStride">The distance of the Cb rows (at least Width / 2).</param>
        /// <param name="v">The Cr plane: Height / 2 rows of Width / 2 bytes.</param>
        /// <param name="vStride">The distance of the Cr rows (at least Width / 2).</param>
        /// <exception cref="ArgumentNullException">A plane is a null pointer.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A stride is shorter than its row.</exception>
        /// <exception cref="ObjectDisposedException">The buffer is no longer lent.</exception>
        /// <exception cref="InvalidOperationException">The stream's frames are BGRA.</exception>
        public void Write(IntPtr y, int yStride, IntPtr u, int uStride, IntPtr v, int vStride)
        {
            RequireLent(SampleFormat.I420);
            int width = _stream.Width, height = _stream.Height;
            CheckPlane(y, yStride, width, nameof(y), nameof(yStride));
            CheckPlane(u, uStride, width / 2, nameof(u), nameof(uStride));
            CheckPlane(v, vStride, width / 2, nameof(v), nameof(vStride));
            CopyRows(y, yStride, _plane0, width, height);
            CopyRows(u, uStride, _plane1, width / 2, height / 2);
            CopyRows(v, vStride, _plane2, width / 2, height / 2);
        }

        /// <summary>Writes one BGRA frame of the stream's size.</summary>
        /// <param name="bgra">Width x Height pixels of 4 bytes (blue, green, red, alpha), rows without padding.</param>
        /// <exception cref="ArgumentNullException"><paramref name="bgra"/> is null.</exception>
        /// <exception cref="ArgumentException"><paramref name="bgra"/> has another size.</exception>
        /// <exception cref="ObjectDisposedException">The buffer is no longer lent.</exception>
        /// <exception cref="InvalidOperationException">The stream's frames are I420.</exception>
        public void WriteBgra(byte[] bgra)
        {
            RequireLent(SampleFormat.Bgra);
            Checks.Length(bgra, 4 * LumaBytes, nameof(bgra));
            Marshal.Copy(bgra, 0, _plane0, bgra.Length);
        }

        /// <summary>Writes one BGRA frame of the stream's size from memory with a row stride.</summary>
        /// <param name="bgra">Height rows of Width pixels of 4 bytes, <paramref name="stride"/> bytes apart.</param>
        /// <param name="stride">The distance of the rows in bytes (at least 4 x Width).</param>
        /// <exception cref="ArgumentNullException"><paramref name="bgra"/> is a null pointer.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The stride is shorter than a row.</exception>
        /// <exception cref="ObjectDisposedException">The buffer is no longer lent.</exception>
        /// <exception cref="InvalidOperationException">The stream's frames are I420.</exception>
        public void WriteBgra(IntPtr bgra, int stride)
        {
            RequireLent(SampleFormat.Bgra);
            CheckPlane(bgra, stride, 4 * _stream.Width, nameof(bgra), nameof(stride));
            CopyRows(bgra, stride, _plane0, 4 * _stream.Width, _stream.Height);
        }

        /// <summary>Hands the buffer back: with <paramref name="upload"/> the frame is copied into the
        /// context's textures, without it is dropped.</summary>
        /// <param name="upload">Whether to upload the frame.</param>
        /// <exception cref="ObjectDisposedException">The buffer is no longer lent.</exception>
        /// <exception cref="PamrixException">The library failed (a GL call).</exception>
        public void Release(bool upload)
        {
            if (!IsLent) throw new ObjectDisposedException(nameof(FrameBuffer), "the frame buffer was handed back or its stream deleted");
            IsLent = false;
            _stream.Release(this, _plane0, upload);
        }

        /// <summary>Hands the buffer back without upload if it is still lent.</summary>
        public void Dispose()
        {
            if (IsLent) Release(false);
        }

        private static void CheckPlane(IntPtr plane, int stride, int row, string name, string strideName)
        {
            Checks.NotZero(plane, name);
            if (stride < row)
                throw new ArgumentOutOfRangeException(strideName, stride, strideName + " must be at least " + row + " bytes");
        }

        private static unsafe void CopyRows(IntPtr source, int stride, IntPtr destination, int row, int rows)
        {
            var from = (byte*)source;
            var to = (byte*)destination;
            if (stride == row)
            {
                long bytes = (long)row * rows;
                Buffer.MemoryCopy(from, to, bytes, bytes);
                return;
            }
            for (int r = 0; r < rows; ++r)
                Buffer.MemoryCopy(from + (long)r * stride, to + (long)r * row, row, row);
        }
    }
}
