// Internals of the layout info parser and its process-wide parse cache,
// exposed for the tests and the fuzzer. The rest of the library parses only
// through parseLayoutInfo (layout_info.h).
#pragma once

#include "layout/layout_info.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvo::pamrix {

// Layout strings arrive from cameras over the network, so the cache is
// bounded: it holds at most kLayoutCacheCapacity distinct strings (a process
// normally sees a handful), each at most kLayoutCacheMaxKeyLength bytes long
// (a real layout of a dozen facets is a few hundred bytes), which caps it at
// about 1 MiB of keys. Strings that do not fit are parsed on every call and
// give the same results; stored entries are never removed or replaced.
constexpr size_t kLayoutCacheCapacity = 256;
constexpr size_t kLayoutCacheMaxKeyLength = 4096;

// The parser proper, without the cache. Throws VersionException, or the
// standard exception of the failure (std::invalid_argument,
// std::out_of_range, std::runtime_error) with its own message.
LayoutInfo parseLayoutString(std::string_view text);

// Number of strings held by the parse cache.
size_t layoutCacheSize();

// Number of times the parser proper has run in this process.
uint64_t layoutParseCount();

// Empties the cache. Tests only: the library itself never removes entries.
void clearLayoutCacheForTesting();

} // namespace zelvo::pamrix
