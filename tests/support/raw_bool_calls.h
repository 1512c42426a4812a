/* Exported functions with bool parameters, called with a raw byte in their
 * place (see raw_bool_calls.c). */
#ifndef PAMRIX_TEST_RAW_BOOL_CALLS_H
#define PAMRIX_TEST_RAW_BOOL_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The byte is handed on exactly as given, so a test can pass 2 or 255, which a C++ bool could not
   carry, and the library's result code comes back unchanged. */
uint32_t raw_set_non_orvana(int32_t context, unsigned char byte);
uint32_t raw_enable_corridor_correction(int32_t context, unsigned char byte);
uint32_t raw_override_corridor_mode(int32_t context, unsigned char byte);
uint32_t raw_enable_tilt_correction(int32_t context, unsigned char byte);
uint32_t raw_release_frame_buffer(int32_t stream, void* frame, unsigned char byte);
/* Each of the three flags travels as its own byte, so one can be odd while the others stay 0 or 1. */
uint32_t raw_set_ptz_limit_options(int32_t view, uint32_t mode, unsigned char raise, unsigned char lower,
                                   unsigned char limit);
uint32_t raw_apply_motion_grid(int32_t view, const uint8_t* cells, uint32_t columns, uint32_t rows, unsigned char byte);
uint32_t raw_display_motion_grid(int32_t view, unsigned char byte);
/* The getter writes straight into the caller's byte, which lets a test compare the stored value
   itself. */
uint32_t raw_get_non_orvana(int32_t context, unsigned char* byte);
uint32_t raw_get_corridor_mode(int32_t context, unsigned char* byte);
uint32_t raw_get_ptz_limit_options(int32_t view, uint32_t* mode, unsigned char* raise, unsigned char* lower,
                                   unsigned char* limit);

#ifdef __cplusplus
}
#endif

#endif
