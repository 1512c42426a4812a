/*
 * Reports the header's and the loaded library's versions and routes the library's log to standard
 * error. The program name handed over when logging is installed travels through the library as
 * user data and comes back to the callback as the prefix of each line.
 */
#include "cli/library_info.h"

#include "pamrix/pamrix.h"

#include <cstdio>

namespace pamrix_cli {

namespace {

void toStderr(uint32_t level, const char* message, void* userData) {
    static const char* const names[] = {"error", "warning", "info", "debug"};
    // A level beyond the table gets a neutral word instead of reading past its end.
    const char* name = level < 4 ? names[level] : "message";
    // One write per line, so that lines of several threads do not mix.
    std::fprintf(stderr, "%s: pamrix %s: %s\n", static_cast<const char*>(userData), name, message);
}

} // namespace

void printVersion(const char* program) {
    uint32_t major = 0, minor = 0, patch = 0;
    const bool known = zelvo_pamrix_get_version(&major, &minor, &patch) == ZELVO_PAMRIX_SUCCESS;
    std::printf("%s %d.%d.%d\n", program, ZELVO_PAMRIX_VERSION_MAJOR, ZELVO_PAMRIX_VERSION_MINOR,
                ZELVO_PAMRIX_VERSION_PATCH);
    if (known) {
        std::printf("pamrix header %d.%d.%d, library %u.%u.%u\n", ZELVO_PAMRIX_VERSION_MAJOR,
                    ZELVO_PAMRIX_VERSION_MINOR, ZELVO_PAMRIX_VERSION_PATCH, major, minor, patch);
    } else {
        std::printf("pamrix header %d.%d.%d, library of unknown version\n", ZELVO_PAMRIX_VERSION_MAJOR,
                    ZELVO_PAMRIX_VERSION_MINOR, ZELVO_PAMRIX_VERSION_PATCH);
    }
}

void logToStderr(const char* program, uint32_t level) {
    // The cast only fits the name into the void pointer; toStderr never writes through it.
    zelvo_pamrix_set_log_callback(toStderr, const_cast<char*>(program), level);
}

bool logLevelOfVerbosity(int verbosity, uint32_t& level) {
    // level is left unwritten here, so callers must look at the result first.
    if (verbosity <= 0) return false;
    level = verbosity == 1 ? ZELVO_PAMRIX_LOG_INFO : ZELVO_PAMRIX_LOG_DEBUG;
    return true;
}

} // namespace pamrix_cli
