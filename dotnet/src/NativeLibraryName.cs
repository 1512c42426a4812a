using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Pamrix
{
    /// <summary>
    /// Where <see cref="Native.LibraryName"/> leads outside Windows: to <c>libpamrix.so.1</c>, the name
    /// the library carries as its SONAME. Runtimes with <c>System.Runtime.InteropServices.NativeLibrary</c>
    /// (.NET Core 3 and later) get a resolver for the assembly; it is reached through reflection because
    /// .NET Standard 2.0 does not have the type. Mono reads the assembly's dllmap instead.
    /// </summary>
    internal static class NativeLibraryName
    {
        internal const string Unix = "libpamrix.so.1";

        private static Type _nativeLibrary;

        internal static void Register(Assembly assembly)
        {
            if (Environment.OSVersion.Platform == PlatformID.Win32NT) return;
            _nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
            var resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver");
            if (_nativeLibrary == null || resolverType == null) return;
            var register = _nativeLibrary.GetMethod("SetDllImportResolver", new[] { typeof(Assembly), resolverType });
            var resolve = typeof(NativeLibraryName).GetMethod(nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static);
            if (register == null || resolve == null) return;
            try
            {
                register.Invoke(null, new object[] { assembly, Delegate.CreateDelegate(resolverType, resolve) });
            }
            catch (TargetInvocationException)
            {
                // The assembly has a resolver already (one per assembly is allowed): it is kept.
            }
        }

        private static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (name != Native.LibraryName) return IntPtr.Zero;
            var tryLoad = _nativeLibrary.GetMethod("TryLoad", new[]
            {
                typeof(string), typeof(Assembly), typeof(DllImportSearchPath?), typeof(IntPtr).MakeByRefType()
            });
            if (tryLoad == null) return IntPtr.Zero;
            var arguments = new object[] { Unix, assembly, searchPath, IntPtr.Zero };
            return (bool)tryLoad.Invoke(null, arguments) ? (IntPtr)arguments[3] : IntPtr.Zero;
        }
    }
}
