/*
 * Keeps a single message behind a mutex, so threads can set, clear and read it concurrently; each
 * successful set replaces the previous text.
 */
#include "api/creation_error.h"

#include <mutex>

namespace zelvo::pamrix {

namespace {
std::mutex g_creationErrorMutex;
std::string g_creationErrorText;
} // namespace

void setCreationErrorText(const char* text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(g_creationErrorMutex);
        g_creationErrorText.assign(text);
    } catch (...) {
        // Storing never changes the call's result.
    }
}

void clearCreationErrorText() noexcept {
    std::lock_guard<std::mutex> lock(g_creationErrorMutex);
    g_creationErrorText.clear();
}

std::string creationErrorText() {
    std::lock_guard<std::mutex> lock(g_creationErrorMutex);
    // The copy is made before the lock is released, so later writes cannot change it.
    return g_creationErrorText;
}

} // namespace zelvo::pamrix
