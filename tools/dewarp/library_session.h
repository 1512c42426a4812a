// The library's objects of a run (context, stream, one view generator per
// view), made from the options through the public C API.
#pragma once

#include "dewarp/options.h"
#include "media/video_reader.h"
#include "pamrix/pamrix.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pamrix_dewarp {

// The library's last error text for a context (-1: the calling thread's).
std::string errorDetails(int32_t contextId);

// Throws RunError with the call, its result and the library's text unless
// the result is success.
void check(zelvo_pamrix_result result, int32_t contextId, const char* call, int exitCode = kExitFailure);

// Owns the library's objects; deletes them in reverse order.
struct LibraryObjects {
    int32_t context = 0;
    int32_t stream = 0;
    std::vector<int32_t> views;

    LibraryObjects() = default;
    LibraryObjects(const LibraryObjects&) = delete;
    LibraryObjects& operator=(const LibraryObjects&) = delete;
    ~LibraryObjects();
};

// Creates the context with the run's settings, the stream of the video's
// size and layout, and the views at their sizes, on the current GL context.
void setUpLibrary(LibraryObjects& lib, const Options& options, const std::vector<ViewSpec>& views,
                  const std::string& layout, const pamrix_media::StreamInfo& info);

// Steers view `index` to its pose for a frame at `ptsSeconds` (fixed pose or
// tour, which keeps to the picture's pan range when given); views without a
// pose keep theirs.
void steerView(const LibraryObjects& lib, size_t index, const ViewSpec& view, double ptsSeconds,
               const std::optional<PanRange>& picture);

// The directions the context's picture data covers (its data bounds, known
// once a frame has been handed over): the pan range, nothing when the
// picture goes all round, and the tilt range (radians, signed).
struct PictureExtent {
    std::optional<PanRange> pan;
    double tiltLow = 0.0, tiltHigh = 0.0;
};
PictureExtent pictureExtent(const LibraryObjects& lib);

// The warning lines for the key poses of view `index`'s tour that lie
// outside the picture, each with the pose the library shows instead; the
// view is left steered to the last of them.
std::vector<std::string> keysOutsideThePicture(const LibraryObjects& lib, size_t index, const ViewSpec& view,
                                               const PictureExtent& extent);

} // namespace pamrix_dewarp
