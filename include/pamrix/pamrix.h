/*
 * pamrix - dewarping of multi-sensor panoramic camera video with OpenGL.
 *
 * This is the library's only public header. It is plain C (C99) and C++.
 *
 * General rules that hold for every function below
 * -------------------------------------------------
 * Results.  Every function returns a zelvo_pamrix_result (a uint32_t); no
 *   other value than the ZELVO_PAMRIX_* codes below is ever returned, and no
 *   exception ever leaves the library.
 *
 * Handles.  Contexts, video streams and view generators are named by int32_t
 *   handles. Each kind is numbered on its own: a new handle is the largest
 *   handle of its kind that is registered plus one, or 1. An unregistered
 *   handle gives ZELVO_PAMRIX_UNKNOWN_HANDLE at once and changes nothing.
 *
 * Error details.  When a call that concerns a context fails with an
 *   exception inside the library, its message becomes that context's error
 *   details, readable with zelvo_pamrix_get_last_error_details(). The next
 *   successful call on the same context (or on a stream or view of it) clears
 *   them. Results documented as "returned directly" (a NULL output pointer
 *   and the like) leave the details as they were. A failed context creation
 *   keeps its message in a process-wide text read with the handle -1.
 *
 * OpenGL.  Functions whose names contain "gl_" issue OpenGL commands: call
 *   them on the thread where the caller's OpenGL context (OpenGL 2.0 or later
 *   compatibility profile with GLSL 1.30) is current, the same context the
 *   library context was created in. The library creates no window, no GL
 *   context and no thread.
 *
 * Threads.  Calls that concern one context (and its streams and views) must
 *   be serialised by the caller; different contexts may be used from
 *   different threads. zelvo_pamrix_get_last_error_details(-1, ...),
 *   zelvo_pamrix_map_spherical_coordinates() and
 *   zelvo_pamrix_extract_metadata_from_H264() and
 *   zelvo_pamrix_extract_metadata_from_H265() may be called from any thread.
 *
 * Angles are radians in floats; an angle, zoom or shift that is NaN or
 *   infinite is rejected with INVALID_ARGUMENT. Positions are pixels from the
 *   top-left corner, x to the right and y downward. Booleans are one byte
 *   (C99 bool), nonzero meaning true: any nonzero byte is read as true (and
 *   read back as 1), except where a function says otherwise.
 *
 * Pointers passed in are only used during the call; the library keeps none
 *   of them, except the frame-buffer addresses it lends out itself.
 */
/**
 * @file pamrix.h
 * @brief The C API of pamrix: contexts, video streams, view generators,
 *        corrections, coordinate conversions, overlay and motion grid,
 *        camera metadata, and the pose, version and log functions.
 *
 * The general rules above (results, handles, error details, OpenGL,
 * threads, angles, pointers) hold for every function.
 */
#ifndef PAMRIX_PAMRIX_H
#define PAMRIX_PAMRIX_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/**
 * @def ZELVO_PAMRIX_API
 * Marks the exported functions: imported from pamrix.dll on Windows
 * (exported while the library itself is built), of default visibility with
 * GCC and Clang elsewhere.
 */
#if defined(_WIN32)
#if defined(PAMRIX_BUILDING_LIBRARY)
#define ZELVO_PAMRIX_API __declspec(dllexport)
#else
#define ZELVO_PAMRIX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZELVO_PAMRIX_API __attribute__((visibility("default")))
#else
#define ZELVO_PAMRIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Version                                                                   */
/* ------------------------------------------------------------------------ */

/** The version of the library this header belongs to: major part. */
#define ZELVO_PAMRIX_VERSION_MAJOR 1
/** The version of the library this header belongs to: minor part. */
#define ZELVO_PAMRIX_VERSION_MINOR 1
/** The version of the library this header belongs to: patch part. */
#define ZELVO_PAMRIX_VERSION_PATCH 0

/* ------------------------------------------------------------------------ */
/* Result codes                                                              */
/* ------------------------------------------------------------------------ */

/** What every function returns: one of the ZELVO_PAMRIX_* result codes. */
typedef uint32_t zelvo_pamrix_result;

/** The call did what was asked. */
#define ZELVO_PAMRIX_SUCCESS 0u
/** A pointer is NULL, an argument is outside its domain, or a layout string
 *  (or a number in it) cannot be parsed. */
#define ZELVO_PAMRIX_INVALID_ARGUMENT 1u
/** The handle names no registered object. */
#define ZELVO_PAMRIX_UNKNOWN_HANDLE 2u
/** Host or OpenGL memory is exhausted. */
#define ZELVO_PAMRIX_OUT_OF_MEMORY 3u
/** The OpenGL implementation lacks a capability, or a size exceeds a limit. */
#define ZELVO_PAMRIX_GL_UNSUPPORTED 4u
/** A caller buffer is too small; the needed length is still reported. */
#define ZELVO_PAMRIX_BUFFER_TOO_SMALL 5u
/** Any other failure, including a failed OpenGL call. */
#define ZELVO_PAMRIX_FAILURE 6u
/** The layout info string has a version the library does not accept. */
#define ZELVO_PAMRIX_UNSUPPORTED_VERSION 7u
/** A number or a position lies outside the accepted range. */
#define ZELVO_PAMRIX_OUT_OF_RANGE 8u

/** Mipmapping of the stream textures (zelvo_pamrix_gl_create_context): on. */
#define ZELVO_PAMRIX_STREAM_MIPMAPPED 0u
/** Mipmapping of the stream textures: off. */
#define ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED 1u
/** At creation only: decide by timing one rebuild of the mipmaps. */
#define ZELVO_PAMRIX_STREAM_PROBE_MIPMAPS 2u

