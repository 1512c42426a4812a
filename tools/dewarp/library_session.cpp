/*
 * Creates, configures and steers the library's context, stream and views, and turns its result
 * codes into RunError exceptions with the library's own text. setUpLibrary() records each object
 * as soon as it exists, so the destructor of LibraryObjects can free a partly built set when a
 * later call throws. View ids are kept in the order of the specs, and steering and the tour
 * warnings rely on that common index. Angles are in radians; degrees appear only in message text.
 */
#include "dewarp/library_session.h"

#include "dewarp/run_error.h"
#include "layout/layout_fields.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace pamrix_dewarp {

// Asks twice: first without a buffer, to learn the length, where "buffer too small" is an expected
// answer, then with one byte more than that for a terminator. Any other failure gives an empty
// string, so reporting an error never raises another.
std::string errorDetails(int32_t contextId) {
    uint32_t length = 0;
    const zelvo_pamrix_result probe = zelvo_pamrix_get_last_error_details(contextId, nullptr, 0, &length);
    if (probe != ZELVO_PAMRIX_SUCCESS && probe != ZELVO_PAMRIX_BUFFER_TOO_SMALL) return "";
    std::vector<char> text(length + 1u, '\0');
    if (zelvo_pamrix_get_last_error_details(contextId, text.data(), static_cast<int32_t>(text.size()), &length) !=
        ZELVO_PAMRIX_SUCCESS) {
        return "";
    }
    return std::string(text.data(), length);
}

// Does nothing on success. Otherwise the details are fetched before throwing, and left out of the
// message when there are none.
void check(zelvo_pamrix_result result, int32_t contextId, const char* call, int exitCode) {
    if (result == ZELVO_PAMRIX_SUCCESS) return;
    const std::string details = errorDetails(contextId);
    throw RunError(exitCode, std::string(call) + " failed (result " + std::to_string(result) + ")" +
                                 (details.empty() ? "" : ": " + details));
}

LibraryObjects::~LibraryObjects() {
    // Dependents go first: views, then the stream, then the context. Zero marks an object that was
    // never made. The GL context must still be current, which is why body() resets the objects
    // before releasing it.
    for (int32_t v : views) zelvo_pamrix_gl_delete_view_generator(v);
    if (stream != 0) zelvo_pamrix_gl_delete_video_stream(stream);
    if (context != 0) zelvo_pamrix_gl_delete_context(context);
}

