using System;

namespace Pamrix
{
    /// <summary>The result codes of the library's functions.</summary>
    public enum Result : uint
    {
        /// <summary>The call did what was asked.</summary>
        Success = 0,
        /// <summary>A pointer is NULL, an argument is outside its domain, or a layout string cannot be parsed.</summary>
        InvalidArgument = 1,
        /// <summary>The handle names no registered object.</summary>
        UnknownHandle = 2,
        /// <summary>Host or OpenGL memory is exhausted.</summary>
        OutOfMemory = 3,
        /// <summary>The OpenGL implementation lacks a capability, or a size exceeds a limit.</summary>
        GLUnsupported = 4,
        /// <summary>A caller buffer is too small; the needed length is still reported.</summary>
        BufferTooSmall = 5,
        /// <summary>Any other failure, including a failed OpenGL call.</summary>
        Failure = 6,
        /// <summary>The layout info string has a version the library does not accept.</summary>
        UnsupportedVersion = 7,
        /// <summary>A number or a position lies outside the accepted range.</summary>
        OutOfRange = 8,
    }

    /// <summary>The sample format of a context's frames.</summary>
    public enum SampleFormat : uint
    {
        /// <summary>One plane of packed BGRA pixels (4 bytes each, blue first).</summary>
        Bgra = 0,
        /// <summary>Planar I420: Y, then Cb and Cr at half width and half height.</summary>
        I420 = 1,
    }

    /// <summary>Mipmapping of a context's stream textures.</summary>
    public enum Mipmapping : uint
    {
        /// <summary>The stream textures are mipmapped.</summary>
        Mipmapped = 0,
        /// <summary>The stream textures are not mipmapped.</summary>
        NotMipmapped = 1,
        /// <summary>At creation only: mipmap if one rebuild of the mip levels takes at most 50 ms.</summary>
        Probe = 2,
    }

    /// <summary>The YCbCr matrices of I420 frames.</summary>
    public enum ColorMatrix : uint
    {
        /// <summary>BT.601 (Kr 0.299, Kb 0.114).</summary>
        Bt601 = 0,
        /// <summary>BT.709 (Kr 0.2126, Kb 0.0722).</summary>
        Bt709 = 1,
        /// <summary>BT.2020 (Kr 0.2627, Kb 0.0593).</summary>
        Bt2020 = 2,
        /// <summary>SMPTE 240M (Kr 0.212, Kb 0.087).</summary>
        Smpte240M = 3,
    }

    /// <summary>The kinds of view.</summary>
    public enum ViewKind : uint
    {
        /// <summary>A perspective view steered by pan, tilt and zoom.</summary>
        Immersive = 0,
        /// <summary>A Mercator panorama.</summary>
        Mercator = 1,
        /// <summary>A 270-degree panorama.</summary>
        Optimized270 = 2,
    }

    /// <summary>A library call that did not succeed.</summary>
    public class PamrixException : Exception
    {
        /// <summary>Makes the exception for a failed call of <paramref name="function"/>.</summary>
        /// <param name="function">The C function, e.g. <c>zelvo_pamrix_gl_create_video_stream</c>.</param>
        /// <param name="code">Its result.</param>
        /// <param name="details">The library's error text for the call, or an empty string.</param>
        public PamrixException(string function, Result code, string details)
            : base(MessageOf(function, code, details))
        {
            Function = function ?? "";
            Code = code;
            Details = details ?? "";
        }

        /// <summary>The result code of the call.</summary>
        public Result Code { get; }

        /// <summary>The name of the result code as the C header spells it, e.g. <c>INVALID_ARGUMENT</c>.</summary>
        public string CodeName => NameOf(Code);

        /// <summary>The library's error text for the call; empty when it keeps none (an unknown handle,
        /// a result returned directly).</summary>
        public string Details { get; }

        /// <summary>The C function that failed.</summary>
        public string Function { get; }

        /// <summary>The C header's name of a result code (<c>result N</c> for an unknown one).</summary>
        /// <param name="code">A result code.</param>
        /// <returns>The name without the <c>ZELVO_PAMRIX_</c> prefix.</returns>
        public static string NameOf(Result code)
        {
            switch (code)
            {
                case Result.Success: return "SUCCESS";
                case Result.InvalidArgument: return "INVALID_ARGUMENT";
                case Result.UnknownHandle: return "UNKNOWN_HANDLE";
                case Result.OutOfMemory: return "OUT_OF_MEMORY";
                case Result.GLUnsupported: return "GL_UNSUPPORTED";
                case Result.BufferTooSmall: return "BUFFER_TOO_SMALL";
                case Result.Failure: return "FAILURE";
                case Result.UnsupportedVersion: return "UNSUPPORTED_VERSION";
                case Result.OutOfRange: return "OUT_OF_RANGE";
                default: return "result " + (uint)code;
            }
        }

        private static string MessageOf(string function, Result code, string details)
        {
            var message = function + ": " + NameOf(code) + " (" + (uint)code + ")";
            return string.IsNullOrEmpty(details) ? message : message + ": " + details;
        }
    }
}