/** Sample format of a context: packed BGRA, four bytes per pixel. */
#define ZELVO_PAMRIX_FORMAT_BGRA 0u
/** Sample format of a context: planar I420 (Y, then Cb and Cr at half size). */
#define ZELVO_PAMRIX_FORMAT_I420 1u

/* ------------------------------------------------------------------------ */
/* Contexts                                                                  */
/* ------------------------------------------------------------------------ */

/**
 * Creates a library context for the OpenGL context that is current on the
 * calling thread. Loads the GL entry points, checks for OpenGL 2 and
 * GLSL 1.30 and settles mipmapping.
 *
 * @param pContextId     out: the new context handle.
 * @param optimizedType  ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED (1) turns
 *                       mipmapping off; ZELVO_PAMRIX_STREAM_PROBE_MIPMAPS (2)
 *                       times one rebuild of the mip levels of a changed
 *                       frame of this context's textures (all planes of its
 *                       sample format, at a 1024 x 1024 cube, built the way
 *                       this context builds them) and mipmaps only if it
 *                       takes at most 50 ms, timed once per GL renderer and
 *                       sample format in a process; any other value turns
 *                       mipmapping on. The levels are built on the CPU on a
 *                       software rasteriser (llvmpipe, softpipe,
 *                       SwiftShader, by GL_RENDERER) and by the driver
 *                       elsewhere.
 * @param i420Format     ZELVO_PAMRIX_FORMAT_I420 (1): frames are planar I420;
 *                       ZELVO_PAMRIX_FORMAT_BGRA (0): packed BGRA.
 * @return SUCCESS; INVALID_ARGUMENT for a NULL pContextId (no text stored);
 *         FAILURE "glewInit failed", or when a GL error was already pending
 *         ("Errors prior to ContextImpl construction" with the GL codes);
 *         GL_UNSUPPORTED "OpenGl version 2+ is required" or
 *         "GLSL version 1.3+ is required"; OUT_OF_MEMORY.
 *         A failure's text is kept in the process-wide creation error text
 *         (read it with zelvo_pamrix_get_last_error_details(-1, ...)); a
 *         successful creation empties that text.
 * Needs the GL context current.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_create_context(int32_t* pContextId, uint32_t optimizedType,
                                                                    uint32_t i420Format);

/**
 * Deletes a context and its GL textures. View generators and video streams
 * still made on the context are deleted with it (their GL objects in the GL
 * context current for this call, which must be the one they were made in):
 * their handles are unknown from then on, every later call on them returns
 * UNKNOWN_HANDLE and touches nothing, and frame-buffer addresses still lent
 * out become invalid. Deleting views and streams first, as before, is the
 * same. @return SUCCESS or UNKNOWN_HANDLE. Needs the GL context current.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_delete_context(int32_t contextId);

/**
 * Copies the text of the last failure into pBuffer, NUL-terminated.
 *
 * @param contextId  a context handle, or -1 for the text of the last failed
 *                   zelvo_pamrix_gl_create_context().
 * @param pBuffer    receives the text and a NUL; may be NULL when
 *                   bufferSize is 0 or less (query the length first).
 * @param bufferSize size of pBuffer in bytes, the NUL included.
 * @param pLength    out: the length of the text without the NUL; always
 *                   written when the handle is valid.
 * @return SUCCESS: the text was copied (a successful read of a context's
 *         details clears them; the creation text is kept);
 *         BUFFER_TOO_SMALL when length >= bufferSize (details kept, call
 *         again with length + 1 bytes); INVALID_ARGUMENT (returned directly)
 *         for a NULL pLength, or a NULL pBuffer with a positive size;
 *         UNKNOWN_HANDLE, also for -1 when no creation has failed since the
 *         last successful one.
 * Any thread; does not need the GL context.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_last_error_details(int32_t contextId, char* pBuffer,
                                                                         int32_t bufferSize, uint32_t* pLength);

/**
 * Reports whether the context's stream textures are mipmapped.
 * @param contextId      the context.
 * @param pOptimizedType out: ZELVO_PAMRIX_STREAM_MIPMAPPED (0) or
 *                       ZELVO_PAMRIX_STREAM_NOT_MIPMAPPED (1).
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT (directly) for NULL.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_stream_optimized_type(int32_t contextId,
                                                                            uint32_t* pOptimizedType);

/**
 * Sets the non-Orvana camera mode of a context. The mode changes how the
 * data bounds are derived from the next frame whose bounds are computed and
 * how the immersive view is steered (by shift and zoom only).
 * @return SUCCESS or UNKNOWN_HANDLE.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_non_orvana_cam_mode_setting(int32_t contextId, bool nonOrvana);

/**
 * Reads the non-Orvana camera mode.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "pNonOrvana can't be NULL".
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_non_orvana_cam_mode_setting(int32_t contextId, bool* pNonOrvana);

/**
 * Reads the mosaic size: that of the context's mosaic stream (the most
 * recently created stream whose first layout had two or more facets), or
 * else the context's own default (864 x 2680 until a layout changes it).
 * @return SUCCESS; UNKNOWN_HANDLE;
 *         INVALID_ARGUMENT "pHeight and pWidth can't be NULL".
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_mosaic_dim(int32_t contextId, uint64_t* pWidth,
                                                                 uint64_t* pHeight);

/* ------------------------------------------------------------------------ */
/* Video streams                                                             */
/* ------------------------------------------------------------------------ */
/*
 * A stream is one camera stream on a context. Its frames are written by the
 * caller into frame buffers that the stream lends out: mapped OpenGL
 * pixel-unpack buffers, one per plane. A frame buffer holds one decoded
 * frame of width x height pixels:
 *   I420: three tightly packed planes, Y (width x height bytes), then Cb and
 *         Cr (width/2 x height/2 bytes each, rounded down);
 *   BGRA: one plane of width x height pixels of 4 bytes (blue, green, red,
 *         alpha in memory order), rows without padding.
 * All stream functions issue GL commands: call them with the context's GL
 * context current, and never on one stream from two threads at once.
 */

