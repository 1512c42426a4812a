using System;

namespace Pamrix
{
    /// <summary>The camera's metadata records of one SEI NAL unit, as byte strings.</summary>
    public sealed class CameraMetadata
    {
        internal CameraMetadata(byte[] record1491, byte[] record1490)
        {
            Record1491 = record1491;
            Record1490 = record1490;
        }

        /// <summary>The value of record 1491 (empty when the packet has another UUID).</summary>
        public byte[] Record1491 { get; }

        /// <summary>The value of record 1490 without its first two bytes (empty when absent).</summary>
        public byte[] Record1490 { get; }
    }

    /// <summary>The library's functions that concern no context; any thread may call them.</summary>
    public static class Library
    {
        /// <summary>Re-expresses a direction given relative to a reference orientation
        /// (<paramref name="rotationPan"/>, <paramref name="rotationTilt"/>) in the fixed frame (radians).</summary>
        /// <param name="pan">The relative pan.</param>
        /// <param name="tilt">The relative tilt.</param>
        /// <param name="rotationPan">The pan of the reference orientation.</param>
        /// <param name="rotationTilt">The tilt of the reference orientation.</param>
        /// <returns>Pan in [0, 2 pi); tilt in [0, pi/2] above the horizon and (3 pi/2, 2 pi) below it.</returns>
        /// <exception cref="ArgumentOutOfRangeException">An angle is NaN or infinite.</exception>
        public static (float Pan, float Tilt) MapSphericalCoordinates(float pan, float tilt, float rotationPan, float rotationTilt)
        {
            Checks.Finite(pan, nameof(pan));
            Checks.Finite(tilt, nameof(tilt));
            Checks.Finite(rotationPan, nameof(rotationPan));
            Checks.Finite(rotationTilt, nameof(rotationTilt));
            float outPan, outTilt;
            Checks.Call(Native.zelvo_pamrix_map_spherical_coordinates(pan, tilt, rotationPan, rotationTilt, out outPan, out outTilt),
                        nameof(Native.zelvo_pamrix_map_spherical_coordinates), 0);
            return (outPan, outTilt);
        }

        /// <summary>Extracts the camera's metadata records from one H.264 SEI NAL unit (without start
        /// code, emulation-prevention bytes included).</summary>
        /// <param name="nalUnit">The NAL unit.</param>
        /// <returns>Both records; empty for a packet with another UUID.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="nalUnit"/> is null.</exception>
        /// <exception cref="PamrixException">INVALID_ARGUMENT for a malformed packet.</exception>
        public static CameraMetadata ExtractMetadataFromH264(byte[] nalUnit)
        {
            return ExtractMetadata(Native.zelvo_pamrix_extract_metadata_from_H264, nameof(Native.zelvo_pamrix_extract_metadata_from_H264), nalUnit);
        }

        /// <summary>Extracts the camera's metadata records from one H.265 prefix or suffix SEI NAL unit
        /// (without start code, emulation-prevention bytes included), as for H.264.</summary>
        /// <param name="nalUnit">The NAL unit, starting with its two-byte header.</param>
        /// <returns>Both records; empty for a packet with another UUID.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="nalUnit"/> is null.</exception>
        /// <exception cref="PamrixException">INVALID_ARGUMENT for another unit type or a malformed packet.</exception>
        public static CameraMetadata ExtractMetadataFromH265(byte[] nalUnit)
        {
            return ExtractMetadata(Native.zelvo_pamrix_extract_metadata_from_H265, nameof(Native.zelvo_pamrix_extract_metadata_from_H265), nalUnit);
        }

        private delegate uint Extractor(byte[] nalUnit, int nalUnitSize, byte[] data1491, int data1491Size, out uint data1491Length,
                                        byte[] data1490, int data1490Size, out uint data1490Length);

        private static CameraMetadata ExtractMetadata(Extractor extract, string function, byte[] nalUnit)
        {
            Checks.NotNull(nalUnit, nameof(nalUnit));
            uint length1491, length1490;
            // Lengths first: a size of 0 never fits, so a well-formed packet answers BUFFER_TOO_SMALL.
            var result = extract(nalUnit, nalUnit.Length, null, 0, out length1491, null, 0, out length1490);
            if (result != (uint)Result.BufferTooSmall) Checks.Call(result, function, 0);
            var record1491 = new byte[checked((int)length1491 + 1)];
            var record1490 = new byte[checked((int)length1490 + 1)];
            Checks.Call(extract(nalUnit, nalUnit.Length, record1491, record1491.Length, out length1491,
                                record1490, record1490.Length, out length1490),
                        function, 0);
            Array.Resize(ref record1491, (int)length1491);
            Array.Resize(ref record1490, (int)length1490);
            return new CameraMetadata(record1491, record1490);
        }

        /// <summary>The version of the library that is loaded (major, minor, patch).</summary>
        public static Version Version
        {
            get
            {
                uint major, minor, patch;
                Checks.Call(Native.zelvo_pamrix_get_version(out major, out minor, out patch), nameof(Native.zelvo_pamrix_get_version), 0);
                return new Version((int)major, (int)minor, (int)patch);
            }
        }

        private static readonly object LogLock = new object();
        // The installed trampoline: the library holds its address, so it must stay reachable.
        private static Native.LogCallback _logTrampoline;

        /// <summary>Installs the process-wide log callback, which receives the messages of
        /// <paramref name="level"/> and the more severe ones; null removes it. When the call returns,
        /// no call of the previous callback runs any more.</summary>
        /// <param name="callback">Receives the level and the text; it may run on several threads at once
        /// and must not install another callback. An exception it throws is dropped: it cannot cross
        /// the library's frames.</param>
        /// <param name="level">The least severe level delivered.</param>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="level"/> names no level.</exception>
        /// <exception cref="PamrixException">FAILURE when called from inside the callback.</exception>
        public static void SetLogCallback(Action<LogLevel, string> callback, LogLevel level = LogLevel.Warning)
        {
            if (!Enum.IsDefined(typeof(LogLevel), level)) throw new ArgumentOutOfRangeException(nameof(level));
            Native.LogCallback trampoline = null;
            if (callback != null)
                trampoline = (messageLevel, message, userData) =>
                {
                    try
                    {
                        callback((LogLevel)messageLevel, Utf8Text(message));
                    }
                    catch (Exception)
                    {
                        // Dropped: an exception must not unwind through the library.
                    }
                };
            lock (LogLock)
            {
                var previous = _logTrampoline;
                Checks.Call(Native.zelvo_pamrix_set_log_callback(trampoline, IntPtr.Zero, (uint)level),
                            nameof(Native.zelvo_pamrix_set_log_callback), 0);
                _logTrampoline = trampoline;
                // The previous one may run until the library has let go of it.
                GC.KeepAlive(previous);
            }
        }

        private static unsafe string Utf8Text(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            var bytes = (byte*)text;
            int length = 0;
            while (bytes[length] != 0) ++length;
            return System.Text.Encoding.UTF8.GetString(bytes, length);
        }
    }

    /// <summary>The levels of the library's log, from the most to the least severe.</summary>
    public enum LogLevel : uint
    {
        /// <summary>OpenGL errors the library records.</summary>
        Error = 0,
        /// <summary>Other failures of calls.</summary>
        Warning = 1,
        /// <summary>Contexts, streams and views created, changed and deleted.</summary>
        Info = 2,
        /// <summary>Each frame handed over and each render.</summary>
        Debug = 3,
    }
}
