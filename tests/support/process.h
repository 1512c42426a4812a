// Runs a helper program of the tests in a child process with extra
// environment variables and captures what it writes to standard output
// (standard error is discarded). POSIX shells and Windows processes differ
// only here.
#pragma once

#include <string>
#include <vector>

namespace pamrix_test {

struct ProcessOutput {
    bool started = false; // the child could be started
    int exitCode = -1;    // its exit code (-1 when it did not exit normally)
    std::string output;   // its standard output
};

// Whether a GL driver in the child is sure to read the environment given
// here. On Windows it may not: under Wine the driver (Mesa) runs on the Unix
// side and sees the Unix environment the process started with, not the
// Windows environment of the child.
#if defined(_WIN32)
constexpr bool kChildEnvironmentReachesGlDriver = false;
#else
constexpr bool kChildEnvironmentReachesGlDriver = true;
#endif

// program: a path, or a bare file name, which is looked up in the directory
// of the running test executable. environment: "NAME=value" assignments
// separated by spaces (values without spaces), added to the parent's
// environment. arguments: passed unchanged (no spaces or quotes in them).
ProcessOutput runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& environment = "");

} // namespace pamrix_test