/**
 * Creates a video stream on a context.
 *
 * @param contextId       the context.
 * @param streamId        out: the new stream handle.
 * @param layoutInfo      the camera's layout info string ("v1,..." or
 *                        "v2,..."), NUL-terminated; parsed through a
 *                        process-wide cache.
 * @param width, height   the mosaic size in pixels (not 0).
 * @param numFrameBuffers how many frame buffers can be lent out at once (0
 *                        is accepted; every zelvo_pamrix_gl_get_frame_buffer
 *                        then fails).
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "NULL ptr",
 *         "NULL layout info string", "invalid stream dimensions" (also for a
 *         size whose byte count cannot be represented), a layout parser text
 *         or "invalid stream size(s)" (no facet with pixels);
 *         UNSUPPORTED_VERSION "Invalid Version"; GL_UNSUPPORTED
 *         "Video stream size exceeds openGL texture limit of N"; FAILURE
 *         "Stream size too big for the configured streaming format. Must use
 *         I420 format" or a failed GL call; OUT_OF_MEMORY.
 * The stream becomes the context's mosaic stream when its layout has two or
 * more facets (see zelvo_pamrix_get_mosaic_dim).
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_create_video_stream(int32_t contextId, int32_t* streamId,
                                                                         const char* layoutInfo, size_t width,
                                                                         size_t height, size_t numFrameBuffers);

/**
 * Deletes a stream and its frame buffers; addresses still lent out become
 * invalid. @return SUCCESS or UNKNOWN_HANDLE.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_delete_video_stream(int32_t streamId);

/**
 * Replaces the stream's layout and mosaic size. The data bounds are derived
 * again from the next uploaded frame. A change of the pixel count needs all
 * frame buffers handed back first ("Must release all frame buffers before
 * attempting to resize the video stream"); with the same pixel count,
 * lent-out buffers stay valid.
 * @return as zelvo_pamrix_gl_create_video_stream; the stream stays usable
 *         after a failure.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_update_stream_layout(int32_t streamId, const char* layoutInfo,
                                                                          size_t width, size_t height);

/**
 * Parses layoutInfo, moves the destination rectangle of every facet of
 * facetType (every facet for -1) to position/extent (dstY/dstHeight when
 * vertical is 1, otherwise dstX/dstWidth), and applies the result as
 * zelvo_pamrix_gl_update_stream_layout does. The new values are not checked.
 * @return as zelvo_pamrix_gl_update_stream_layout; INVALID_ARGUMENT
 *         "Facettype not found in layoutstring" when no facet was moved.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_update_layout_dest(int32_t streamId, const char* layoutInfo,
                                                                        int32_t facetType, bool vertical,
                                                                        float position, float extent, size_t width,
                                                                        size_t height);

/**
 * Lends out the next free frame buffer (round robin) and returns the address
 * of each plane: plane0 is Y (I420) or the BGRA pixels; plane1 and plane2 are
 * Cb and Cr (I420 only; they may be NULL for BGRA). The memory is write-only
 * and stays valid until the buffer is released or the stream deleted. On
 * return the last plane's buffer is bound to GL_PIXEL_UNPACK_BUFFER. The GL
 * commands still pending are submitted first (glFlush), so that a view just
 * drawn is drawn while the caller writes the frame.
 * @return SUCCESS; INVALID_ARGUMENT "NULL pointer" or
 *         "Attempt to get too many buffers - need to release a buffer first";
 *         FAILURE when GL cannot map the buffer (it stays free).
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_get_frame_buffer(int32_t streamId, void** plane0, void** plane1,
                                                                      void** plane2);

/**
 * Hands a lent-out frame buffer back, identified by its plane0 address. With
 * upload, the frame is copied facet by facet into the context's textures
 * (and, after a layout change, measured for the data bounds); without, it is
 * dropped and the textures keep the previous frame. On cube maps the copy
 * covers the cube faces that the renders since the previous upload sampled
 * (every face when nothing rendered), and without mip levels only the parts
 * of them those renders reached; the rest follows from the frame buffer when
 * a render reaches it, before the buffer is lent out again or another stream
 * of the context uploads, and when the layout changes or the stream is
 * deleted.
 * @return SUCCESS; INVALID_ARGUMENT "NULL pointer" or "Unknown frame pointer";
 *         FAILURE / OUT_OF_MEMORY for a failed GL call.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_release_frame_buffer(int32_t streamId, void* frame, bool upload);

/* ------------------------------------------------------------------------ */
/* View generators                                                           */
/* ------------------------------------------------------------------------ */
/*
 * A view generator draws one dewarped view of the context's stream textures
 * with one full-screen quad: an immersive (perspective) view, a Mercator
 * panorama or a 270-degree panorama. A new view is 1 x 1 pixels: resize it.
 * Functions whose names contain "gl_" need the context's GL context current.
 * The first view of a context enables blending in the GL context with
 * glBlendFunc(GL_SRC_ALPHA, GL_SRC_COLOR) and leaves it so. A view's picture
 * is drawn unblended, so it does not depend on the clear colour; only the
 * motion grid is blended over it.
 */

