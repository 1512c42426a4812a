/*
 * Launches a helper program in a child process and gathers its standard output and exit code, with
 * one runProgram for Windows and one for POSIX systems. Both first turn a bare program name into a
 * path beside the running executable, then apply the extra assignments, start the child, read its
 * output to the end and only then collect the exit code. On Windows the parent builds the pipe,
 * the handles and the environment block itself; elsewhere a shell command run by popen does that
 * work. A failure to start returns early or skips the reading, which leaves the result's defaults.
 */
#include "support/process.h"

#include <sstream>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <map>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace pamrix_test {

namespace {

// Splits at any run of whitespace, so "A=1  B=2" gives two entries and an empty string gives none.
std::vector<std::string> assignments(const std::string& environment) {
    std::vector<std::string> result;
    std::istringstream in(environment);
    for (std::string item; in >> item;) result.push_back(item);
    return result;
}

} // namespace

#if defined(_WIN32)

namespace {

std::string executableDirectory() {
    char path[MAX_PATH];
    // The length is 0 on failure, which leaves the text empty and the returned directory empty
    // too, so the bare program name is then used as it stands.
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    const auto slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// The parent's environment with the assignments added or replaced, as the
// sorted block of NUL-terminated "NAME=value" strings CreateProcess takes.
std::string environmentBlock(const std::string& environment) {
    std::map<std::string, std::string> variables; // upper-case name -> entry
    auto add = [&variables](const std::string& entry) {
        // Searching from index 1 skips a leading '=': "=C:=C:\dir" gets the name "=C:" rather than
        // an empty one, so drive entries do not overwrite each other.
        const auto eq = entry.find('=', 1); // names of drive variables start with '='
        std::string name = entry.substr(0, eq);
        // Windows ignores case in variable names, so "Path" and "PATH" must share one key; the
        // entry itself keeps its spelling.
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        variables[name] = entry;
    };
    if (char* strings = GetEnvironmentStringsA()) {
        for (const char* p = strings; *p != '\0'; p += std::strlen(p) + 1) add(p);
        FreeEnvironmentStringsA(strings);
    }
    // Added after the parent's variables, so an assignment replaces an inherited entry of the same
    // name.
    for (const std::string& entry : assignments(environment)) add(entry);
    std::string block;
    for (const auto& [name, entry] : variables) {
        block += entry;
        block += '\0';
    }
    // A second NUL after the last entry marks the end of the block.
    block += '\0';
    return block;
}

} // namespace

ProcessOutput runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& environment) {
    ProcessOutput result;
    const std::string path =
        program.find_first_of("\\/") == std::string::npos ? executableDirectory() + program : program;
    std::string commandLine = "\"" + path + "\"";
    for (const std::string& argument : arguments) commandLine += " " + argument;

    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    // The pipe was created with both ends inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    std::string block = environmentBlock(environment);
    result.started = CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, &block[0], nullptr,
                                    &startup, &process) != 0;
    // The parent's copy of the write end must go before the reading starts: while it is open the
    // pipe never reports its end, and ReadFile would wait forever after the child has exited.
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (result.started) {
        // The output is drained before the wait, because a child that fills the pipe blocks until
        // someone reads it and would never exit.
        char chunk[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0) result.output.append(chunk, n);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

#else

ProcessOutput runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& environment) {
    ProcessOutput result;
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        char self[4096];
        // readlink adds no terminating NUL, so the text is built from the returned length, or is
        // empty on failure.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string text(self, length > 0 ? static_cast<size_t>(length) : 0);
        path = text.substr(0, text.find_last_of('/') + 1) + program;
    }
    std::string command;
    // Assignments placed before a command in the shell apply to that command alone and leave the
    // parent's environment as it was.
    for (const std::string& entry : assignments(environment)) command += entry + " ";
    command += "'" + path + "'";
    for (const std::string& argument : arguments) command += " " + argument;
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    result.started = true;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    // pclose waits for the shell; a status that is not a normal exit keeps exitCode at -1.
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

#endif

} // namespace pamrix_test
