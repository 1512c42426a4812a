// What every tool that loads the library says about it: the version of the
// header it was compiled with beside the version of the library it loaded,
// and the library's log on standard error.
#pragma once

#include <cstdint>

namespace pamrix_cli {

// Prints "<program> X.Y.Z" (the header's version) and a line with the
// header's and the loaded library's versions to standard output.
void printVersion(const char* program);

// Writes the library's log messages of level and the more severe ones
// (ZELVO_PAMRIX_LOG_*) to standard error, one line each:
// "<program>: pamrix <level>: <message>". program must outlive the run.
void logToStderr(const char* program, uint32_t level);

// The log level of a count of --verbose options: none for 0, info for 1,
// debug from 2 on; false when there is nothing to install.
bool logLevelOfVerbosity(int verbosity, uint32_t& level);

} // namespace pamrix_cli