/** View kind of zelvo_pamrix_gl_create_view_generator: the immersive view. */
#define ZELVO_PAMRIX_VIEW_IMMERSIVE 0u
/** View kind: the Mercator panorama. */
#define ZELVO_PAMRIX_VIEW_MERCATOR 1u
/** View kind: the 270 panorama. */
#define ZELVO_PAMRIX_VIEW_OPTIMIZED_270 2u

/**
 * Creates a view of the given kind on a context. The view starts at the
 * centre of the context's data bounds and follows them while it is not
 * steered.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "NULL ptr", or directly
 *         for an unknown view type; FAILURE for a shader that does not
 *         compile or link (the driver's log is the error text), an incomplete
 *         off-screen framebuffer ("Failed to create frame buffer") or a failed
 *         GL call (also one left pending by the caller: "Errors prior to
 *         ViewGeneratorBase construction").
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_create_view_generator(int32_t contextId, uint32_t viewType,
                                                                           int32_t* viewId);

/** Deletes a view and its GL objects. @return SUCCESS or UNKNOWN_HANDLE. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_delete_view_generator(int32_t viewId);

/**
 * Draws the view into the framebuffer bound now, filling the viewport. The
 * framebuffer is cleared first with the caller's clear colour; nothing more is
 * drawn until the first frame after a layout change has given the context
 * data bounds. The viewport is set to the view size only after the view was
 * resized (the caller may own it otherwise). Leaves no program and no array
 * or element buffer bound; the stream textures stay bound on the first texture
 * units and the overlay on the next one, which stays active. The overlay
 * follows the viewport wherever it starts in the framebuffer. Views drawn into
 * tiles of one framebuffer: the caller sets each tile's viewport and a scissor
 * around it (the clear obeys the scissor test and covers the whole
 * framebuffer without it).
 * @return SUCCESS; FAILURE / OUT_OF_MEMORY for a GL error pending before the
 *         call ("Errors prior to call to ViewGeneratorBase::render" with the
 *         codes) or a failed GL call.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_render_direct(int32_t viewId);

/**
 * Renders the view off screen and copies it into outputBuffer: view-height
 * rows of rowStride pixels, top row first, each pixel 4 bytes in memory order
 * blue, green, red, alpha; only the first view-width pixels of each row are
 * written. The buffer needs (height - 1) x rowStride + width pixels.
 * Afterwards GL_FRAMEBUFFER is bound to 0 and GL_PACK_ROW_LENGTH is rowStride;
 * a pixel-pack buffer the caller left bound is not used (and stays bound).
 * @return SUCCESS; INVALID_ARGUMENT "NULL pointer" or "rowStride cannot be
 *         smaller than the width of the view"; as zelvo_pamrix_gl_render_direct.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_render_to_buffer(int32_t viewId, void* outputBuffer,
                                                                      int32_t rowStride);

/**
 * Points the view at a direction (radians). Immersive view: the centre of the
 * view, kept inside the data bounds by the PTZ limit options; ignored in the
 * non-Orvana camera mode. Mercator view: the pan of the panorama's centre
 * while the data cover the full circle (the tilt is ignored). 270 view:
 * ignored. @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "pan must be a
 * finite number" (or "tilt ...") for a NaN or infinite angle, changing nothing.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_view_angle(int32_t viewId, float pan, float tilt);

/** Reads the view angle, each angle in [0, 2 pi). INVALID_ARGUMENT (directly)
 *  for a NULL output. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_view_angle(int32_t viewId, float* pPan, float* pTilt);

/**
 * Adds (shiftX, shiftY) to the immersive view's shift of the view plane, in
 * units of half the view height at the focal distance; only in the non-Orvana
 * camera mode. The panoramas ignore it. @return SUCCESS; UNKNOWN_HANDLE;
 * INVALID_ARGUMENT "shiftX must be a finite number" (or "shiftY ...").
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_view_shift(int32_t viewId, float shiftX, float shiftY);

/** Reads the view shift. INVALID_ARGUMENT (directly) for a NULL output. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_view_shift(int32_t viewId, float* pShiftX, float* pShiftY);

/**
 * Sets the zoom in the relative scale: 0 is the smallest zoom allowed at the
 * current angle (m, see zelvo_pamrix_get_minimum_zoom_2), 1 the narrowest
 * view; the stored zoom becomes (1 - m) zoom + m. Immersive view only (the
 * panoramas ignore zoom). Zoom 0 is a vertical field of view of pi/2, zoom 1
 * of pi/100. @return SUCCESS; FAILURE "illegal zoom value" when the stored
 * zoom would leave [0, 1]; INVALID_ARGUMENT "zoom must be a finite number"
 * for a NaN or infinite zoom (all views).
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_zoom(int32_t viewId, float zoom);

/** Sets the stored zoom in [0, 1] directly. @return as zelvo_pamrix_set_zoom. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_zoom_2(int32_t viewId, float zoom);

/** The smallest stored zoom that keeps the immersive view inside the data
 *  bounds at their centre (0 for the panoramas). INVALID_ARGUMENT (directly)
 *  for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_minimum_zoom_2(int32_t viewId, float* pMinimumZoom);

/** The zoom in the relative scale of zelvo_pamrix_set_zoom; 1 when the
 *  minimum zoom at the current angle is 1 (the scale has a single point).
 *  INVALID_ARGUMENT (directly) for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_zoom(int32_t viewId, float* pZoom);

/** The stored zoom in [0, 1]. INVALID_ARGUMENT (directly) for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_zoom_2(int32_t viewId, float* pZoom);

/**
 * Resizes the view (pixels, both at least 1). A real change of size clears
 * the overlay. @return SUCCESS; INVALID_ARGUMENT "invalid width and/or height
 * for view"; GL_UNSUPPORTED when a side exceeds GL_MAX_TEXTURE_SIZE,
 * GL_MAX_RENDERBUFFER_SIZE or GL_MAX_VIEWPORT_DIMS ("view size W x H exceeds
 * the OpenGL limit <name> of <value>"), checked before any GL call;
 * FAILURE "Failed to create frame buffer", a failed GL call, or one left
 * pending by the caller ("Errors prior to call to ViewGeneratorBase::resize");
 * OUT_OF_MEMORY. On any failure the view keeps its previous size, framebuffer
 * and overlay and stays usable.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_resize_view(int32_t viewId, int32_t width, int32_t height);

/** Reads the view size. INVALID_ARGUMENT (directly) for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_view_size(int32_t viewId, int32_t* pWidth, int32_t* pHeight);

/**
 * PTZ limits of the immersive view (the panoramas only store them).
 * limitMode 0: no limits; 1 (default): the whole view stays inside the data
 * bounds and the zoom never falls below what that needs; 2: only the view
 * centre stays inside; other values hold the centre at the middle of the
 * bounds. raiseZoomOnAngleChange / lowerZoomOnAngleChange (mode 1): an angle
 * change raises / lowers the zoom to what the new angle needs (defaults
 * false); limitAnglesOnZoomChange (default true): a zoom change moves the
 * angle back inside the limits. @return SUCCESS or UNKNOWN_HANDLE.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_ptz_limit_options(int32_t viewId, uint32_t limitMode,
                                                                        bool raiseZoomOnAngleChange,
                                                                        bool lowerZoomOnAngleChange,
                                                                        bool limitAnglesOnZoomChange);

/** Reads the PTZ limit options. INVALID_ARGUMENT (directly) for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_ptz_limit_options(int32_t viewId, uint32_t* pLimitMode,
                                                                        bool* pRaiseZoomOnAngleChange,
                                                                        bool* pLowerZoomOnAngleChange,
                                                                        bool* pLimitAnglesOnZoomChange);

/** Sets the colour drawn where the view has no picture (letterbox bands and
 *  the outline of the 270 view); white by default. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_letterboxing_color(int32_t viewId, uint8_t red, uint8_t green,
                                                                         uint8_t blue);

/** Reads the letterboxing colour. INVALID_ARGUMENT (directly) for NULL. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_letterboxing_color(int32_t viewId, uint8_t* pRed, uint8_t* pGreen,
                                                                         uint8_t* pBlue);

/* ------------------------------------------------------------------------ */
/* Data bounds and camera corrections                                        */
/* ------------------------------------------------------------------------ */
/*
 * The data bounds say which part of the sphere holds picture data; they are
 * derived from the facets and from the first frame uploaded after a layout
 * change, and are all 0 until then. Corridor mode (a camera turned by a
 * quarter turn) and camera tilt are corrections the views apply while their
 * switch is on; a layout string reports both values, the override functions
 * replace them. Every view of the context follows a change at once.
 */

