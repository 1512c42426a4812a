// The probe of optimized type 2: whether mip levels are worth building on
// this GL renderer.
#pragma once

#include "context/cube_store.h"

namespace zelvo::pamrix {

// Whether rebuilding the mip levels of a changed frame of textures stored as
// sample and paths say (the I420 luma with the chroma in two one-channel
// cubes or one two-channel cube, or one BGRA plane), at a 1024 cube, the way
// paths builds them, takes at most 50 ms; false where a 1024 cube map does
// not fit. Timed once per renderer, sample format and paths in a process.
bool mipmapRebuildFastEnough(const char* renderer, const SampleFormat& sample, const UploadPaths& paths);

namespace testseam {
// Forgets the timings kept, so that the next probe times again.
void forgetMipmapProbeAnswers();
} // namespace testseam

} // namespace zelvo::pamrix
