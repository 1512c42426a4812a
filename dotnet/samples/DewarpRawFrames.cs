// Dewarps one frame of a raw I420 recording (frames of width x height pixels
// one after the other) into a PNG picture with the .NET binding:
//   mono DewarpRawFrames.exe <frames.yuv> <width> <height> <layout-file> <out.png>
//        [frame] [pan tilt zoom]
// On Linux it renders on a headless EGL context with seamless cube maps; a
// Windows program would make its own GL context current instead.
using System;
using System.IO;
using System.IO.Compression;
using System.Text;
using Pamrix;

namespace Pamrix.Samples
{
    public static class DewarpRawFrames
    {
        public static int Main(string[] args)
        {
            if (args.Length != 5 && args.Length != 6 && args.Length != 9)
            {
                Console.Error.WriteLine("usage: DewarpRawFrames <frames.yuv> <width> <height> <layout-file> <out.png> [frame] [pan tilt zoom]");
                return 2;
            }
            try
            {
                int width = int.Parse(args[1]), height = int.Parse(args[2]);
                var layout = File.ReadAllText(args[3]).Trim();
                int frame = args.Length > 5 ? int.Parse(args[5]) : 0;
                var (y, u, v) = ReadFrame(args[0], width, height, frame);
                using (var gl = new HeadlessGL())
                using (var dewarper = new Dewarper(layout, width, height, ViewKind.Immersive, 640, 360))
                {
                    // Without it GL clamps each cube face at its edge.
                    gl.EnableSeamlessCubeMaps();
                    var picture = args.Length == 9
                        ? dewarper.Render(y, u, v, float.Parse(args[6]), float.Parse(args[7]), float.Parse(args[8]))
                        : dewarper.Render(y, u, v);
                    WritePng(args[4], picture, 640, 360);
                }
                return 0;
            }
            catch (Exception error) when (error is IOException || error is FormatException || error is ArgumentException ||
                                          error is PamrixException || error is InvalidOperationException)
            {
                Console.Error.WriteLine("DewarpRawFrames: " + error.Message);
                return 1;
            }
        }

        /// <summary>Frame number <paramref name="index"/> of a raw I420 file, as its three planes.</summary>
        public static (byte[] Y, byte[] U, byte[] V) ReadFrame(string path, int width, int height, int index)
        {
            int luma = width * height, chroma = (width / 2) * (height / 2);
            var planes = (Y: new byte[luma], U: new byte[chroma], V: new byte[chroma]);
            using (var file = File.OpenRead(path))
            {
                long start = (long)index * (luma + 2 * chroma);
                if (index < 0 || start + luma + 2 * chroma > file.Length)
                    throw new ArgumentException(path + " has no frame " + index + " of " + width + " x " + height + " pixels");
                file.Seek(start, SeekOrigin.Begin);
                foreach (var plane in new[] { planes.Y, planes.U, planes.V })
                    for (int done = 0; done < plane.Length;)
                        done += file.Read(plane, done, plane.Length - done);
            }
            return planes;
        }

        /// <summary>Writes BGRA pixels (rows top first) as an 8-bit RGBA PNG.</summary>
        public static void WritePng(string path, byte[] bgra, int width, int height)
        {
            var raw = new MemoryStream();
            for (int row = 0; row < height; ++row)
            {
                raw.WriteByte(0); // filter: none
                for (int column = 0; column < width; ++column)
                {
                    int i = 4 * (row * width + column);
                    raw.WriteByte(bgra[i + 2]);
                    raw.WriteByte(bgra[i + 1]);
                    raw.WriteByte(bgra[i]);
                    raw.WriteByte(bgra[i + 3]);
                }
            }
            var data = raw.ToArray();
            var zlib = new MemoryStream();
            zlib.WriteByte(0x78);
            zlib.WriteByte(0x01);
            using (var deflate = new DeflateStream(zlib, CompressionLevel.Optimal, true))
                deflate.Write(data, 0, data.Length);
            WriteBigEndian(zlib, Adler32(data));

            using (var png = File.Create(path))
            {
                png.Write(new byte[] { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, 0, 8);
                var header = new MemoryStream();
                WriteBigEndian(header, (uint)width);
                WriteBigEndian(header, (uint)height);
                header.Write(new byte[] { 8, 6, 0, 0, 0 }, 0, 5); // 8 bits, RGBA, deflate, no filter set, no interlace
                WriteChunk(png, "IHDR", header.ToArray());
                WriteChunk(png, "IDAT", zlib.ToArray());
                WriteChunk(png, "IEND", new byte[0]);
            }
        }

        private static void WriteChunk(Stream png, string type, byte[] data)
        {
            WriteBigEndian(png, (uint)data.Length);
            var typeBytes = Encoding.ASCII.GetBytes(type);
            png.Write(typeBytes, 0, 4);
            png.Write(data, 0, data.Length);
            uint crc = Crc32(Crc32(0xFFFFFFFFu, typeBytes), data) ^ 0xFFFFFFFFu;
            WriteBigEndian(png, crc);
        }

        private static uint Crc32(uint crc, byte[] bytes)
        {
            foreach (var b in bytes)
            {
                crc ^= b;
                for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            }
            return crc;
        }

        private static uint Adler32(byte[] bytes)
        {
            uint a = 1, b = 0;
            foreach (var x in bytes)
            {
                a = (a + x) % 65521;
                b = (b + a) % 65521;
            }
            return (b << 16) | a;
        }

        private static void WriteBigEndian(Stream stream, uint value)
        {
            stream.Write(new[] { (byte)(value >> 24), (byte)(value >> 16), (byte)(value >> 8), (byte)value }, 0, 4);
        }
    }
}