/**
 * Reads the data bounds as a centre and an extent (radians): the centre pan
 * and tilt (origin plus centre, not wrapped), the angular width and height.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "pPanRadians can't be
 *         NULL", "pTiltRadians can't be NULL", "pAngularWidth can't be NULL"
 *         or "pAngularHeight can't be NULL".
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_data_bounds(int32_t contextId, float* pPanRadians,
                                                                  float* pTiltRadians, float* pAngularWidth,
                                                                  float* pAngularHeight);

/**
 * Reads the data bounds as ranges relative to their origin: pan start in
 * [0, 2 pi) and pan end = start + width (it may exceed 2 pi); tilt likewise
 * (a start below the horizon is reported near 2 pi); and the origin.
 * zelvo_pamrix_map_spherical_coordinates() turns a relative direction into
 * an absolute one. @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT
 * "p...Radians can't be NULL" naming the first NULL pointer.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_data_bounds_2(int32_t contextId, float* pPanStartRadians,
                                                                    float* pPanEndRadians, float* pTiltStartRadians,
                                                                    float* pTiltEndRadians, float* pOriginPanRadians,
                                                                    float* pOriginTiltRadians);

/** Switches the corridor-mode correction on or off (off initially). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_enable_corridor_mode_correction(int32_t contextId, bool enable);

/** The corridor mode in effect: the reported mode while the correction is on,
 *  else false. INVALID_ARGUMENT "pCorridorMode can't be NULL". */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_corridor_mode(int32_t contextId, bool* pCorridorMode);

/** Replaces the reported corridor mode. The reported camera tilt becomes the
 *  tilt in effect, so with tilt correction off it is set to 0. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_override_corridor_mode(int32_t contextId, bool corridorMode);

/** Switches the camera tilt correction on or off (off initially). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_enable_camera_tilt_correction(int32_t contextId, bool enable);

/** The camera tilt in effect (radians): the reported tilt while the
 *  correction is on, else 0. INVALID_ARGUMENT "pTiltAngle can't be NULL". */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_camera_tilt_angle(int32_t contextId, float* pTiltAngle);

/** Replaces the reported camera tilt. The reported corridor mode becomes the
 *  mode in effect, so with corridor correction off it is set to false.
 *  INVALID_ARGUMENT "tiltAngle must be a finite number" for NaN or infinity. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_override_camera_tilt_angle(int32_t contextId, float tiltAngle);

/* ------------------------------------------------------------------------ */
/* Coordinate conversions                                                    */
/* ------------------------------------------------------------------------ */
/*
 * Conversions between view pixels, directions (pan, tilt in radians) and
 * mosaic pixels of one view. None of them issues GL commands. The mosaic is
 * that of the context's mosaic stream, or the context's own default mosaic.
 * The mosaic rules for side faces scale columns over the whole mosaic width:
 * they hold for the camera's stacked layouts, in which every side facet spans
 * the full width of the mosaic and of its cube face, not for facets placed
 * side by side. A position outside the view or in a letterbox band, and a
 * direction outside the view, give INVALID_ARGUMENT with a text. A mosaic
 * coordinate of -1 stands for "no mosaic position": both are -1 for a
 * direction no facet shows, while a direction just above a facet's top edge
 * keeps its column with the row -1. At a facet's right or bottom edge the
 * column or row may equal the facet's end (the mosaic width or height for the
 * last facet). The top face has no mosaic picture.
 */

