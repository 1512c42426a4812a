using System;
using System.Text;

namespace Pamrix
{
    /// <summary>Argument checks and the conversion of results into exceptions.</summary>
    internal static class Checks
    {
        private static readonly UTF8Encoding StrictUtf8 = new UTF8Encoding(false, true);

        /// <summary>Throws <see cref="PamrixException"/> unless <paramref name="result"/> is SUCCESS;
        /// the text is that of <paramref name="contextId"/> (0: none; -1: the failed creation).</summary>
        internal static void Call(uint result, string function, int contextId)
        {
            if (result == (uint)Result.Success) return;
            var details = result == (uint)Result.UnknownHandle || contextId == 0 ? "" : ErrorText(contextId) ?? "";
            throw new PamrixException(function, (Result)result, details);
        }

        /// <summary>The error text kept for a context, or for -1 that of the last failed creation;
        /// null when the library keeps none for the handle. Reading a context's text clears it.</summary>
        internal static string ErrorText(int contextId)
        {
            uint length;
            var result = Native.zelvo_pamrix_get_last_error_details(contextId, null, 0, out length);
            if (result != (uint)Result.BufferTooSmall) return null;
            var buffer = new byte[checked((int)length + 1)];
            result = Native.zelvo_pamrix_get_last_error_details(contextId, buffer, buffer.Length, out length);
            if (result != (uint)Result.Success) return null;
            return Encoding.UTF8.GetString(buffer, 0, (int)length);
        }

        /// <summary>A string as the NUL-terminated UTF-8 bytes the library reads.</summary>
        internal static byte[] Utf8(string value, string name)
        {
            if (value == null) throw new ArgumentNullException(name);
            if (value.IndexOf('\0') >= 0) throw new ArgumentException(name + " must not contain NUL characters", name);
            byte[] encoded;
            try
            {
                encoded = StrictUtf8.GetBytes(value);
            }
            catch (EncoderFallbackException error)
            {
                throw new ArgumentException(name + " is not valid Unicode text (" + error.Message + ")", name);
            }
            var bytes = new byte[encoded.Length + 1];
            Buffer.BlockCopy(encoded, 0, bytes, 0, encoded.Length);
            return bytes;
        }

        internal static float Finite(float value, string name)
        {
            if (float.IsNaN(value) || float.IsInfinity(value))
                throw new ArgumentOutOfRangeException(name, value, name + " must be a finite number");
            return value;
        }

        internal static int NotNegative(int value, string name)
        {
            if (value < 0) throw new ArgumentOutOfRangeException(name, value, name + " must not be negative");
            return value;
        }

        internal static int Positive(int value, string name)
        {
            if (value <= 0) throw new ArgumentOutOfRangeException(name, value, name + " must be positive");
            return value;
        }

        internal static T NotNull<T>(T value, string name) where T : class
        {
            if (value == null) throw new ArgumentNullException(name);
            return value;
        }

        internal static void Length(Array array, long expected, string name)
        {
            NotNull(array, name);
            if (array.LongLength != expected)
                throw new ArgumentException(name + " must hold " + expected + " bytes, not " + array.LongLength, name);
        }

        internal static void AtLeast(Array array, long needed, string name)
        {
            NotNull(array, name);
            if (array.LongLength < needed)
                throw new ArgumentException(name + " must hold at least " + needed + " bytes, not " + array.LongLength, name);
        }

        internal static IntPtr NotZero(IntPtr pointer, string name)
        {
            if (pointer == IntPtr.Zero) throw new ArgumentNullException(name);
            return pointer;
        }
    }
}