void setUpLibrary(LibraryObjects& lib, const Options& options, const std::vector<ViewSpec>& views,
                  const std::string& layout, const pamrix_media::StreamInfo& info) {
    {
        const zelvo_pamrix_result created =
            zelvo_pamrix_gl_create_context(&lib.context, ZELVO_PAMRIX_STREAM_MIPMAPPED,
                                           options.bgra ? ZELVO_PAMRIX_FORMAT_BGRA : ZELVO_PAMRIX_FORMAT_I420);
        if (created != ZELVO_PAMRIX_SUCCESS) {
            // Whatever the failed call left in the id is discarded, so the destructor does not
            // delete it. With no context to ask, -1 is passed for the error details.
            lib.context = 0;
            check(created, -1, "zelvo_pamrix_gl_create_context");
        }
    }
    check(zelvo_pamrix_set_non_orvana_cam_mode_setting(lib.context, options.nonOrvana), lib.context,
          "zelvo_pamrix_set_non_orvana_cam_mode_setting");
    {
        const zelvo_pamrix_result created =
            zelvo_pamrix_gl_create_video_stream(lib.context, &lib.stream, layout.c_str(),
                                                static_cast<size_t>(info.width), static_cast<size_t>(info.height), 2);
        if (created != ZELVO_PAMRIX_SUCCESS) {
            // Cleared for the same reason as the context's id. This failure is reported apart from
            // check(), with its own exit code, the video's size and, if one is found, the layout
            // field that cannot be read.
            lib.stream = 0;
            const std::string details = errorDetails(lib.context);
            const std::string field = pamrix_tools::unreadableLayoutField(layout);
            throw RunError(kExitLayout,
                           "the library rejects the layout info string for the " + std::to_string(info.width) + " x " +
                               std::to_string(info.height) +
                               " video: " + (details.empty() ? "result " + std::to_string(created) : details) +
                               (field.empty() ? "" : "; " + field));
        }
    }
    check(zelvo_pamrix_enable_corridor_mode_correction(lib.context, options.corridorCorrection), lib.context,
          "zelvo_pamrix_enable_corridor_mode_correction");
    check(zelvo_pamrix_enable_camera_tilt_correction(lib.context, options.tiltCorrection), lib.context,
          "zelvo_pamrix_enable_camera_tilt_correction");
    // The overrides are optional: when unset, no call is made and the library keeps its own value.
    if (options.corridorOverride) {
        check(zelvo_pamrix_override_corridor_mode(lib.context, *options.corridorOverride), lib.context,
              "zelvo_pamrix_override_corridor_mode");
    }
    if (options.tiltOverride) {
        check(zelvo_pamrix_override_camera_tilt_angle(lib.context, *options.tiltOverride), lib.context,
              "zelvo_pamrix_override_camera_tilt_angle");
    }
    for (const ViewSpec& v : views) {
        const uint32_t kind = v.kind == ViewKind::Immersive  ? ZELVO_PAMRIX_VIEW_IMMERSIVE
                              : v.kind == ViewKind::Mercator ? ZELVO_PAMRIX_VIEW_MERCATOR
                                                             : ZELVO_PAMRIX_VIEW_OPTIMIZED_270;
        int32_t id = 0;
        check(zelvo_pamrix_gl_create_view_generator(lib.context, kind, &id), lib.context,
              "zelvo_pamrix_gl_create_view_generator");
        // Stored before the resize, so that a failure there still leaves the view to the
        // destructor.
        lib.views.push_back(id);
        check(zelvo_pamrix_gl_resize_view(id, v.width, v.height), lib.context, "zelvo_pamrix_gl_resize_view");
        // The view's own colour wins over the general one. It is split into bytes from the top
        // down, the casts dropping the higher bits: 0x336699 gives 0x33, 0x66 and 0x99.
        const uint32_t c = v.letterbox.value_or(options.letterbox);
        check(zelvo_pamrix_set_letterboxing_color(id, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                  static_cast<uint8_t>(c)),
              lib.context, "zelvo_pamrix_set_letterboxing_color");
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void steerView(const LibraryObjects& lib, size_t index, const ViewSpec& view, double ptsSeconds,
               const std::optional<PanRange>& picture) {
    // A tour takes precedence over a fixed pose. Views that match neither branch, such as an
    // immersive one with no pose and no tour, are left as the library has them.
    if (view.kind == ViewKind::Immersive && (view.pose || !view.tour.empty())) {
        // The pose call gives a pose that depends on the pose alone, so a
        // tour passes exactly through its key poses; a camera of another
        // make takes the zoom alone.
        const Pose pose = view.tour.empty() ? *view.pose : tourPoseAt(view.tour, ptsSeconds, picture);
        check(zelvo_pamrix_set_view_pose(lib.views[index], pose.pan, pose.tilt, pose.zoom), lib.context,
              "zelvo_pamrix_set_view_pose");
    } else if (view.kind == ViewKind::Mercator && view.pose) {
        // Only the pan of the pose is used for this kind; tilt and zoom are passed as 0.
        check(zelvo_pamrix_set_view_pose(lib.views[index], view.pose->pan, 0.0f, 0.0f), lib.context,
              "zelvo_pamrix_set_view_pose");
    }
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// An angle as a signed value in (-pi, pi].
double signedAngle(double angle) {
    // fmod keeps the sign and leaves less than one full turn either way, so a single correction is
    // enough: 270 degrees becomes -90, and -180 becomes 180.
    angle = std::fmod(angle, 2.0 * kPi);
    if (angle > kPi) angle -= 2.0 * kPi;
    if (angle <= -kPi) angle += 2.0 * kPi;
    return angle;
}

double degrees(double radians) { return radians * 180.0 / kPi; }

// Degrees as a command line gives them: pan in [0, 360), tilt signed.
std::string panText(double pan) {
    // The inner fmod may be negative, so a turn is added and the remainder taken again: -30
    // becomes 330.
    const double d = std::fmod(std::fmod(degrees(pan), 360.0) + 360.0, 360.0);
    char text[32];
    // From 359.5 up the rounding would print 360, outside the range, so 0 is printed instead.
    std::snprintf(text, sizeof text, "%.0f", d >= 359.5 ? 0.0 : d);
    return text;
}

std::string tiltText(double tilt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", degrees(signedAngle(tilt)));
    // A small negative tilt such as -0.3 degrees rounds to "-0", which is shown as "0".
    return std::string(text) == "-0" ? "0" : text;
}

} // namespace

PictureExtent pictureExtent(const LibraryObjects& lib) {
    float pan = 0, tilt = 0, width = 0, height = 0;
    check(zelvo_pamrix_get_data_bounds(lib.context, &pan, &tilt, &width, &height), lib.context,
          "zelvo_pamrix_get_data_bounds");
    PictureExtent extent;
    // The library gives the centre and the full width, the range its start and width: centre 0 and
    // width 3.0 start at -1.5. A picture within 0.001 of a full turn gets no range, which means no
    // pan lies outside it.
    if (width < 2.0 * kPi - 1e-3) extent.pan = PanRange{pan - width / 2.0, width};
    // The centre is made signed first, so that the limits compare with the signed tilts of the
    // keys: centre -0.5 and height 1.0 give -1.0 to 0.0.
    extent.tiltLow = signedAngle(tilt) - height / 2.0;
    extent.tiltHigh = signedAngle(tilt) + height / 2.0;
    return extent;
}

std::vector<std::string> keysOutsideThePicture(const LibraryObjects& lib, size_t index, const ViewSpec& view,
                                               const PictureExtent& extent) {
    std::vector<std::string> lines;
    constexpr double kSlack = 1e-3; // radians: a key on the edge is inside
    for (size_t k = 0; k < view.tour.size(); ++k) {
        const Pose& key = view.tour[k];
        // The pan is taken as an offset from the range's start. A key a hair before the start
        // wraps round to almost a full turn, so the second test accepts offsets within the slack
        // of 2 pi as lying on the edge.
        const bool panOutside = extent.pan && panInRange(*extent.pan, key.pan) > extent.pan->width + kSlack &&
                                panInRange(*extent.pan, key.pan) < 2.0 * kPi - kSlack;
        const double tilt = signedAngle(key.tilt);
        const bool tiltOutside = tilt < extent.tiltLow - kSlack || tilt > extent.tiltHigh + kSlack;
        if (!panOutside && !tiltOutside) continue;
        // Where the tour takes the view at the key's time, and where the
        // library keeps it inside the picture from there.
        const Pose shown = tourPoseAt(view.tour, key.seconds, extent.pan);
        // This moves the real view in order to read back where the library puts it. The probe does
        // not show in the output, because render() runs afterwards and steers an immersive tour
        // view anew for each frame.
        check(zelvo_pamrix_set_view_pose(lib.views[index], shown.pan, shown.tilt, shown.zoom), lib.context,
              "zelvo_pamrix_set_view_pose");
        float pan = 0, shownTilt = 0;
        check(zelvo_pamrix_get_view_angle(lib.views[index], &pan, &shownTilt), lib.context,
              "zelvo_pamrix_get_view_angle");
        lines.push_back("--view " + view.text + ": key pose " + std::to_string(k + 1) + " (pan " + panText(key.pan) +
                        ", tilt " + tiltText(key.tilt) + ") lies outside the picture; it will be shown at pan " +
                        panText(pan) + ", tilt " + tiltText(shownTilt));
    }
    return lines;
}

} // namespace pamrix_dewarp