/** View pixel to mosaic pixel; -1, -1 (result SUCCESS) outside the view or in
 *  a letterbox band; -1 in a coordinate where no facet shows the pixel (see
 *  above). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_view_to_mosaic_pos(int32_t viewId, int32_t viewX, int32_t viewY,
                                                                        int32_t* pMosaicX, int32_t* pMosaicY);

/** Mosaic pixel to view pixel. OUT_OF_RANGE (details unchanged) when no facet
 *  contains the position; INVALID_ARGUMENT when it is not in the view. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_mosaic_pos_to_view(int32_t viewId, int32_t* pViewX,
                                                                        int32_t* pViewY, int32_t mosaicX,
                                                                        int32_t mosaicY);

/** Direction to mosaic pixel; -1 in a coordinate when no facet shows it (see
 *  above). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_spherical_to_mosaic_pos(int32_t viewId, float pan, float tilt,
                                                                             int32_t* pMosaicX, int32_t* pMosaicY);

/** Mosaic pixel to direction (each angle in [0, 2 pi)). OUT_OF_RANGE (details
 *  unchanged, outputs untouched) when no facet contains the position. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_mosaic_pos_to_spherical(int32_t viewId, float* pPan, float* pTilt,
                                                                             int32_t mosaicX, int32_t mosaicY);

/** The mosaic size of the view's context (as zelvo_pamrix_get_mosaic_dim). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_get_mosaic_dimension(int32_t viewId, uint64_t* pWidth,
                                                                          uint64_t* pHeight);

/** The angles between the centres of the outermost pixels of the view's
 *  middle row and column (radians). */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_view_angular_size(int32_t viewId, float* pAngularWidth,
                                                                        float* pAngularHeight);

/** Direction to view pixel. INVALID_ARGUMENT "given spherical coordinates are
 *  outside the view area. ..." or, for the immersive view, "given spherical
 *  coordinates don't intersect the view plane"; outputs written only on
 *  success. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_spherical_to_view(int32_t viewId, float pan, float tilt,
                                                                    int32_t* pViewX, int32_t* pViewY);

/** View pixel to direction. INVALID_ARGUMENT "given position x:<x> is outside
 *  of current view: <width>" (likewise for y) or "given position is in
 *  lower|upper|right|left letterbox area". The bands are judged by the pixel
 *  index: with the picture filling rows 100 to 300 of a 400-row view (exactly
 *  half), rows 100 and 300 count as picture and 99 and 301 as band. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_view_to_spherical(int32_t viewId, int32_t viewX, int32_t viewY,
                                                                    float* pPan, float* pTilt);

/* ------------------------------------------------------------------------ */
/* Overlay bitmap                                                            */
/* ------------------------------------------------------------------------ */

/**
 * Copies a BGRA bitmap (width x height pixels, rows top first, tightly packed,
 * 4 bytes per pixel in memory order blue, green, red, alpha) into the view's
 * overlay at view pixel (x, y) from the top-left corner. The overlay is the
 * size of the view and is blended over every render (alpha 255 replaces the
 * picture, 0 leaves it); pixels replace what was there (alpha 0 erases). It
 * stays fixed to the view's pixels until a resize to another size clears it.
 * Needs the GL context current.
 * @return SUCCESS; INVALID_ARGUMENT (directly) for NULL pixels; OUT_OF_RANGE
 *         "image width and height must be non-zero", "x (and/or) y offset for
 *         overlay bitmap is beyond view" or "overlay image dimensions with
 *         offsets extend beyond view".
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_add_bitmap_to_overlay(int32_t viewId, uint32_t x, uint32_t y,
                                                                           uint32_t width, uint32_t height,
                                                                           const void* pixels);

/* ------------------------------------------------------------------------ */
/* Motion grid                                                               */
/* ------------------------------------------------------------------------ */

/**
 * Lays a grid of columns x rows cells over a panorama view; motionArray holds
 * one byte per cell, rows top first, nonzero flagging the cell. Flagged cells
 * are drawn translucent red (red + 0.5, green and blue 0 by the blend
 * function) when display is true; cells none of whose corners has a mosaic
 * position (wholly in a letterbox band, or showing only the top face) are
 * dropped. The grid is fixed to the view as it is at this call. The
 * immersive view accepts a grid but never draws it. Needs the GL context
 * current.
 * @return SUCCESS; INVALID_ARGUMENT "Motion Array passed is NULL" or "motion
 *         grid too large: more than 65536 vertices" ((columns + 1) x
 *         (rows + 1) vertices must be indexable with 16 bits); FAILURE for
 *         a failed GL call or a motion shader that does not build.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_apply_motion_grid(int32_t viewId, const uint8_t* motionArray,
                                                                       uint32_t columns, uint32_t rows, bool display);

/** Shows or hides the motion grid of a view. */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_gl_display_motion_grid(int32_t viewId, bool display);

