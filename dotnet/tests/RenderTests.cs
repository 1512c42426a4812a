using System;
using System.Diagnostics;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace Pamrix.Tests
{
    [TestFixture]
    public class RenderTests
    {
        private const int W = 96, H = 64;

        [SetUp]
        public void Current()
        {
            GL.MakeCurrent();
        }

        private static void AssertPicture(byte[] expected, byte[] actual)
        {
            Assert.AreEqual(expected.Length, actual.Length, "picture size");
            int first = Enumerable.Range(0, expected.Length).FirstOrDefault(i => expected[i] != actual[i]);
            Assert.IsTrue(expected.SequenceEqual(actual), "the pictures differ, first at byte " + first);
            // A picture of one colour would hide a frame that was never uploaded.
            Assert.Greater(expected.Distinct().Count(), 16, "the reference picture has too few values to tell frames apart");
        }

        [TestCase(ViewKind.Immersive, 1.0f, 6.0f, 0.4f)]
        [TestCase(ViewKind.Mercator, 2.5f, 0.0f, null)]
        [TestCase(ViewKind.Optimized270, null, null, null)]
        public void BindingRenderEqualsTheCFunctionsReadBack(ViewKind kind, float? pan, float? tilt, float? zoom)
        {
            var frame = Camera.Frame(seed: 17);
            var expected = RawC.Render(frame, kind, W, H, (uint)Mipmapping.NotMipmapped, pan, tilt, zoom);
            using (var context = new Context(SampleFormat.I420, Mipmapping.NotMipmapped))
            {
                var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
                using (var buffer = stream.LendFrameBuffer())
                {
                    buffer.Write(frame.Y, frame.U, frame.V);
                    buffer.Release(true);
                }
                var view = context.CreateView(kind);
                view.Resize(W, H);
                if (pan.HasValue) view.SetAngle(pan.Value, tilt.Value);
                if (zoom.HasValue) view.SetZoom(zoom.Value);
                AssertPicture(expected, view.Render());
            }
        }

        [TestCase(ColorMatrix.Bt709, true)]
        [TestCase(ColorMatrix.Smpte240M, false)]
        public void ColourEncodingsRenderAsWithTheCFunctions(ColorMatrix matrix, bool fullRange)
        {
            var frame = Camera.Frame(seed: 41);
            var expected = RawC.Render(frame, ViewKind.Mercator, W, H, (uint)Mipmapping.NotMipmapped, encoding: ((uint)matrix, fullRange));
            var untouched = RawC.Render(frame, ViewKind.Mercator, W, H, (uint)Mipmapping.NotMipmapped);
            Assert.IsFalse(expected.SequenceEqual(untouched), "the encoding changes nothing");
            using (var context = new Context(SampleFormat.I420, Mipmapping.NotMipmapped))
            {
                context.SetColorEncoding(matrix, fullRange);
                var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
                stream.Upload(frame.Y, frame.U, frame.V);
                var view = context.CreateView(ViewKind.Mercator);
                view.Resize(W, H);
                AssertPicture(expected, view.Render());
            }
        }

        [Test]
        public void StridedWritesAndRendersMoveTheSamePixels()
        {
            var frame = Camera.Frame(seed: 3);
            var expected = RawC.Render(frame, ViewKind.Mercator, W, H, (uint)Mipmapping.NotMipmapped);
            const int pad = 13;
            using (var context = new Context(SampleFormat.I420, Mipmapping.NotMipmapped))
            {
                var stream = context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
                var view = context.CreateView(ViewKind.Mercator);
                view.Resize(W, H);

                // Planes in memory with padded rows.
                int cw = Camera.Width / 2, ch = Camera.Height / 2;
                var y = Padded(frame.Y, Camera.Width, Camera.Height, pad);
                var u = Padded(frame.U, cw, ch, pad);
                var v = Padded(frame.V, cw, ch, pad);
                using (var buffer = stream.LendFrameBuffer())
                {
                    GCHandle py = GCHandle.Alloc(y, GCHandleType.Pinned), pu = GCHandle.Alloc(u, GCHandleType.Pinned),
                             pv = GCHandle.Alloc(v, GCHandleType.Pinned);
                    try
                    {
                        buffer.Write(py.AddrOfPinnedObject(), Camera.Width + pad, pu.AddrOfPinnedObject(), cw + pad,
                                     pv.AddrOfPinnedObject(), cw + pad);
                    }
                    finally
                    {
                        py.Free();
                        pu.Free();
                        pv.Free();
                    }
                    buffer.Release(true);
                }

                // Rows of W + 5 pixels: the gaps stay as they were.
                const int stride = W + 5;
                var rows = Enumerable.Repeat((byte)0xEE, 4 * ((H - 1) * stride + W)).ToArray();
                view.RenderToBuffer(rows, stride);
                var unpadded = new byte[4 * W * H];
                for (int r = 0; r < H; ++r)
                {
                    Buffer.BlockCopy(rows, 4 * r * stride, unpadded, 4 * r * W, 4 * W);
                    if (r < H - 1)
                        Assert.IsTrue(rows.Skip(4 * (r * stride + W)).Take(4 * (stride - W)).All(b => b == 0xEE), "gap after row " + r);
                }
                AssertPicture(expected, unpadded);

                var memory = Marshal.AllocHGlobal(4 * W * H);
                try
                {
                    view.RenderToBuffer(memory, W, 4L * W * H);
                    var copy = new byte[4 * W * H];
                    Marshal.Copy(memory, copy, 0, copy.Length);
                    AssertPicture(expected, copy);
                    Assert.Throws<ArgumentException>(() => view.RenderToBuffer(memory, W, 4L * W * H - 1));
                }
                finally
                {
                    Marshal.FreeHGlobal(memory);
                }
            }
        }

        private static byte[] Padded(byte[] plane, int width, int height, int pad)
        {
            var padded = Enumerable.Repeat((byte)0x5A, (width + pad) * height).ToArray();
            for (int r = 0; r < height; ++r) Buffer.BlockCopy(plane, r * width, padded, r * (width + pad), width);
            return padded;
        }

        [Test]
        public void BgraFramesFromArraysAndStridedMemoryGiveOnePicture()
        {
            // BGRA: a small one-facet layout, so that the frame stays small.
            const string layout = "v1.0,1,1,0,0,1,1,0,0,1,1";
            const int fw = 64, fh = 48;
            var bgra = new byte[4 * fw * fh];
            for (int i = 0; i < bgra.Length; ++i) bgra[i] = (byte)(i * 13 + i / 256);
            byte[] first, second;
            using (var context = new Context(SampleFormat.Bgra, Mipmapping.NotMipmapped))
            {
                var stream = context.CreateVideoStream(layout, fw, fh, 1);
                var view = context.CreateView(ViewKind.Mercator);
                view.Resize(W, H);
                stream.UploadBgra(bgra);
                first = view.Render();

                var padded = Padded(bgra, 4 * fw, fh, 8);
                var pinned = GCHandle.Alloc(padded, GCHandleType.Pinned);
                try
                {
                    using (var buffer = stream.LendFrameBuffer())
                    {
                        Assert.Throws<InvalidOperationException>(() => buffer.Write(new byte[fw * fh], new byte[fw * fh / 4], new byte[fw * fh / 4]));
                        buffer.WriteBgra(pinned.AddrOfPinnedObject(), 4 * fw + 8);
                        buffer.Release(true);
                    }
                }
                finally
                {
                    pinned.Free();
                }
                second = view.Render();
            }
            AssertPicture(first, second);
        }

        [TestCase(ViewKind.Immersive)]
        [TestCase(ViewKind.Optimized270)]
        public void DewarperRendersWhatTheCFunctionsRender(ViewKind kind)
        {
            var frame = Camera.Frame(seed: 29);
            byte[] picture;
            bool mipmapped;
            using (var dewarper = new Dewarper(Camera.Layout, Camera.Width, Camera.Height, kind, W, H))
            {
                mipmapped = dewarper.Context.IsMipmapped;
                picture = dewarper.Render(frame.Y, frame.U, frame.V, pan: 0.5f, tilt: 6.1f, zoom: 0.2f);
                // Without a frame: the last one again, the pose kept.
                CollectionAssert.AreEqual(picture, dewarper.Render());
            }
            var mipmapping = mipmapped ? Mipmapping.Mipmapped : Mipmapping.NotMipmapped;
            var expected = RawC.Render(frame, kind, W, H, (uint)mipmapping, 0.5f, 6.1f, kind == ViewKind.Immersive ? 0.2f : (float?)null);
            AssertPicture(expected, picture);
        }

        [Test]
        public void HeadlessGLTurnsSeamlessCubeMapsOn()
        {
            using (var gl = new HeadlessGL())
            {
                Assert.IsFalse(GL.SeamlessCubeMapsOn, "GL's default");
                Assert.IsTrue(gl.EnableSeamlessCubeMaps());
                Assert.IsTrue(GL.SeamlessCubeMapsOn);
            }
            GL.MakeCurrent();
            Assert.IsFalse(GL.SeamlessCubeMapsOn, "the test context");
        }

        [Test]
        public void DewarperLeavesNothingBehindWhenItsLayoutIsRejected()
        {
            var error = Assert.Throws<PamrixException>(() => new Dewarper("v7.0,0", Camera.Width, Camera.Height));
            Assert.AreEqual(Result.UnsupportedVersion, error.Code);
            // Its context is gone: a new one gets handle 1.
            using (var context = new Context()) Assert.AreEqual(1, context.Id);
        }

        [Test]
        public void SampleWritesThePngOfTheDewarpedFrame()
        {
            var work = Path.Combine(Path.GetTempPath(), "pamrix-dotnet-sample-" + Process.GetCurrentProcess().Id);
            Directory.CreateDirectory(work);
            try
            {
                var frames = Path.Combine(work, "frames.yuv");
                var layout = Path.Combine(work, "layout.txt");
                var png = Path.Combine(work, "out.png");
                var frame0 = Camera.Frame(seed: 1);
                var frame1 = Camera.Frame(seed: 90);
                using (var file = File.Create(frames))
                    foreach (var plane in new[] { frame0.Y, frame0.U, frame0.V, frame1.Y, frame1.U, frame1.V })
                        file.Write(plane, 0, plane.Length);
                File.WriteAllText(layout, Camera.Layout + "\n");

                Assert.AreEqual(0, Pamrix.Samples.DewarpRawFrames.Main(new[]
                {
                    frames, Camera.Width.ToString(), Camera.Height.ToString(), layout, png, "1", "1.5", "6.0", "0.3"
                }));
                GL.MakeCurrent();
                Assert.AreEqual(1, Pamrix.Samples.DewarpRawFrames.Main(new[]
                {
                    frames, Camera.Width.ToString(), Camera.Height.ToString(), layout, png, "2"
                }), "a frame the file does not have");
                GL.MakeCurrent();

                var rgba = ReadPng(png, 640, 360);
                // The sample's Dewarper decides mipmapping by a timing this test cannot see: the PNG
                // must be the render of frame 1 with one of the two choices.
                // The sample's GL context has seamless cube maps.
                byte[] plain, mipmapped;
                GL.SeamlessCubeMaps(true);
                try
                {
                    plain = RawC.Render(frame1, ViewKind.Immersive, 640, 360, (uint)Mipmapping.NotMipmapped, 1.5f, 6.0f, 0.3f);
                    mipmapped = RawC.Render(frame1, ViewKind.Immersive, 640, 360, (uint)Mipmapping.Mipmapped, 1.5f, 6.0f, 0.3f);
                }
                finally
                {
                    GL.SeamlessCubeMaps(false);
                }
                var asRgba = new Func<byte[], byte[]>(bgra =>
                {
                    var converted = new byte[bgra.Length];
                    for (int i = 0; i < bgra.Length; i += 4)
                    {
                        converted[i] = bgra[i + 2];
                        converted[i + 1] = bgra[i + 1];
                        converted[i + 2] = bgra[i];
                        converted[i + 3] = bgra[i + 3];
                    }
                    return converted;
                });
                Assert.IsTrue(rgba.SequenceEqual(asRgba(plain)) || rgba.SequenceEqual(asRgba(mipmapped)),
                              "the PNG is not the dewarped frame 1");
            }
            finally
            {
                Directory.Delete(work, true);
            }
        }

        /// <summary>The RGBA pixels of a PNG with unfiltered rows, as the sample writes it.</summary>
        private static byte[] ReadPng(string path, int width, int height)
        {
            var bytes = File.ReadAllBytes(path);
            CollectionAssert.AreEqual(new byte[] { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, bytes.Take(8));
            var idat = new MemoryStream();
            for (int at = 8; at < bytes.Length;)
            {
                int length = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
                var type = System.Text.Encoding.ASCII.GetString(bytes, at + 4, 4);
                if (type == "IHDR")
                {
                    Assert.AreEqual(width, (bytes[at + 8] << 24) | (bytes[at + 9] << 16) | (bytes[at + 10] << 8) | bytes[at + 11]);
                    Assert.AreEqual(height, (bytes[at + 12] << 24) | (bytes[at + 13] << 16) | (bytes[at + 14] << 8) | bytes[at + 15]);
                }
                if (type == "IDAT") idat.Write(bytes, at + 8, length);
                at += 12 + length;
            }
            var zlib = idat.ToArray();
            var raw = new MemoryStream();
            using (var inflate = new DeflateStream(new MemoryStream(zlib, 2, zlib.Length - 6), CompressionMode.Decompress))
                inflate.CopyTo(raw);
            var rows = raw.ToArray();
            Assert.AreEqual(height * (1 + 4 * width), rows.Length);
            var pixels = new byte[4 * width * height];
            for (int r = 0; r < height; ++r)
            {
                Assert.AreEqual(0, rows[r * (1 + 4 * width)], "filter of row " + r);
                Buffer.BlockCopy(rows, r * (1 + 4 * width) + 1, pixels, 4 * r * width, 4 * width);
            }
            return pixels;
        }
    }
}
