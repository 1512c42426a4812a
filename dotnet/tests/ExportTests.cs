using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace Pamrix.Tests
{
    /// <summary>A context with the camera's stream, one uploaded frame and two resized views.</summary>
    public sealed class Scene : IDisposable
    {
        public const int ViewWidth = 160, ViewHeight = 120;
        public readonly Context Context;
        public readonly VideoStream Stream;
        public readonly View Immersive, Mercator;

        public Scene()
        {
            GL.MakeCurrent();
            Context = new Context(SampleFormat.I420, Mipmapping.NotMipmapped);
            Stream = Context.CreateVideoStream(Camera.Layout, Camera.Width, Camera.Height, 1);
            var frame = Camera.Frame(seed: 5);
            Stream.Upload(frame.Y, frame.U, frame.V);
            Immersive = Context.CreateView(ViewKind.Immersive);
            Immersive.Resize(ViewWidth, ViewHeight);
            Mercator = Context.CreateView(ViewKind.Mercator);
            Mercator.Resize(ViewWidth, ViewHeight);
        }

        public void Dispose()
        {
            GL.ClearErrors();
            Context.Dispose();
        }
    }

    [TestFixture]
    public class ExportTests
    {
        private Scene _scene;

        [SetUp]
        public void Open()
        {
            _scene = new Scene();
        }

        [TearDown]
        public void Close()
        {
            _scene.Dispose();
        }

        private static T Raw<T>(Func<uint> call, Func<T> value)
        {
            RawC.Ok(call(), "raw call");
            return value();
        }

        [Test]
        public void ContextSettingsRoundTripAndAgreeWithTheCFunctions()
        {
            var context = _scene.Context;
            Assert.IsFalse(context.IsMipmapped);
            using (var mipmapped = new Context(SampleFormat.I420, Mipmapping.Mipmapped)) Assert.IsTrue(mipmapped.IsMipmapped);
            foreach (var mode in new[] { true, false })
            {
                context.NonOrvanaCameraMode = mode;
                Assert.AreEqual(mode, context.NonOrvanaCameraMode);
            }
            Assert.AreEqual(((ulong)Camera.Width, (ulong)Camera.Height), context.MosaicSize);
            Assert.AreEqual("", context.LastErrorDetails);

            Assert.AreEqual((ColorMatrix.Bt601, false), context.ColorEncoding);
            foreach (ColorMatrix matrix in Enum.GetValues(typeof(ColorMatrix)))
                foreach (var full in new[] { true, false })
                {
                    context.SetColorEncoding(matrix, full);
                    Assert.AreEqual((matrix, full), context.ColorEncoding);
                }
        }

        [Test]
        public void StreamLayoutChangesKeepTheSizes()
        {
            var stream = _scene.Stream;
            stream.UpdateLayout(Camera.Layout, Camera.Height, Camera.Width);
            Assert.AreEqual((Camera.Height, Camera.Width), (stream.Width, stream.Height));
            stream.UpdateLayoutDestination(Camera.Layout, 6, true, 0.7f, 0.3f, Camera.Width, Camera.Height);
            Assert.AreEqual((Camera.Width, Camera.Height), (stream.Width, stream.Height));
            // The frame buffer follows the stream's size.
            var frame = Camera.Frame();
            stream.Upload(frame.Y, frame.U, frame.V);
        }

        [Test]
        public void ViewSettingsRoundTripAndAgreeWithTheCFunctions()
        {
            var view = _scene.Immersive;
            var id = view.Id;
            // Without limits the angle is taken as given.
            view.PtzLimits = new PtzLimitOptions { LimitMode = 0 };
            view.SetAngle(1.25f, 0.1f);
            float pan = 0, tilt = 0;
            Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_view_angle(id, out pan, out tilt), () => (pan, tilt)), view.Angle);
            Assert.AreEqual(1.25f, view.Angle.Pan, 1e-5);

            _scene.Context.NonOrvanaCameraMode = true;
            view.AddShift(0.25f, -0.5f);
            view.AddShift(0.25f, 0.0f);
            Assert.AreEqual((0.5f, -0.5f), view.Shift);
            _scene.Context.NonOrvanaCameraMode = false;

            view.SetStoredZoom(0.75f);
            Assert.AreEqual(0.75f, view.StoredZoom);
            var minimum = view.MinimumStoredZoom;
            Assert.That(minimum, Is.InRange(0f, 0.75f));
            view.SetZoom(0.5f);
            Assert.AreEqual(0.5f, view.Zoom, 1e-5);
            float stored = 0, relative = 0;
            Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_zoom_2(id, out stored), () => stored), view.StoredZoom);
            Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_zoom(id, out relative), () => relative), view.Zoom);

            var options = new PtzLimitOptions { LimitMode = 2, RaiseZoomOnAngleChange = true, LowerZoomOnAngleChange = false, LimitAnglesOnZoomChange = false };
            view.PtzLimits = options;
            Assert.AreEqual(options, view.PtzLimits);
            options = new PtzLimitOptions { LimitMode = 0, RaiseZoomOnAngleChange = false, LowerZoomOnAngleChange = true, LimitAnglesOnZoomChange = true };
            view.PtzLimits = options;
            Assert.AreEqual(options, view.PtzLimits);

            view.SetLetterboxingColor(1, 2, 3);
            Assert.AreEqual(((byte)1, (byte)2, (byte)3), view.LetterboxingColor);
            Assert.AreEqual((Scene.ViewWidth, Scene.ViewHeight), view.Size);
        }

        [Test]
        public void ConversionsAgreeWithTheCFunctionsAndInvertEachOther()
        {
            foreach (var view in new[] { _scene.Immersive, _scene.Mercator })
            {
                var id = view.Id;
                int cx = Scene.ViewWidth / 2, cy = Scene.ViewHeight / 2;
                var direction = view.ViewToSpherical(cx, cy);
                float pan = 0, tilt = 0;
                Assert.AreEqual(Raw(() => Native.zelvo_pamrix_view_to_spherical(id, cx, cy, out pan, out tilt), () => (pan, tilt)), direction);
                var back = view.SphericalToView(direction.Pan, direction.Tilt);
                Assert.That(Math.Abs(back.X - cx) <= 1 && Math.Abs(back.Y - cy) <= 1, "view -> direction -> view: " + back);

                var mosaic = view.ViewToMosaic(cx, cy);
                int mx = 0, my = 0;
                Assert.AreEqual(Raw(() => Native.zelvo_pamrix_gl_view_to_mosaic_pos(id, cx, cy, out mx, out my), () => (mx, my)), mosaic);
                Assert.That(mosaic.X, Is.InRange(0, Camera.Width));
                Assert.That(mosaic.Y, Is.InRange(0, Camera.Height));
                var again = view.MosaicToView(mosaic.X, mosaic.Y);
                Assert.That(Math.Abs(again.X - cx) <= 2 && Math.Abs(again.Y - cy) <= 2, "view -> mosaic -> view: " + again);
                var fromMosaic = view.MosaicToSpherical(mosaic.X, mosaic.Y);
                var toMosaic = view.SphericalToMosaic(fromMosaic.Pan, fromMosaic.Tilt);
                Assert.That(Math.Abs(toMosaic.X - mosaic.X) <= 1 && Math.Abs(toMosaic.Y - mosaic.Y) <= 1, "mosaic -> direction -> mosaic: " + toMosaic);

                Assert.AreEqual(_scene.Context.MosaicSize, view.MosaicSize);
                var angular = view.AngularSize;
                float aw = 0, ah = 0;
                Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_view_angular_size(id, out aw, out ah), () => (aw, ah)), angular);
                Assert.That(angular.Width > 0 && angular.Height > 0, "angular size " + angular);
                // Outside the view: no mosaic position.
                Assert.AreEqual((-1, -1), view.ViewToMosaic(-3, cy));
            }
        }

        [Test]
        public void CorrectionsAndDataBoundsAgreeWithTheCFunctions()
        {
            var context = _scene.Context;
            var id = context.Id;
            Assert.IsFalse(context.CorridorMode);
            context.EnableCorridorModeCorrection(true);
            context.OverrideCorridorMode(true);
            Assert.IsTrue(context.CorridorMode);
            context.OverrideCorridorMode(false);
            Assert.IsFalse(context.CorridorMode);
            context.EnableCameraTiltCorrection(true);
            context.OverrideCameraTiltAngle(0.125f);
            Assert.AreEqual(0.125f, context.CameraTiltAngle);
            context.EnableCameraTiltCorrection(false);
            Assert.AreEqual(0f, context.CameraTiltAngle);

            var bounds = context.DataBounds;
            Assert.That(bounds.AngularWidth > 0 && bounds.AngularHeight > 0, "data bounds " + bounds);
            float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
            Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_data_bounds(id, out a, out b, out c, out d), () => (a, b, c, d)), bounds);
            var ranges = context.DataBoundsRanges;
            Assert.AreEqual(Raw(() => Native.zelvo_pamrix_get_data_bounds_2(id, out a, out b, out c, out d, out e, out f), () => (a, b, c, d, e, f)),
                            ranges);
            Assert.AreEqual(bounds.AngularWidth, ranges.PanEnd - ranges.PanStart, 1e-5);
        }

        private static byte[] Pixel(byte[] picture, int x, int y)
        {
            return picture.Skip(4 * (y * Scene.ViewWidth + x)).Take(4).ToArray();
        }

        [Test]
        public void OverlayBitmapsFromArraysAndStridedMemoryCoverThePicture()
        {
            var view = _scene.Mercator;
            var plain = view.Render();
            var bitmap = new byte[4 * 8 * 6];
            for (int i = 0; i < bitmap.Length; i += 4)
            {
                bitmap[i] = 10;
                bitmap[i + 1] = 20;
                bitmap[i + 2] = 250;
                bitmap[i + 3] = 255;
            }
            view.AddBitmapToOverlay(30, 40, 8, 6, bitmap);
            var covered = view.Render();
            CollectionAssert.AreEqual(new byte[] { 10, 20, 250 }, Pixel(covered, 33, 42).Take(3));
            CollectionAssert.AreEqual(Pixel(plain, 60, 60), Pixel(covered, 60, 60));

            // The same bitmap from memory with padded rows, at another place; alpha 0 erases the first.
            var clear = new byte[bitmap.Length];
            view.AddBitmapToOverlay(30, 40, 8, 6, clear);
            var padded = new byte[6 * 40];
            for (int row = 0; row < 6; ++row) Buffer.BlockCopy(bitmap, row * 32, padded, row * 40, 32);
            var pinned = System.Runtime.InteropServices.GCHandle.Alloc(padded, System.Runtime.InteropServices.GCHandleType.Pinned);
            try
            {
                view.AddBitmapToOverlay(100, 10, 8, 6, pinned.AddrOfPinnedObject(), 40);
            }
            finally
            {
                pinned.Free();
            }
            var moved = view.Render();
            CollectionAssert.AreEqual(Pixel(plain, 33, 42), Pixel(moved, 33, 42));
            for (int y = 10; y < 16; ++y)
                for (int x = 100; x < 108; ++x)
                    CollectionAssert.AreEqual(new byte[] { 10, 20, 250 }, Pixel(moved, x, y).Take(3), "pixel " + x + ", " + y);
        }

        [Test]
        public void MotionGridIsDrawnWhileDisplayedAndTranslatesIntoBlocks()
        {
            var view = _scene.Mercator;
            var plain = view.Render();
            var cells = new byte[4 * 3];
            cells[4 + 1] = 7; // row 1, column 1
            view.ApplyMotionGrid(cells, 4, 3, true);
            var shown = view.Render();
            Assert.IsFalse(plain.SequenceEqual(shown), "the flagged cell is not drawn");
            view.DisplayMotionGrid(false);
            CollectionAssert.AreEqual(plain, view.Render());
            view.DisplayMotionGrid(true);
            CollectionAssert.AreEqual(shown, view.Render());

            var blocks = Enumerable.Repeat((byte)9, 4096).ToArray();
            var written = view.LoadCameraMotionBlockArray(blocks, 64, 64);
            int perRow = (Camera.Width + 63) / 64, rows = (Camera.Height + 63) / 64;
            Assert.AreEqual(perRow * rows, written);
            Assert.That(blocks.Take(written).All(b => b == 0 || b == 1), "block values");
            Assert.That(blocks.Take(written).Count(b => b == 1), Is.InRange(1, written - 1));
            Assert.AreEqual(9, blocks[written], "a byte past the blocks was written");
        }

        [TestCase(ViewKind.Mercator)]
        [TestCase(ViewKind.Immersive)]
        public void RenderDirectDrawsWhatRenderReadsBack(ViewKind kind)
        {
            var view = kind == ViewKind.Mercator ? _scene.Mercator : _scene.Immersive;
            var expected = view.Render();
            byte[] drawn;
            using (var target = new GL.Framebuffer(Scene.ViewWidth, Scene.ViewHeight))
            {
                view.RenderDirect();
                drawn = target.ReadTopRowFirst();
            }
            // The read-back draws through the view's own framebuffer with the rows in the opposite order;
            // on Mesa's llvmpipe the interpolated texels of the two paths differ by up to two steps.
            Assert.AreEqual(expected.Length, drawn.Length);
            var worst = Enumerable.Range(0, expected.Length).Max(i => Math.Abs(expected[i] - drawn[i]));
            Assert.LessOrEqual(worst, 2, "largest difference of a channel");
            Assert.Greater(expected.Distinct().Count(), 16, "the picture has too few values to tell views apart");
        }

        /// <summary>One SEI user-data NAL unit with the camera's records, coded as a camera sends it.</summary>
        public static byte[] SeiPacket(byte[] record1491, byte[] record1490, bool cameraUuid = true, bool h265 = false)
        {
            var records = new List<byte>();
            Action<uint> be32 = value => records.AddRange(new[] { (byte)(value >> 24), (byte)(value >> 16), (byte)(value >> 8), (byte)value });
            be32(1491);
            be32((uint)record1491.Length);
            records.AddRange(record1491);
            be32(1490);
            be32((uint)record1490.Length + 2);
            records.AddRange(new byte[] { 0xAB, 0xCD });
            records.AddRange(record1490);
            var coded = new List<byte>();
            for (int i = 0; i < records.Count; ++i)
            {
                if (records[i] != 0)
                {
                    coded.Add(records[i]);
                    continue;
                }
                int run = 1;
                while (i + run < records.Count && records[i + run] == 0 && run < 255) ++run;
                coded.Add(0);
                coded.Add((byte)run);
                i += run - 1;
            }
            var payload = new List<byte> { 0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4, 0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE };
            if (!cameraUuid) payload[0] = 0x16;
            payload.AddRange(System.Text.Encoding.ASCII.GetBytes("ZLVO"));
            uint length = (uint)coded.Count + 512;
            payload.AddRange(new[] { (byte)(length >> 24), (byte)(length >> 16), (byte)(length >> 8), (byte)length });
            payload.AddRange(coded);
            // H.264: nal_unit_type 6; H.265: a prefix SEI (type 39) of layer 0, temporal id plus 1 of 1.
            var unit = h265 ? new List<byte> { 0x4E, 0x01, 0x05 } : new List<byte> { 0x06, 0x05 };
            int size = payload.Count;
            for (; size >= 255; size -= 255) unit.Add(0xFF);
            unit.Add((byte)size);
            unit.AddRange(payload);
            // Emulation prevention: 0x03 after two zero bytes that a byte up to 3 follows.
            var escaped = new List<byte>();
            int zeros = 0;
            foreach (var b in unit)
            {
                if (zeros >= 2 && b <= 3)
                {
                    escaped.Add(3);
                    zeros = 0;
                }
                escaped.Add(b);
                zeros = b == 0 ? zeros + 1 : 0;
            }
            return escaped.ToArray();
        }

        [TestCase(false)]
        [TestCase(true)]
        public void MetadataRecordsAreExtractedAsByteStrings(bool h265)
        {
            Func<byte[], CameraMetadata> extract = h265 ? (Func<byte[], CameraMetadata>)Pamrix.Library.ExtractMetadataFromH265
                                                        : Pamrix.Library.ExtractMetadataFromH264;
            var first = new byte[] { (byte)'p', 0, 0, 0, (byte)'q', 0xC3, 0xA9 };
            var second = System.Text.Encoding.UTF8.GetBytes("{\"pose\": [1, 2]}");
            var metadata = extract(SeiPacket(first, second, h265: h265));
            CollectionAssert.AreEqual(first, metadata.Record1491);
            CollectionAssert.AreEqual(second, metadata.Record1490);
            var other = extract(SeiPacket(first, second, cameraUuid: false, h265: h265));
            Assert.IsEmpty(other.Record1491);
            Assert.IsEmpty(other.Record1490);
            // Each codec refuses the other's unit.
            var wrong = Assert.Throws<PamrixException>(() => extract(SeiPacket(first, second, h265: !h265)));
            Assert.AreEqual(Result.InvalidArgument, wrong.Code);
        }

        [Test]
        public void ThePoseOfOneCallIsThatOfZoomThenAngleOnAFreshView()
        {
            var fresh = _scene.Context.CreateView(ViewKind.Immersive);
            fresh.Resize(Scene.ViewWidth, Scene.ViewHeight);
            fresh.SetZoom(0.3f);
            fresh.SetAngle(2.0f, 5.9f);
            // The view turned elsewhere first: the pose does not depend on it.
            var view = _scene.Immersive;
            view.SetZoom(0.9f);
            view.SetAngle(4.0f, 0.2f);
            view.SetPose(2.0f, 5.9f, 0.3f);
            Assert.AreEqual(fresh.Angle, view.Angle);
            Assert.AreEqual(fresh.Zoom, view.Zoom);
            CollectionAssert.AreEqual(fresh.Render(), view.Render());
            _scene.Mercator.SetPose(1.0f, 0f, 0.5f);
            Assert.AreEqual(1.0f, _scene.Mercator.Angle.Pan, 1e-5);
        }

        [Test]
        public void TheLoadedLibraryHasTheHeadersVersion()
        {
            var text = System.IO.File.ReadAllText(Paths.Header);
            Func<string, int> macro = name => int.Parse(System.Text.RegularExpressions.Regex.Match(
                text, @"#define ZELVO_PAMRIX_VERSION_" + name + @" (\d+)").Groups[1].Value);
            Assert.AreEqual(new Version(macro("MAJOR"), macro("MINOR"), macro("PATCH")), Pamrix.Library.Version);
            var assembly = typeof(Context).Assembly.GetName().Version;
            Assert.AreEqual(Pamrix.Library.Version, new Version(assembly.Major, assembly.Minor, assembly.Build));
        }

        [Test]
        public void TheLogDeliversTheMessagesOfTheLevelAndTheMoreSevereOnes()
        {
            var messages = new List<(LogLevel Level, string Text)>();
            PamrixException fromInside = null;
            try
            {
                Pamrix.Library.SetLogCallback((level, text) =>
                {
                    lock (messages) messages.Add((level, text));
                    if (fromInside == null)
                        try
                        {
                            Pamrix.Library.SetLogCallback(null);
                        }
                        catch (PamrixException error)
                        {
                            fromInside = error;
                        }
                }, LogLevel.Info);
                var view = _scene.Context.CreateView(ViewKind.Mercator);
                Assert.Throws<PamrixException>(() => _scene.Context.CreateVideoStream("v1.0,x", 64, 64));
                view.Dispose();
                Pamrix.Library.SetLogCallback((level, text) => { lock (messages) messages.Add((level, "at error level: " + text)); }, LogLevel.Error);
                Assert.Throws<PamrixException>(() => _scene.Context.CreateVideoStream("v1.0,x", 64, 64));
            }
            finally
            {
                Pamrix.Library.SetLogCallback(null);
            }
            Assert.IsNotNull(fromInside, "installing from inside the callback");
            Assert.AreEqual(Result.Failure, fromInside.Code);
            CollectionAssert.Contains(messages, (LogLevel.Warning, "call failed with INVALID_ARGUMENT: invalid stoi argument"));
            Assert.That(messages.Any(m => m.Level == LogLevel.Info), "no INFO message of the view");
            Assert.That(messages.All(m => m.Level <= LogLevel.Info), "a message above the installed level");
            Assert.That(messages.All(m => !m.Text.StartsWith("at error level")), "a warning at the error level");
            var count = messages.Count;
            Assert.Throws<PamrixException>(() => _scene.Context.CreateVideoStream("v1.0,x", 64, 64));
            Assert.AreEqual(count, messages.Count, "a message after the callback was removed");
        }

        [TestCase(0f, 0f, 0f, 0f)]
        [TestCase(1f, 0.2f, 0.5f, 6.0f)]
        [TestCase(4f, 5.5f, 3f, 0.3f)]
        public void MapSphericalCoordinatesAgreesWithTheCFunction(float pan, float tilt, float rotationPan, float rotationTilt)
        {
            float outPan = 0, outTilt = 0;
            var expected = Raw(() => Native.zelvo_pamrix_map_spherical_coordinates(pan, tilt, rotationPan, rotationTilt, out outPan, out outTilt),
                               () => (outPan, outTilt));
            Assert.AreEqual(expected, Pamrix.Library.MapSphericalCoordinates(pan, tilt, rotationPan, rotationTilt));
            Assert.That(expected.Item1, Is.InRange(0f, 2 * (float)Math.PI));
        }

        // ---- one failure of every export ----

        /// <summary>A failure case: what is called and the library's result, or the binding's exception.</summary>
        public sealed class Failure
        {
            public string Export;
            public Action<Scene> Call;
            public Result? Code;
            public string DetailsContain;
            public Type Exception;

            public override string ToString()
            {
                return Export;
            }
        }

        private static Failure InLibrary(string export, Result code, string details, Action<Scene> call)
        {
            return new Failure { Export = "zelvo_pamrix_" + export, Call = call, Code = code, DetailsContain = details };
        }

        private static Failure Binding<T>(string export, Action<Scene> call) where T : Exception
        {
            return new Failure { Export = "zelvo_pamrix_" + export, Call = call, Exception = typeof(T) };
        }

        /// <summary>Calls that fail in the library (the result and the text reach the exception) and calls
        /// the binding refuses before the library is reached, one or more per export.</summary>
        public static IEnumerable<Failure> Failures()
        {
            Action<Scene> pending = s => GL.LeaveErrorPending();
            Func<Scene, View> disposedView = s =>
            {
                var view = s.Context.CreateView(ViewKind.Mercator);
                view.Dispose();
                return view;
            };
            Func<Scene, Context> disposedContext = s =>
            {
                var context = new Context();
                context.Dispose();
                return context;
            };
            return new[]
            {
                InLibrary("gl_create_context", Result.Failure, "Errors prior to ContextImpl construction", s => { pending(s); new Context(); }),
                InLibrary("gl_delete_context", Result.UnknownHandle, null, s => CheckRaw(Native.zelvo_pamrix_gl_delete_context(999), "zelvo_pamrix_gl_delete_context")),
                InLibrary("get_last_error_details", Result.InvalidArgument, null, s =>
                {
                    uint length;
                    CheckRaw(Native.zelvo_pamrix_get_last_error_details(s.Context.Id, null, 4, out length), "zelvo_pamrix_get_last_error_details");
                }),
                Binding<ObjectDisposedException>("get_stream_optimized_type", s => { var _ = disposedContext(s).IsMipmapped; }),
                Binding<ObjectDisposedException>("set_non_orvana_cam_mode_setting", s => disposedContext(s).NonOrvanaCameraMode = true),
                Binding<ObjectDisposedException>("get_non_orvana_cam_mode_setting", s => { var _ = disposedContext(s).NonOrvanaCameraMode; }),
                Binding<ObjectDisposedException>("get_mosaic_dim", s => { var _ = disposedContext(s).MosaicSize; }),
                InLibrary("set_color_encoding", Result.InvalidArgument, "matrix must be one of",
                        s => s.Context.Check(Native.zelvo_pamrix_set_color_encoding(s.Context.Id, 4u, false), "zelvo_pamrix_set_color_encoding")),
                Binding<ArgumentOutOfRangeException>("set_color_encoding", s => s.Context.SetColorEncoding((ColorMatrix)4, false)),
                Binding<ObjectDisposedException>("get_color_encoding", s => { var _ = disposedContext(s).ColorEncoding; }),
                InLibrary("gl_create_video_stream", Result.UnsupportedVersion, "Invalid Version", s => s.Context.CreateVideoStream("v9.0,0", 64, 64)),
                InLibrary("gl_create_video_stream", Result.InvalidArgument, "invalid stoi argument", s => s.Context.CreateVideoStream("v1.0,x", 64, 64)),
                Binding<ArgumentOutOfRangeException>("gl_create_video_stream", s => s.Context.CreateVideoStream(Camera.Layout, 0, 64)),
                Binding<ArgumentNullException>("gl_create_video_stream", s => s.Context.CreateVideoStream(null, 64, 64)),
                InLibrary("gl_delete_video_stream", Result.UnknownHandle, null, s => CheckRaw(Native.zelvo_pamrix_gl_delete_video_stream(999), "zelvo_pamrix_gl_delete_video_stream")),
                InLibrary("gl_update_stream_layout", Result.InvalidArgument, "invalid stof argument", s => s.Stream.UpdateLayout("v1.0,1,1,0,0,1,zz,0,0,1,1", 64, 64)),
                InLibrary("gl_update_layout_dest", Result.InvalidArgument, "Facettype not found in layoutstring",
                        s => s.Stream.UpdateLayoutDestination(Camera.Layout, 42, false, 0f, 1f, Camera.Width, Camera.Height)),
                Binding<ArgumentOutOfRangeException>("gl_update_layout_dest",
                        s => s.Stream.UpdateLayoutDestination(Camera.Layout, 6, false, float.NaN, 1f, Camera.Width, Camera.Height)),
                InLibrary("gl_get_frame_buffer", Result.InvalidArgument, "Attempt to get too many buffers", s =>
                {
                    s.Stream.LendFrameBuffer();
                    s.Stream.LendFrameBuffer();
                }),
                Binding<ObjectDisposedException>("gl_release_frame_buffer", s =>
                {
                    var buffer = s.Stream.LendFrameBuffer();
                    buffer.Release(false);
                    buffer.Release(true);
                }),
                Binding<ArgumentException>("gl_release_frame_buffer", s =>
                {
                    using (var buffer = s.Stream.LendFrameBuffer()) buffer.Write(new byte[10], new byte[10], new byte[10]);
                }),
                InLibrary("gl_create_view_generator", Result.Failure, "Errors prior to ViewGeneratorBase construction",
                        s => { pending(s); s.Context.CreateView(ViewKind.Immersive); }),
                Binding<ArgumentOutOfRangeException>("gl_create_view_generator", s => s.Context.CreateView((ViewKind)3)),
                InLibrary("gl_delete_view_generator", Result.UnknownHandle, null,
                        s => CheckRaw(Native.zelvo_pamrix_gl_delete_view_generator(999), "zelvo_pamrix_gl_delete_view_generator")),
                InLibrary("gl_render_direct", Result.Failure, "Errors prior to call to ViewGeneratorBase::render", s => { pending(s); s.Mercator.RenderDirect(); }),
                InLibrary("gl_render_to_buffer", Result.Failure, "Errors prior to call to ViewGeneratorBase::render", s => { pending(s); s.Mercator.Render(); }),
                Binding<ArgumentOutOfRangeException>("gl_render_to_buffer", s => s.Mercator.RenderToBuffer(new byte[1 << 20], Scene.ViewWidth - 1)),
                Binding<ArgumentException>("gl_render_to_buffer", s => s.Mercator.RenderToBuffer(new byte[4 * Scene.ViewWidth * Scene.ViewHeight - 1], Scene.ViewWidth)),
                Binding<ArgumentOutOfRangeException>("set_view_angle", s => s.Immersive.SetAngle(float.NaN, 0f)),
                Binding<ObjectDisposedException>("get_view_angle", s => { var _ = disposedView(s).Angle; }),
                Binding<ArgumentOutOfRangeException>("set_view_shift", s => s.Immersive.AddShift(0f, float.PositiveInfinity)),
                Binding<ObjectDisposedException>("get_view_shift", s => { var _ = disposedView(s).Shift; }),
                InLibrary("set_zoom", Result.Failure, "illegal zoom value", s => s.Immersive.SetZoom(2f)),
                InLibrary("set_zoom_2", Result.Failure, "illegal zoom value", s => s.Immersive.SetStoredZoom(-0.5f)),
                Binding<ObjectDisposedException>("get_minimum_zoom_2", s => { var _ = disposedView(s).MinimumStoredZoom; }),
                Binding<ObjectDisposedException>("get_zoom", s => { var _ = disposedView(s).Zoom; }),
                Binding<ObjectDisposedException>("get_zoom_2", s => { var _ = disposedView(s).StoredZoom; }),
                InLibrary("gl_resize_view", Result.GLUnsupported, "exceeds the OpenGL limit", s => s.Mercator.Resize(1 << 30, 4)),
                Binding<ArgumentOutOfRangeException>("gl_resize_view", s => s.Mercator.Resize(0, 4)),
                Binding<ObjectDisposedException>("get_view_size", s => { var _ = disposedView(s).Size; }),
                Binding<ObjectDisposedException>("set_ptz_limit_options", s => disposedView(s).PtzLimits = new PtzLimitOptions()),
                Binding<ObjectDisposedException>("get_ptz_limit_options", s => { var _ = disposedView(s).PtzLimits; }),
                Binding<ObjectDisposedException>("set_letterboxing_color", s => disposedView(s).SetLetterboxingColor(0, 0, 0)),
                Binding<ObjectDisposedException>("get_letterboxing_color", s => { var _ = disposedView(s).LetterboxingColor; }),
                Binding<ObjectDisposedException>("get_data_bounds", s => { var _ = disposedContext(s).DataBounds; }),
                Binding<ObjectDisposedException>("get_data_bounds_2", s => { var _ = disposedContext(s).DataBoundsRanges; }),
                Binding<ObjectDisposedException>("enable_corridor_mode_correction", s => disposedContext(s).EnableCorridorModeCorrection(true)),
                Binding<ObjectDisposedException>("get_corridor_mode", s => { var _ = disposedContext(s).CorridorMode; }),
                Binding<ObjectDisposedException>("override_corridor_mode", s => disposedContext(s).OverrideCorridorMode(true)),
                Binding<ObjectDisposedException>("enable_camera_tilt_correction", s => disposedContext(s).EnableCameraTiltCorrection(true)),
                Binding<ObjectDisposedException>("get_camera_tilt_angle", s => { var _ = disposedContext(s).CameraTiltAngle; }),
                Binding<ArgumentOutOfRangeException>("override_camera_tilt_angle", s => s.Context.OverrideCameraTiltAngle(float.NegativeInfinity)),
                Binding<ObjectDisposedException>("gl_view_to_mosaic_pos", s => disposedView(s).ViewToMosaic(0, 0)),
                InLibrary("gl_mosaic_pos_to_view", Result.OutOfRange, null, s => s.Mercator.MosaicToView(-5, -5)),
                Binding<ArgumentOutOfRangeException>("gl_spherical_to_mosaic_pos", s => s.Mercator.SphericalToMosaic(0f, float.NaN)),
                InLibrary("gl_mosaic_pos_to_spherical", Result.OutOfRange, null, s => s.Mercator.MosaicToSpherical(-5, -5)),
                Binding<ObjectDisposedException>("gl_get_mosaic_dimension", s => { var _ = disposedView(s).MosaicSize; }),
                Binding<ObjectDisposedException>("get_view_angular_size", s => { var _ = disposedView(s).AngularSize; }),
                InLibrary("spherical_to_view", Result.InvalidArgument, "given spherical coordinates", s =>
                {
                    var centre = s.Immersive.Angle;
                    s.Immersive.SphericalToView(centre.Pan + (float)Math.PI, centre.Tilt);
                }),
                InLibrary("view_to_spherical", Result.InvalidArgument, "is outside of current view", s => s.Mercator.ViewToSpherical(Scene.ViewWidth, 0)),
                InLibrary("gl_add_bitmap_to_overlay", Result.OutOfRange, "image width and height must be non-zero", s => s.Mercator.AddBitmapToOverlay(0, 0, 0, 4, new byte[0])),
                InLibrary("gl_add_bitmap_to_overlay", Result.OutOfRange, "extend beyond view", s => s.Mercator.AddBitmapToOverlay(Scene.ViewWidth - 1, 0, 2, 1, new byte[8])),
                Binding<ArgumentException>("gl_add_bitmap_to_overlay", s => s.Mercator.AddBitmapToOverlay(0, 0, 2, 2, new byte[15])),
                InLibrary("gl_apply_motion_grid", Result.InvalidArgument, "motion grid too large", s => s.Mercator.ApplyMotionGrid(new byte[300 * 300], 300, 300, true)),
                Binding<ArgumentException>("gl_apply_motion_grid", s => s.Mercator.ApplyMotionGrid(new byte[5], 2, 2, true)),
                Binding<ObjectDisposedException>("gl_display_motion_grid", s => disposedView(s).DisplayMotionGrid(true)),
                InLibrary("gl_load_camera_motion_block_array", Result.InvalidArgument, "block width and height must be non-zero",
                        s => s.Mercator.LoadCameraMotionBlockArray(new byte[16], 0, 8)),
                InLibrary("gl_load_camera_motion_block_array", Result.Failure, "motion grid not supported for current view",
                        s => s.Immersive.LoadCameraMotionBlockArray(new byte[16], 8, 8)),
                Binding<ArgumentOutOfRangeException>("map_spherical_coordinates", s => Pamrix.Library.MapSphericalCoordinates(0f, 0f, float.NaN, 0f)),
                InLibrary("extract_metadata_from_H264", Result.InvalidArgument, null, s => Pamrix.Library.ExtractMetadataFromH264(new byte[] { 0x06, 0x01, 0x00 })),
                Binding<ArgumentNullException>("extract_metadata_from_H264", s => Pamrix.Library.ExtractMetadataFromH264(null)),
                InLibrary("extract_metadata_from_H265", Result.InvalidArgument, null, s => Pamrix.Library.ExtractMetadataFromH265(new byte[] { 0x4E, 0x00, 0x05, 0x00 })),
                InLibrary("set_view_pose", Result.OutOfRange, "zoom must lie in [0, 1]", s => s.Immersive.SetPose(0f, 0f, 1.5f)),
                Binding<ArgumentOutOfRangeException>("set_view_pose", s => s.Immersive.SetPose(0f, float.NaN, 0f)),
                InLibrary("get_version", Result.InvalidArgument, null, s => CheckRaw(GetVersionPointers(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero), "zelvo_pamrix_get_version")),
                InLibrary("set_log_callback", Result.InvalidArgument, null,
                        s => CheckRaw(Native.zelvo_pamrix_set_log_callback(null, IntPtr.Zero, 4), "zelvo_pamrix_set_log_callback")),
                Binding<ArgumentOutOfRangeException>("set_log_callback", s => Pamrix.Library.SetLogCallback((l, t) => { }, (LogLevel)4)),
            };
        }

        // get_version with addresses, so that a NULL output can be passed.
        [System.Runtime.InteropServices.DllImport(Native.LibraryName, EntryPoint = "zelvo_pamrix_get_version",
                                                  CallingConvention = System.Runtime.InteropServices.CallingConvention.Cdecl)]
        private static extern uint GetVersionPointers(IntPtr major, IntPtr minor, IntPtr patch);

        private static void CheckRaw(uint result, string function)
        {
            if (result != 0) throw new PamrixException(function, (Result)result, "");
        }

        [TestCaseSource(nameof(Failures))]
        public void FailuresReachTheCallerAsExceptions(Failure failure)
        {
            var thrown = Assert.Catch(() => failure.Call(_scene));
            if (failure.Exception != null)
            {
                Assert.IsInstanceOf(failure.Exception, thrown, thrown.ToString());
                return;
            }
            Assert.IsInstanceOf<PamrixException>(thrown, thrown.ToString());
            var error = (PamrixException)thrown;
            Assert.AreEqual(failure.Code, error.Code, error.Message);
            Assert.AreEqual(failure.Export, error.Function);
            Assert.AreEqual(PamrixException.NameOf(error.Code), error.CodeName);
            if (failure.DetailsContain != null) StringAssert.Contains(failure.DetailsContain, error.Details);
            StringAssert.StartsWith(failure.Export + ": " + error.CodeName + " (" + (uint)error.Code + ")", error.Message);
            // The text was handed over: the context keeps no text behind.
            Assert.AreEqual("", _scene.Context.LastErrorDetails);
        }

        [Test]
        public void EveryExportHasAFailureCase()
        {
            CollectionAssert.AreEquivalent(Header.Prototypes.Keys, Failures().Select(f => f.Export).Distinct());
        }

        [Test]
        public void ACreationFailureKeepsItsTextForTheProcess()
        {
            GL.LeaveErrorPending();
            var error = Assert.Throws<PamrixException>(() => new Context());
            Assert.AreEqual(error.Details, Context.CreationErrorDetails);
            Assert.AreEqual(error.Details, Context.CreationErrorDetails, "reading the creation text keeps it");
            using (new Context()) { }
            Assert.IsNull(Context.CreationErrorDetails);
        }
    }
}