/**
 * Translates the flagged cells into the camera's motion block array over the
 * mosaic: blocks of blockWidth x blockHeight pixels, ceil(W / blockWidth)
 * per row, rows top first; a block's byte is 1 where a flagged cell covers
 * it, else 0. At most arraySize bytes are written; *blocksWritten says how
 * many. With no active cell nothing is written (not even *blocksWritten).
 * @return SUCCESS; INVALID_ARGUMENT "argument null for camera motion array or
 *         blocks written parameter" or "block width and height must be
 *         non-zero"; FAILURE "motion grid not supported for current view" for
 *         the immersive view.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result
zelvo_pamrix_gl_load_camera_motion_block_array(int32_t viewId, uint8_t* cameraArray, size_t arraySize,
                                               uint32_t blockHeight, uint32_t blockWidth, uint32_t* blocksWritten);

/* ------------------------------------------------------------------------ */
/* Directions                                                                */
/* ------------------------------------------------------------------------ */

/**
 * Re-expresses a direction given relative to a reference orientation
 * (rotationPan, rotationTilt) in the fixed frame: the direction (pan, tilt)
 * is turned by the pan/tilt rotation. Results: pan in [0, 2 pi); tilt in
 * [0, pi/2] above the horizon and (3 pi/2, 2 pi) below it (a depression of
 * d is 2 pi - d); straight down is 3 pi/2.
 * Frame: Y up; pan 0, tilt 0 looks along +Z; pan pi/2 along +X.
 * @return SUCCESS; INVALID_ARGUMENT for a NULL output or an angle that is
 * NaN or infinite. No context, any thread.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_map_spherical_coordinates(float pan, float tilt, float rotationPan,
                                                                            float rotationTilt, float* pOutPan,
                                                                            float* pOutTilt);

/* ------------------------------------------------------------------------ */
/* Camera metadata                                                           */
/* ------------------------------------------------------------------------ */

/**
 * Extracts the camera's metadata records from one H.264 SEI NAL unit
 * (user_data_unregistered with the camera's UUID), as a demultiplexer hands
 * it over: without start code, emulation-prevention bytes included.
 *
 * @param nalUnit          the NAL unit.
 * @param nalUnitSize      its length in bytes.
 * @param data1491         receives the value of record 1491 and a NUL; may be
 *                         NULL when data1491Size is 0 or less.
 * @param data1491Size     the size of data1491 in bytes.
 * @param data1491Length   out: the length of that value (without NUL).
 * @param data1490         receives the value of record 1490 without its
 *                         first two bytes, and a NUL; may be NULL when
 *                         data1490Size is 0 or less.
 * @param data1490Size     the size of data1490 in bytes.
 * @param data1490Length   out: the length of that value.
 * Values are byte strings and may contain NUL bytes; use the lengths.
 * @return SUCCESS (a packet with another UUID gives two empty values);
 *         INVALID_ARGUMENT for NULL arguments or a malformed packet (outputs
 *         untouched); BUFFER_TOO_SMALL when a value and its NUL do not fit
 *         (lengths written, nothing copied; a size of 0 never fits);
 *         OUT_OF_MEMORY.
 * No context, any thread, also concurrently.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H264(
    const uint8_t* nalUnit, int32_t nalUnitSize, char* data1491, int32_t data1491Size, uint32_t* data1491Length,
    char* data1490, int32_t data1490Size, uint32_t* data1490Length);

/* ------------------------------------------------------------------------ */
/* Functions from version 1.1 on                                            */
/* ------------------------------------------------------------------------ */

/**
 * Extracts the camera's metadata records from one H.265 (HEVC) SEI NAL unit,
 * exactly as zelvo_pamrix_extract_metadata_from_H264() does for H.264: the
 * same parameters, results and records. The unit, without start code and
 * with its emulation-prevention bytes, starts with the two-byte NAL unit
 * header of a prefix SEI (nal_unit_type 39) or a suffix SEI (type 40) of the
 * base layer (nuh_layer_id 0) with a valid temporal id (nuh_temporal_id_plus1
 * not 0); its first SEI message is user_data_unregistered.
 * @return SUCCESS (a packet with another UUID gives two empty values);
 *         INVALID_ARGUMENT for NULL arguments, a unit shorter than 4 bytes,
 *         another NAL unit type, a layer id other than 0, a temporal id plus 1
 *         of 0, another first SEI message or a malformed packet (outputs
 *         untouched); BUFFER_TOO_SMALL when a value and its NUL do not fit
 *         (lengths written, nothing copied); OUT_OF_MEMORY.
 * No context, any thread, also concurrently.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H265(
    const uint8_t* nalUnit, int32_t nalUnitSize, char* data1491, int32_t data1491Size, uint32_t* data1491Length,
    char* data1490, int32_t data1490Size, uint32_t* data1490Length);

/**
 * Points and zooms a view in one call, with a result that depends on the
 * arguments, the data bounds, the view's size and its PTZ limit options
 * alone, never on the view's previous angle or zoom.
 *
 * Immersive view: the view takes the pose that a view just created (same
 * size and options) takes from zelvo_pamrix_set_zoom(zoom) followed by
 * zelvo_pamrix_set_view_angle(pan, tilt): the zoom first, then the angle
 * kept inside the data bounds for the new zoom. In the non-Orvana camera
 * mode only the zoom is applied. Mercator view: the pan as
 * zelvo_pamrix_set_view_angle sets it. 270 view: nothing to set.
 *
 * @param viewId    the view.
 * @param pan, tilt  the direction, radians.
 * @param zoom       relative zoom as in zelvo_pamrix_set_zoom: 0 the widest
 *                   view allowed, 1 the narrowest.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT "pan must be a finite
 *         number" (or "tilt ...", "zoom ...") for a NaN or infinite value;
 *         OUT_OF_RANGE "zoom must lie in [0, 1]". A failure changes nothing.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_view_pose(int32_t viewId, float pan, float tilt, float zoom);

/**
 * The version of the library that is loaded: the ZELVO_PAMRIX_VERSION_*
 * macros of the header it was built with. A program compares them with the
 * macros it was compiled with to learn which library it runs against.
 * @return SUCCESS; INVALID_ARGUMENT for a NULL output (nothing written).
 * No context, any thread.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_version(uint32_t* pMajor, uint32_t* pMinor, uint32_t* pPatch);

/** Level of the log, the most severe: OpenGL errors. */
#define ZELVO_PAMRIX_LOG_ERROR 0u
/** Level of the log: failed calls. */
#define ZELVO_PAMRIX_LOG_WARNING 1u
/** Level of the log: objects, choices and changes. */
#define ZELVO_PAMRIX_LOG_INFO 2u
/** Level of the log, the least severe: each frame and each render. */
#define ZELVO_PAMRIX_LOG_DEBUG 3u

