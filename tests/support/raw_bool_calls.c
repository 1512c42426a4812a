/* Calls of the exported functions that take bool parameters with an
 * arbitrary byte in their place, as a C caller whose "bool" is a plain byte
 * passes it. The declarations are written here with unsigned char instead
 * of the header's bool: both are one byte passed the same way, which is what
 * the test is about. */
#include "support/raw_bool_calls.h"

uint32_t zelvo_pamrix_set_non_orvana_cam_mode_setting(int32_t, unsigned char);
uint32_t zelvo_pamrix_enable_corridor_mode_correction(int32_t, unsigned char);
uint32_t zelvo_pamrix_override_corridor_mode(int32_t, unsigned char);
uint32_t zelvo_pamrix_enable_camera_tilt_correction(int32_t, unsigned char);
uint32_t zelvo_pamrix_gl_release_frame_buffer(int32_t, void*, unsigned char);
uint32_t zelvo_pamrix_set_ptz_limit_options(int32_t, uint32_t, unsigned char, unsigned char, unsigned char);
uint32_t zelvo_pamrix_gl_apply_motion_grid(int32_t, const uint8_t*, uint32_t, uint32_t, unsigned char);
uint32_t zelvo_pamrix_gl_display_motion_grid(int32_t, unsigned char);
uint32_t zelvo_pamrix_get_non_orvana_cam_mode_setting(int32_t, unsigned char*);
uint32_t zelvo_pamrix_get_corridor_mode(int32_t, unsigned char*);
uint32_t zelvo_pamrix_get_ptz_limit_options(int32_t, uint32_t*, unsigned char*, unsigned char*, unsigned char*);

uint32_t raw_set_non_orvana(int32_t context, unsigned char byte) {
    return zelvo_pamrix_set_non_orvana_cam_mode_setting(context, byte);
}
uint32_t raw_enable_corridor_correction(int32_t context, unsigned char byte) {
    return zelvo_pamrix_enable_corridor_mode_correction(context, byte);
}
uint32_t raw_override_corridor_mode(int32_t context, unsigned char byte) {
    return zelvo_pamrix_override_corridor_mode(context, byte);
}
uint32_t raw_enable_tilt_correction(int32_t context, unsigned char byte) {
    return zelvo_pamrix_enable_camera_tilt_correction(context, byte);
}
uint32_t raw_release_frame_buffer(int32_t stream, void* frame, unsigned char byte) {
    return zelvo_pamrix_gl_release_frame_buffer(stream, frame, byte);
}
uint32_t raw_set_ptz_limit_options(int32_t view, uint32_t mode, unsigned char raise, unsigned char lower,
                                   unsigned char limit) {
    return zelvo_pamrix_set_ptz_limit_options(view, mode, raise, lower, limit);
}
uint32_t raw_apply_motion_grid(int32_t view, const uint8_t* cells, uint32_t columns, uint32_t rows,
                               unsigned char byte) {
    return zelvo_pamrix_gl_apply_motion_grid(view, cells, columns, rows, byte);
}
uint32_t raw_display_motion_grid(int32_t view, unsigned char byte) {
    return zelvo_pamrix_gl_display_motion_grid(view, byte);
}
uint32_t raw_get_non_orvana(int32_t context, unsigned char* byte) {
    return zelvo_pamrix_get_non_orvana_cam_mode_setting(context, byte);
}
uint32_t raw_get_corridor_mode(int32_t context, unsigned char* byte) {
    return zelvo_pamrix_get_corridor_mode(context, byte);
}
uint32_t raw_get_ptz_limit_options(int32_t view, uint32_t* mode, unsigned char* raise, unsigned char* lower,
                                   unsigned char* limit) {
    return zelvo_pamrix_get_ptz_limit_options(view, mode, raise, lower, limit);
}
