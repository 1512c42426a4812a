using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Pamrix.Tests
{
    /// <summary>The prototypes of the public header, parsed from its text.</summary>
    public static class Header
    {
        public sealed class Parameter
        {
            public string Type; // e.g. "const char*", "int32_t", "void**"
            public string Name;
        }

        private static Dictionary<string, List<Parameter>> _prototypes;
        private static Dictionary<string, List<Parameter>> _callbacks;

        private static string Text()
        {
            var text = File.ReadAllText(Paths.Header);
            text = Regex.Replace(text, @"/\*.*?\*/", " ", RegexOptions.Singleline);
            return Regex.Replace(text, @"//[^\n]*", " ");
        }

        private static List<Parameter> Parameters(string list, string function)
        {
            var parameters = new List<Parameter>();
            list = list.Trim();
            if (list == "void" || list.Length == 0) return parameters;
            foreach (var declaration in list.Split(','))
            {
                var parts = Regex.Match(declaration.Trim(), @"^(.*?[\s\*])(\w+)$");
                Assert.IsTrue(parts.Success, "cannot read the parameter '" + declaration + "' of " + function);
                var type = Regex.Replace(parts.Groups[1].Value, @"\s+", " ").Trim();
                type = Regex.Replace(type, @"\s*\*", "*");
                parameters.Add(new Parameter { Type = type, Name = parts.Groups[2].Value });
            }
            return parameters;
        }

        /// <summary>The function pointer types of the header that return void, with their parameters.</summary>
        public static Dictionary<string, List<Parameter>> Callbacks
        {
            get
            {
                if (_callbacks != null) return _callbacks;
                var callbacks = new Dictionary<string, List<Parameter>>();
                foreach (Match match in Regex.Matches(Text(), @"typedef\s+void\s*\(\s*\*\s*(zelvo_pamrix_\w+)\s*\)\s*\(([^)]*)\)\s*;"))
                    callbacks.Add(match.Groups[1].Value, Parameters(match.Groups[2].Value, match.Groups[1].Value));
                return _callbacks = callbacks;
            }
        }

        public static Dictionary<string, List<Parameter>> Prototypes
        {
            get
            {
                if (_prototypes != null) return _prototypes;
                var prototypes = new Dictionary<string, List<Parameter>>();
                foreach (Match match in Regex.Matches(Text(), @"ZELVO_PAMRIX_API\s+zelvo_pamrix_result\s+(zelvo_pamrix_\w+)\s*\(([^)]*)\)\s*;"))
                    prototypes.Add(match.Groups[1].Value, Parameters(match.Groups[2].Value, match.Groups[1].Value));
                return _prototypes = prototypes;
            }
        }
    }

    [TestFixture]
    public class SignatureTests
    {
        private static readonly Dictionary<string, Type> Scalars = new Dictionary<string, Type>
        {
            { "int32_t", typeof(int) }, { "uint32_t", typeof(uint) }, { "uint64_t", typeof(ulong) },
            { "size_t", typeof(UIntPtr) }, { "float", typeof(float) }, { "uint8_t", typeof(byte) }, { "bool", typeof(bool) },
        };

        private static IEnumerable<MethodInfo> Declarations()
        {
            return typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static)
                                 .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0);
        }

        /// <summary>The C# types (with U1 marshalling for bools) that stand for a C parameter type; in a
        /// callback a text is an address the callback decodes.</summary>
        private static IEnumerable<string> Accepted(string cType, bool inCallback = false)
        {
            if (Header.Callbacks.ContainsKey(cType))
            {
                yield return "callback " + cType;
                yield break;
            }
            var pointers = cType.Count(c => c == '*');
            var isConst = cType.StartsWith("const ");
            var baseType = cType.Replace("const ", "").TrimEnd('*').Trim();
            if (baseType == "void")
            {
                if (pointers == 1) yield return "System.IntPtr";
                if (pointers == 2 && !isConst) yield return "out System.IntPtr";
                yield break;
            }
            if (baseType == "char" && pointers == 1)
            {
                yield return inCallback ? "System.IntPtr" : "System.Byte[]";
                yield break;
            }
            Type scalar;
            if (!Scalars.TryGetValue(baseType, out scalar)) yield break;
            var u1 = scalar == typeof(bool) ? " U1" : "";
            if (pointers == 0 && !isConst) yield return scalar.FullName + u1;
            if (pointers == 1 && !isConst) yield return "out " + scalar.FullName + u1;
            if (pointers == 1 && scalar == typeof(byte)) yield return "System.Byte[]";
        }

        /// <summary>How a parameter appears to the check; a delegate is described by the callback type it
        /// stands for when its signature, return type and calling convention match one of the header.</summary>
        private static string Describe(ParameterInfo parameter)
        {
            var type = parameter.ParameterType;
            if (typeof(Delegate).IsAssignableFrom(type))
            {
                var invoke = type.GetMethod("Invoke");
                var pointer = (UnmanagedFunctionPointerAttribute)Attribute.GetCustomAttribute(type, typeof(UnmanagedFunctionPointerAttribute));
                foreach (var callback in Header.Callbacks)
                {
                    var parameters = invoke.GetParameters();
                    if (invoke.ReturnType == typeof(void) && pointer != null && pointer.CallingConvention == CallingConvention.Cdecl &&
                        parameters.Length == callback.Value.Count &&
                        parameters.Select((p, i) => Accepted(callback.Value[i].Type, true).Contains(Describe(p))).All(ok => ok))
                        return "callback " + callback.Key;
                }
                return "delegate " + type.FullName + " (matching no callback type of the header)";
            }
            var text = type.IsByRef ? (parameter.IsOut ? "out " : "ref ") + type.GetElementType().FullName : type.FullName;
            var marshal = (MarshalAsAttribute)Attribute.GetCustomAttribute(parameter, typeof(MarshalAsAttribute));
            if (marshal != null) text += " " + marshal.Value;
            return text;
        }

        private delegate void WrongCallback(int level, IntPtr message, IntPtr userData);

        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        private delegate void StdCallCallback(uint level, IntPtr message, IntPtr userData);

        private static void Takes(Native.LogCallback right, WrongCallback wrongType, StdCallCallback wrongConvention) { }

        [Test]
        public void CallbacksMatchOnlyWithTheirSignatureAndConvention()
        {
            var parameters = typeof(SignatureTests).GetMethod(nameof(Takes), BindingFlags.NonPublic | BindingFlags.Static).GetParameters();
            Assert.AreEqual("callback zelvo_pamrix_log_callback", Describe(parameters[0]));
            StringAssert.StartsWith("delegate ", Describe(parameters[1]));
            StringAssert.StartsWith("delegate ", Describe(parameters[2]));
        }

        [Test]
        public void HeaderParsesIntoEveryExportedFunction()
        {
            var listed = File.ReadAllLines(Path.Combine(TestPaths.SourceRoot, "tests", "api", "expected_exports.txt"))
                             .Where(line => line.Length > 0 && !line.StartsWith("#"));
            CollectionAssert.AreEquivalent(listed, Header.Prototypes.Keys);
        }

        [Test]
        public void DeclarationsNameExactlyTheHeaderFunctions()
        {
            var declared = Declarations().Select(m => ((DllImportAttribute)Attribute.GetCustomAttribute(m, typeof(DllImportAttribute))).EntryPoint);
            CollectionAssert.AreEquivalent(Header.Prototypes.Keys, declared);
        }

        [Test]
        public void EveryDeclarationMatchesItsPrototype()
        {
            var problems = new List<string>();
            foreach (var method in Declarations())
            {
                var import = (DllImportAttribute)Attribute.GetCustomAttribute(method, typeof(DllImportAttribute));
                var name = import.EntryPoint;
                if (method.Name != name) problems.Add(method.Name + ": declared for the entry point " + name);
                if (import.Value != Native.LibraryName) problems.Add(name + ": imports from " + import.Value);
                if (import.CallingConvention != CallingConvention.Cdecl) problems.Add(name + ": " + import.CallingConvention);
                if (method.ReturnType != typeof(uint)) problems.Add(name + ": returns " + method.ReturnType);
                List<Header.Parameter> prototype;
                if (!Header.Prototypes.TryGetValue(name, out prototype)) continue;
                var parameters = method.GetParameters();
                if (parameters.Length != prototype.Count)
                {
                    problems.Add(name + ": " + parameters.Length + " parameters, the header has " + prototype.Count);
                    continue;
                }
                for (int i = 0; i < parameters.Length; ++i)
                {
                    var accepted = Accepted(prototype[i].Type).ToList();
                    var actual = Describe(parameters[i]);
                    if (!accepted.Contains(actual))
                        problems.Add(name + " parameter " + i + " (" + prototype[i].Type + " " + prototype[i].Name + "): " + actual +
                                     ", expected " + (accepted.Count == 0 ? "a mapping for the type" : string.Join(" or ", accepted)));
                }
            }
            Assert.IsEmpty(problems, string.Join("\n", problems));
        }

        [TestCase("int32_t", "System.Int32")]
        [TestCase("bool", "System.Boolean U1")]
        [TestCase("bool*", "out System.Boolean U1")]
        [TestCase("const char*", "System.Byte[]")]
        [TestCase("void**", "out System.IntPtr")]
        [TestCase("size_t", "System.UIntPtr")]
        [TestCase("zelvo_pamrix_log_callback", "callback zelvo_pamrix_log_callback")]
        public void TypeMappingAcceptsTheBindingsTypes(string cType, string csharp)
        {
            CollectionAssert.Contains(Accepted(cType).ToList(), csharp);
        }

        [TestCase("bool", "System.Boolean")]
        [TestCase("int32_t*", "System.Int32")]
        [TestCase("uint64_t", "System.UInt32")]
        [TestCase("double", "System.Double")]
        [TestCase("const int32_t*", "out System.Int32")]
        [TestCase("zelvo_pamrix_log_callback", "System.IntPtr")]
        public void TypeMappingRejectsOthers(string cType, string csharp)
        {
            CollectionAssert.DoesNotContain(Accepted(cType).ToList(), csharp);
        }
    }
}