/**
 * Receives one message of the log: its level (ZELVO_PAMRIX_LOG_*), the text
 * (one line without a line break, valid during the call only) and the
 * userData given with zelvo_pamrix_set_log_callback. It runs on the thread
 * that made the library call the message belongs to, possibly on several
 * threads at once. It must return normally and must not call
 * zelvo_pamrix_set_log_callback; messages the library would produce while
 * the callback runs on the same thread are dropped.
 */
typedef void (*zelvo_pamrix_log_callback)(uint32_t level, const char* message, void* userData);

/**
 * Installs the process-wide log callback, which receives the messages of
 * the given level and the more severe ones; a NULL callback removes it.
 * There is none until one is installed, and then the library says nothing.
 * When the call returns, no call of the previous callback is running any
 * more and none follows. Formatting and delivery cost nothing for the
 * levels not installed.
 *
 * Messages, by level:
 *  - ERROR: every OpenGL error the library records, as "GL error: " and the
 *    error details (the call or check and the GL codes).
 *  - WARNING: every other failure of a call that is recorded in a context's
 *    error details or the creation error text, as "call failed with " and the
 *    result's name (INVALID_ARGUMENT and so on), ": " and the text.
 *  - INFO: a context created (sample format, storage of the frames, how mip
 *    levels are made, with the figures behind each choice, and the probe's
 *    timing and decision) or deleted; a stream created, its layout changed
 *    or deleted (mosaic size and facets); a view created, resized or deleted.
 *  - DEBUG: each frame handed over and each render.
 *
 * @param callback  the function that receives the messages, or NULL.
 * @param userData  handed to every call of callback.
 * @param level     the least severe level delivered, at most
 *                  ZELVO_PAMRIX_LOG_DEBUG.
 * @return SUCCESS; INVALID_ARGUMENT for a level above DEBUG (nothing
 *         changed); FAILURE when called from inside the callback (nothing
 *         changed). No context, any thread.
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_log_callback(zelvo_pamrix_log_callback callback, void* userData,
                                                                   uint32_t level);

/** YCbCr matrix of a context (zelvo_pamrix_set_color_encoding): BT.601. */
#define ZELVO_PAMRIX_COLOR_MATRIX_BT601 0u
/** YCbCr matrix: BT.709. */
#define ZELVO_PAMRIX_COLOR_MATRIX_BT709 1u
/** BT.2020 non-constant luminance. */
#define ZELVO_PAMRIX_COLOR_MATRIX_BT2020 2u
/** YCbCr matrix: SMPTE 240M. */
#define ZELVO_PAMRIX_COLOR_MATRIX_SMPTE240M 3u

/**
 * Sets how the context's I420 frames encode colour: the YCbCr matrix and the
 * range of the 8-bit samples. Every view of the context converts with it from
 * its next render on. The coefficients follow from the matrix's Kr and Kb
 * (BT.601 0.299 and 0.114, BT.709 0.2126 and 0.0722, BT.2020 0.2627 and
 * 0.0593, SMPTE 240M 0.212 and 0.087) in double precision. Video range
 * (fullRange false) maps Y 16 to 235 onto black to white and Cb, Cr 16 to 240
 * about 128; full range maps Y 0 to 255 and Cb, Cr 0 to 255 about 128. Values
 * beyond a range clamp to black or full intensity.
 * A context never set converts BT.601 video range with the library's default
 * coefficients (1.164, 1.596, 0.392, 0.813, 2.017 about a chroma centre of
 * 0.5), which may differ from the exact conversion by one level; setting any
 * encoding, BT.601 video range included, converts exactly.
 * A BGRA context accepts and stores the encoding and ignores it.
 *
 * @param contextId  the context.
 * @param matrix     one of ZELVO_PAMRIX_COLOR_MATRIX_...
 * @param fullRange  true for full range, false for video (limited) range.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT for another matrix, with
 *         a text naming the parameter matrix (the encoding stays as it was).
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_set_color_encoding(int32_t contextId, uint32_t matrix,
                                                                     bool fullRange);

/**
 * Reads the context's colour encoding (zelvo_pamrix_set_color_encoding); a
 * context never set reports ZELVO_PAMRIX_COLOR_MATRIX_BT601 and video range.
 * @param contextId   the context.
 * @param pMatrix     out: one of ZELVO_PAMRIX_COLOR_MATRIX_...
 * @param pFullRange  out: true for full range.
 * @return SUCCESS; UNKNOWN_HANDLE; INVALID_ARGUMENT for a NULL pointer, with
 *         a text naming it (nothing written).
 */
ZELVO_PAMRIX_API zelvo_pamrix_result zelvo_pamrix_get_color_encoding(int32_t contextId, uint32_t* pMatrix,
                                                                     bool* pFullRange);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PAMRIX_PAMRIX_H */
