using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using NUnit.Framework;

namespace Pamrix.Tests
{
    [TestFixture]
    public class MarshallingTests
    {
        // The same entry points with the bools as plain bytes, to hand over and read back any byte value.
        private const CallingConvention Cdecl = CallingConvention.Cdecl;
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)] private static extern uint zelvo_pamrix_set_non_orvana_cam_mode_setting(int context, byte value);
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)] private static extern uint zelvo_pamrix_get_non_orvana_cam_mode_setting(int context, out byte value);
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)] private static extern uint zelvo_pamrix_override_corridor_mode(int context, byte value);
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)] private static extern uint zelvo_pamrix_get_corridor_mode(int context, out byte value);
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)]
        private static extern uint zelvo_pamrix_set_ptz_limit_options(int view, uint mode, byte raise, byte lower, byte limit);
        [DllImport(Native.LibraryName, CallingConvention = Cdecl)]
        private static extern uint zelvo_pamrix_get_ptz_limit_options(int view, out uint mode, out byte raise, out byte lower, out byte limit);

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

        /// <summary>A bool setting: set as a byte, read as a byte, and the binding's set and get.</summary>
        public sealed class BoolSetting
        {
            public string Name;
            public Func<Scene, byte, uint> SetByte;
            public Func<Scene, byte> GetByte;
            public Action<Scene, bool> Set;
            public Func<Scene, bool> Get;

            public override string ToString()
            {
                return Name;
            }
        }

        public static IEnumerable<BoolSetting> BoolSettings()
        {
            yield return new BoolSetting
            {
                Name = "non-Orvana camera mode",
                SetByte = (s, b) => zelvo_pamrix_set_non_orvana_cam_mode_setting(s.Context.Id, b),
                GetByte = s => { byte b; RawC.Ok(zelvo_pamrix_get_non_orvana_cam_mode_setting(s.Context.Id, out b), "get"); return b; },
                Set = (s, v) => s.Context.NonOrvanaCameraMode = v,
                Get = s => s.Context.NonOrvanaCameraMode,
            };
            yield return new BoolSetting
            {
                Name = "corridor mode",
                SetByte = (s, b) => { s.Context.EnableCorridorModeCorrection(true); return zelvo_pamrix_override_corridor_mode(s.Context.Id, b); },
                GetByte = s => { byte b; RawC.Ok(zelvo_pamrix_get_corridor_mode(s.Context.Id, out b), "get"); return b; },
                Set = (s, v) => { s.Context.EnableCorridorModeCorrection(true); s.Context.OverrideCorridorMode(v); },
                Get = s => s.Context.CorridorMode,
            };
            // Each of the three bools of the PTZ options, the other two holding the opposite value.
            for (int index = 0; index < 3; ++index)
            {
                int which = index;
                Func<byte, int, byte> pick = (b, i) => i == which ? b : (byte)(b == 0 ? 1 : 0);
                yield return new BoolSetting
                {
                    Name = "PTZ option " + which,
                    SetByte = (s, b) => zelvo_pamrix_set_ptz_limit_options(s.Immersive.Id, 1, pick(b, 0), pick(b, 1), pick(b, 2)),
                    GetByte = s =>
                    {
                        uint mode;
                        var bytes = new byte[3];
                        RawC.Ok(zelvo_pamrix_get_ptz_limit_options(s.Immersive.Id, out mode, out bytes[0], out bytes[1], out bytes[2]), "get");
                        return bytes[which];
                    },
                    Set = (s, v) =>
                    {
                        var flags = new[] { !v, !v, !v };
                        flags[which] = v;
                        s.Immersive.PtzLimits = new PtzLimitOptions
                        {
                            LimitMode = 1, RaiseZoomOnAngleChange = flags[0], LowerZoomOnAngleChange = flags[1], LimitAnglesOnZoomChange = flags[2]
                        };
                    },
                    Get = s =>
                    {
                        var options = s.Immersive.PtzLimits;
                        var flags = new[] { options.RaiseZoomOnAngleChange, options.LowerZoomOnAngleChange, options.LimitAnglesOnZoomChange };
                        Assert.AreEqual(2, flags.Count(f => f != flags[which]), "the other options");
                        return flags[which];
                    },
                };
            }
        }

        [TestCaseSource(nameof(BoolSettings))]
        public void BoolsOfEveryByteValueCrossTheBindingAsOneByte(BoolSetting setting)
        {
            for (int value = 0; value < 256; ++value)
            {
                RawC.Ok(setting.SetByte(_scene, (byte)value), "set " + value);
                Assert.AreEqual(value != 0, setting.Get(_scene), "byte " + value + " read through the binding");
            }
            foreach (var value in new[] { true, false, true })
            {
                setting.Set(_scene, value);
                Assert.AreEqual(value ? 1 : 0, setting.GetByte(_scene), "the binding handed over " + value);
            }
        }

        [TestCase("v1.0", new byte[] { 0x76, 0x31, 0x2E, 0x30, 0 })]
        [TestCase("é", new byte[] { 0xC3, 0xA9, 0 })]
        [TestCase("v1.0,日本", new byte[] { 0x76, 0x31, 0x2E, 0x30, 0x2C, 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0 })]
        [TestCase("\U0001F600", new byte[] { 0xF0, 0x9F, 0x98, 0x80, 0 })]
        public void LayoutStringsAreHandedOverAsNulTerminatedUtf8(string text, byte[] expected)
        {
            CollectionAssert.AreEqual(expected, Checks.Utf8(text, "layoutInfo"));
        }

        /// <summary>Strings with a NUL or an unpaired surrogate, made at run time: an attribute cannot carry
        /// an unpaired surrogate.</summary>
        public static IEnumerable<string> UncarriableLayouts()
        {
            yield return "v1.0,4\0,garbage";
            yield return "v1.0," + (char)0xD800;
            yield return (char)0xDC00 + "v1.0";
            yield return "v1.0," + (char)0xDC00 + (char)0xD800;
        }

        [TestCaseSource(nameof(UncarriableLayouts))]
        public void LayoutStringsThatUtf8CannotCarryAreRejectedBeforeTheLibrary(string text)
        {
            Assert.Throws<ArgumentException>(() => _scene.Context.CreateVideoStream(text, Camera.Width, Camera.Height));
            Assert.Throws<ArgumentException>(() => _scene.Stream.UpdateLayout(text, Camera.Width, Camera.Height));
        }

        /// <summary>Layouts the library rejects, non-ASCII ones among them.</summary>
        public static IEnumerable<string> RejectedLayouts()
        {
            yield return "v1.0,4,1,0,0,1,0.2é,0,0.3284,1,0.6716";
            yield return "vé";
            yield return "v1.0,ü";
            yield return "v2.0,0.5,1,1,x";
            yield return "w1.0";
        }

        [TestCaseSource(nameof(RejectedLayouts))]
        public void RejectionsAndTheirTextsAreThoseOfTheCFunction(string layout)
        {
            var error = Assert.Throws<PamrixException>(() => _scene.Context.CreateVideoStream(layout, Camera.Width, Camera.Height));
            int context = _scene.Context.Id, stream;
            var result = Native.zelvo_pamrix_gl_create_video_stream(context, out stream, RawC.Utf8(layout), (UIntPtr)Camera.Width,
                                                                    (UIntPtr)Camera.Height, (UIntPtr)1);
            Assert.AreEqual((Result)result, error.Code);
            Assert.AreEqual(RawText(context), error.Details);
            Assert.IsNotEmpty(error.Details);
        }

        /// <summary>A context's error text read with a buffer of exactly its length plus the NUL.</summary>
        private static string RawText(int context)
        {
            uint length;
            Assert.AreEqual((uint)Result.BufferTooSmall, Native.zelvo_pamrix_get_last_error_details(context, null, 0, out length));
            var small = new byte[length];
            if (length > 0)
                Assert.AreEqual((uint)Result.BufferTooSmall, Native.zelvo_pamrix_get_last_error_details(context, small, small.Length, out length),
                                "a buffer without room for the NUL");
            var buffer = Enumerable.Repeat((byte)0xFF, (int)length + 1).ToArray();
            RawC.Ok(Native.zelvo_pamrix_get_last_error_details(context, buffer, buffer.Length, out length), "read");
            Assert.AreEqual(0, buffer[length], "the NUL");
            return Encoding.UTF8.GetString(buffer, 0, (int)length);
        }

        [Test]
        public void ErrorTextsOfEveryLengthRoundTrip()
        {
            // The library's texts differ in length; each is read whole, without its NUL.
            var texts = new List<string>();
            foreach (var layout in new[] { "v9.0", "v1.0,x", "v1.0,1,1,0,0,1,zz,0,0,1,1" })
            {
                var error = Assert.Throws<PamrixException>(() => _scene.Stream.UpdateLayout(layout, 64, 64));
                Assert.IsFalse(error.Details.Contains("\0"), "NUL in the text");
                Assert.AreEqual(error.Details.Trim(), error.Details);
                texts.Add(error.Details);
            }
            CollectionAssert.AreEqual(new[] { "Invalid Version", "invalid stoi argument", "invalid stof argument" }, texts);
            Assert.AreEqual("", _scene.Context.LastErrorDetails, "the binding cleared the text by reading it");
        }
    }
}
