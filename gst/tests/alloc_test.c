/* Heap allocations pamrixdewarp makes per frame in steady state, on both
 * outputs (GL memory through render_direct, system-memory BGRA through
 * render_to_buffer), with one and with three request pads, with and without
 * camera metadata in the input.
 *
 * What is counted: calls of malloc, calloc and realloc (this program's own,
 * which every library in the process calls; GSlice hands its blocks out
 * from malloc as the test's G_SLICE=always-malloc says) made on the
 * streaming thread while the element's chain function runs, left out:
 *  - gst_buffer_pool_acquire_buffer, the buffer pools' own work;
 *  - gst_pad_push, the downstream elements' work;
 *  - gst_gl_context_thread_add, GstGL's hand-over to its thread: what runs
 *    there (the element's GL work and the library's rendering, GL driver
 *    included) is counted apart, on GstGL's thread, and only reported;
 *  - the library's metadata extraction (zelvo_pamrix_extract_metadata_from_H264
 *    and _H265), counted apart and reported;
 *  - the bus message of the camera's records: gst_structure_new,
 *    gst_buffer_new_memdup, gst_message_new_element and
 *    gst_element_post_message, counted apart.
 * The element's own allocations must be none. */
#include "test_support.h"

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/gl/gl.h>
#include <pamrix/pamrix.h>

#include <dlfcn.h>
#include <stdarg.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAMRIX_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
/* Clang reports its sanitizers through __has_feature instead of predefined macros, and the nested
   #if keeps the test away from preprocessors that do not know __has_feature. */
#define PAMRIX_OWN_MALLOC 0
#endif
#endif
#ifndef PAMRIX_OWN_MALLOC
#define PAMRIX_OWN_MALLOC 1
#endif

/* This program's stand-ins, seen by every library (the build hides
 * symbols by default). */
#define STAND_IN __attribute__((visibility("default")))

enum { COUNT_NONE, COUNT_ELEMENT, COUNT_MESSAGE, COUNT_GL_THREAD, COUNT_EXTRACT, N_COUNTS };
/* Thread-local, so that a allocation is charged to what its own thread is doing: while the
   streaming thread is at COUNT_ELEMENT, GstGL's thread can be at COUNT_GL_THREAD. Threads the test
   never touches start at COUNT_NONE and count nothing. */
static __thread int counting = COUNT_NONE;
/* Shared between the streaming thread and GstGL's thread, hence the atomic access. The test sets
   the counts to 0 before each frame and reads them after it. */
static gint counts[N_COUNTS];

/* One allocation of the kind (apart so that a debugger can stop on it). */
__attribute__((noinline)) static void note_allocation(int kind) { g_atomic_int_inc(&counts[kind]); }

#if PAMRIX_OWN_MALLOC
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t n, size_t size);
extern void* __libc_realloc(void* p, size_t size);

STAND_IN void* malloc(size_t size) {
    if (counting != COUNT_NONE) note_allocation(counting);
    return __libc_malloc(size);
}
STAND_IN void* calloc(size_t n, size_t size) {
    if (counting != COUNT_NONE) note_allocation(counting);
    return __libc_calloc(n, size);
}
/* Counts the call, not the growth: a realloc that shrinks a block or extends it in place counts as
   one, like a realloc that moves it. */
STAND_IN void* realloc(void* p, size_t size) {
    if (counting != COUNT_NONE) note_allocation(counting);
    return __libc_realloc(p, size);
}
#endif

/* The real functions behind the ones this program puts in front of them. */
static GstFlowReturn (*real_acquire)(GstBufferPool*, GstBuffer**, GstBufferPoolAcquireParams*);
static GstFlowReturn (*real_push)(GstPad*, GstBuffer*);
static void (*real_thread_add)(GstGLContext*, GstGLContextThreadFunc, gpointer);
static GstBuffer* (*real_memdup)(gconstpointer, gsize);
static GstMessage* (*real_new_element)(GstObject*, GstStructure*);
static gboolean (*real_post)(GstElement*, GstMessage*);

/* Looks a real function up on its first use. */
#define RESOLVE_IN(library, fn, name)                                                                                  \
    do {                                                                                                               \
        if ((fn) != NULL) break;                                                                                       \
        void* found = dlsym(library, name);                                                                            \
        fail_unless(found != NULL, "%s not found", name);                                                              \
        memcpy(&(fn), &found, sizeof(fn));                                                                             \
    } while (0)

/* GstGL and the library come with the plugin, which GStreamer loads in a
 * scope of its own. */
static void* plugin_library(const char* name) {
    /* RTLD_NOLOAD yields a handle only to a library already in the process, so a second copy can
       never be loaded by mistake. RESOLVE_IN evaluates its library argument after its NULL check,
       so this runs once for each function looked up. */
    void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    fail_unless(library != NULL, "%s is not loaded", name);
    return library;
}

/* Runs `call` with the thread's counting switched to `mode` (only while the
 * element's own code is being counted). */
#define AS(mode, call)                                                                                                 \
    do {                                                                                                               \
        const int was = counting;                                                                                      \
        if (was == COUNT_ELEMENT) counting = (mode);                                                                   \
        call;                                                                                                          \
        counting = was;                                                                                                \
    } while (0)

/* Both statements are handed to AS as one argument, so the first lookup runs under the switched
   mode as well and what dlsym may allocate is not charged to the element. */
STAND_IN GstFlowReturn gst_buffer_pool_acquire_buffer(GstBufferPool* pool, GstBuffer** buffer,
                                                      GstBufferPoolAcquireParams* params) {
    GstFlowReturn r;
    AS(COUNT_NONE, RESOLVE_IN(RTLD_NEXT, real_acquire, "gst_buffer_pool_acquire_buffer");
       r = real_acquire(pool, buffer, params));
    return r;
}

/* The push runs the downstream chain on this same thread before it returns, so without the switch
   the harness's allocations would look like the element's. The old mode comes back for the rest of
   the chain function. */
STAND_IN GstFlowReturn gst_pad_push(GstPad* pad, GstBuffer* buffer) {
    GstFlowReturn r;
    AS(COUNT_NONE, RESOLVE_IN(RTLD_NEXT, real_push, "gst_pad_push"); r = real_push(pad, buffer));
    return r;
}

/* A variadic call cannot be forwarded to the real function, so the structure is built with the
   va_list variant. That is why there is no real_ pointer and no lookup for this one. */
STAND_IN GstStructure* gst_structure_new(const gchar* name, const gchar* first, ...) {
    va_list args;
    va_start(args, first);
    GstStructure* s;
    AS(COUNT_MESSAGE, s = gst_structure_new_valist(name, first, args));
    va_end(args);
    return s;
}

STAND_IN GstBuffer* gst_buffer_new_memdup(gconstpointer data, gsize size) {
    GstBuffer* b;
    AS(COUNT_MESSAGE, RESOLVE_IN(RTLD_NEXT, real_memdup, "gst_buffer_new_memdup"); b = real_memdup(data, size));
    return b;
}

STAND_IN GstMessage* gst_message_new_element(GstObject* src, GstStructure* structure) {
    GstMessage* m;
    AS(COUNT_MESSAGE, RESOLVE_IN(RTLD_NEXT, real_new_element, "gst_message_new_element");
       m = real_new_element(src, structure));
    return m;
}

/* Posting hands the message to the bus, whose queue may allocate; this is charged to COUNT_MESSAGE
   together with the building of the structure, the buffer and the message. */
STAND_IN gboolean gst_element_post_message(GstElement* element, GstMessage* message) {
    gboolean r;
    AS(COUNT_MESSAGE, RESOLVE_IN(RTLD_NEXT, real_post, "gst_element_post_message"); r = real_post(element, message));
    return r;
}

/* Carries the element's function and its argument through the single data pointer a GstGL job
   gets. */
typedef struct {
    GstGLContextThreadFunc func;
    gpointer data;
} GlJob;

/* Runs on GstGL's thread, whose counting variable is a different one from the streaming thread's.
   The old value is put back at the end, so work that thread does between jobs is not counted. */
static void counted_gl_job(GstGLContext* context, gpointer data) {
    GlJob* job = data;
    const int was = counting;
    counting = COUNT_GL_THREAD;
    job->func(context, job->data);
    counting = was;
}

/* Calls that do not come from the counted element code go straight through, for example those made
   while caps are set up or from inside a counted job. The element's calls are wrapped in
   counted_gl_job. */
STAND_IN void gst_gl_context_thread_add(GstGLContext* context, GstGLContextThreadFunc func, gpointer data) {
    if (real_thread_add == NULL) {
        /* Written out instead of using AS, which switches only from COUNT_ELEMENT: the first call
           may come in another mode, and the lookup must not be counted then either. */
        const int was = counting;
        counting = COUNT_NONE;
        RESOLVE_IN(plugin_library("libgstgl-1.0.so.0"), real_thread_add, "gst_gl_context_thread_add");
        counting = was;
    }
    if (counting != COUNT_ELEMENT) {
        real_thread_add(context, func, data);
        return;
    }
    /* The job can live on this stack frame because gst_gl_context_thread_add returns only after
       the function has run. */
    GlJob job = {func, data};
    AS(COUNT_NONE, real_thread_add(context, counted_gl_job, &job));
}

typedef zelvo_pamrix_result (*ExtractMetadata)(const uint8_t*, int32_t, char*, int32_t, uint32_t*, char*, int32_t,
                                               uint32_t*);
static ExtractMetadata real_extract[2];

static zelvo_pamrix_result extract(guint codec, const char* name, const uint8_t* unit, int32_t size, char* v1491,
                                   int32_t n1491, uint32_t* l1491, char* v1490, int32_t n1490, uint32_t* l1490) {
    zelvo_pamrix_result r;
    AS(COUNT_EXTRACT, RESOLVE_IN(plugin_library("libpamrix.so.1"), real_extract[codec], name);
       r = real_extract[codec](unit, size, v1491, n1491, l1491, v1490, n1490, l1490));
    return r;
}

STAND_IN zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H264(const uint8_t* unit, int32_t size, char* v1491,
                                                                     int32_t n1491, uint32_t* l1491, char* v1490,
                                                                     int32_t n1490, uint32_t* l1490) {
    return extract(0, "zelvo_pamrix_extract_metadata_from_H264", unit, size, v1491, n1491, l1491, v1490, n1490, l1490);
}

STAND_IN zelvo_pamrix_result zelvo_pamrix_extract_metadata_from_H265(const uint8_t* unit, int32_t size, char* v1491,
                                                                     int32_t n1491, uint32_t* l1491, char* v1490,
                                                                     int32_t n1490, uint32_t* l1490) {
    return extract(1, "zelvo_pamrix_extract_metadata_from_H265", unit, size, v1491, n1491, l1491, v1490, n1490, l1490);
}

/* The element's chain function, counted. */
static GstPadChainFunction element_chain;

/* Sets the mode outright instead of saving the old one, since the test pushes at COUNT_NONE. Going
   back to it at the end keeps the harness's and the test's own allocations between frames out of
   the counts. */
static GstFlowReturn counted_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    counting = COUNT_ELEMENT;
    const GstFlowReturn r = element_chain(pad, parent, buffer);
    counting = COUNT_NONE;
    return r;
}

#define MOSAIC_W 432
#define MOSAIC_H 1340
/* The first frames set up contexts, pools and reusable buffers, and may allocate. Their counts are
   dropped, so only the 20 frames after them, 4 to 31 excluded from no case, make up the steady
   state. */
#define WARM_UP 5
#define MEASURED 20

GST_START_TEST(test_no_allocation_per_frame) {
#if !PAMRIX_OWN_MALLOC
    g_print("allocation counts: not measured under a sanitizer's allocator\n");
    return;
#else
    gchar* layout = sample_layout();
    /* One payload for each pushed frame, 5 + 20 = 25, indexed by the frame number below. */
    GPtrArray* payloads = recording_sei_metas(WARM_UP + MEASURED);
    /* The eight combinations of two outputs, one or three pads, and input with or without
       metadata. Each gets a new element, so each warms up from nothing. */
    static const struct {
        const gchar* caps;
        guint pads;
        gboolean metadata;
    } cases[] = {
        {"video/x-raw,format=BGRA,width=320,height=180", 1, FALSE},
        {"video/x-raw,format=BGRA,width=320,height=180", 3, FALSE},
        {"video/x-raw,format=BGRA,width=320,height=180", 1, TRUE},
        {"video/x-raw,format=BGRA,width=320,height=180", 3, TRUE},
        {"video/x-raw(memory:GLMemory),format=RGBA,width=320,height=180,texture-target=2D", 1, FALSE},
        {"video/x-raw(memory:GLMemory),format=RGBA,width=320,height=180,texture-target=2D", 3, FALSE},
        {"video/x-raw(memory:GLMemory),format=RGBA,width=320,height=180,texture-target=2D", 1, TRUE},
        {"video/x-raw(memory:GLMemory),format=RGBA,width=320,height=180,texture-target=2D", 3, TRUE},
    };
    GstVideoInfo in;
    /* Used only for the buffer size: 432 x 1340 luma bytes and two chroma planes of 216 x 670 make
       868320 bytes. */
    gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, MOSAIC_W, MOSAIC_H);
    for (guint c = 0; c < G_N_ELEMENTS(cases); ++c) {
        GstHarness* h[3];
        h[0] = gst_harness_new_with_padnames("pamrixdewarp", "sink", "src_0");
        GstElement* element = h[0]->element;
        /* The further harnesses share the element and have no sink pad of their own; they request
           src_1 and src_2, while frames go in through h[0] alone. */
        for (guint p = 1; p < cases[c].pads; ++p) h[p] = gst_harness_new_with_element(element, NULL, "src_%u");
        g_object_set(element, "layout", layout, NULL);
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(element, bus);
        gchar* caps = g_strdup_printf("video/x-raw,format=I420,width=%d,height=%d,framerate=15/1", MOSAIC_W, MOSAIC_H);
        gst_harness_set_src_caps_str(h[0], caps);
        g_free(caps);
        for (guint p = 0; p < cases[c].pads; ++p) {
            gst_harness_set_sink_caps_str(h[p], cases[c].caps);
            /* The harness lets go of each output at once instead of queueing it, so the buffers go
               back to their pools. Queued outputs would force the pools to allocate new ones. */
            gst_harness_set_drop_buffers(h[p], TRUE);
        }
        GstPad* sinkpad = gst_element_get_static_pad(element, "sink");
        /* The original function is kept before it is replaced, and counted_chain calls it. Doing
           this after the caps are set leaves the negotiation that ran until then uncounted. */
        element_chain = GST_PAD_CHAINFUNC(sinkpad);
        gst_pad_set_chain_function(sinkpad, counted_chain);
        gst_object_unref(sinkpad);

        gint frame_counts[N_COUNTS] = {0};
        guint messages = 0;
        for (guint i = 0; i < WARM_UP + MEASURED; ++i) {
            GstBuffer* frame = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&in), NULL);
            gst_buffer_memset(frame, 0, (guint8)(i * 7), GST_VIDEO_INFO_SIZE(&in));
            GST_BUFFER_PTS(frame) = i * GST_SECOND / 15;
            GST_BUFFER_DURATION(frame) = GST_SECOND / 15;
            if (cases[c].metadata) add_sei(frame, g_ptr_array_index(payloads, i));
            /* Reset directly before the push, so that what is read after it belongs to this one
               frame. */
            for (guint k = 0; k < N_COUNTS; ++k) g_atomic_int_set(&counts[k], 0);
            fail_unless_equals_int(gst_harness_push(h[0], frame), GST_FLOW_OK);
            if (i >= WARM_UP) {
                for (guint k = 0; k < N_COUNTS; ++k) frame_counts[k] += g_atomic_int_get(&counts[k]);
            }
            GstMessage* m;
            /* Emptied after each frame, warm-up included, so that messages do not pile up; only
               those of measured frames enter the total. */
            while ((m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) != NULL) {
                if (i >= WARM_UP && gst_structure_has_name(gst_message_get_structure(m), "pamrix-metadata")) ++messages;
                gst_message_unref(m);
            }
        }
        for (guint p = 0; p < cases[c].pads; ++p) fail_unless(gst_harness_buffers_received(h[p]) == WARM_UP + MEASURED);
        fail_unless_equals_int(messages, cases[c].metadata ? MEASURED : 0);
        g_print("%s, %u pad(s), %s: per frame %.2f allocations of the element, %.2f of the metadata message, %.2f in "
                "the library's metadata extraction, %.2f on GstGL's thread\n",
                strstr(cases[c].caps, "GLMemory") != NULL ? "GL memory" : "system memory", cases[c].pads,
                cases[c].metadata ? "with metadata" : "no metadata", frame_counts[COUNT_ELEMENT] / (gdouble)MEASURED,
                frame_counts[COUNT_MESSAGE] / (gdouble)MEASURED, frame_counts[COUNT_EXTRACT] / (gdouble)MEASURED,
                frame_counts[COUNT_GL_THREAD] / (gdouble)MEASURED);
        /* A sum over the 20 measured frames, so a single allocation in one of them fails the test. */
        fail_unless_equals_int(frame_counts[COUNT_ELEMENT], 0);
        if (cases[c].metadata) fail_unless(frame_counts[COUNT_MESSAGE] > 0);

        gst_element_set_bus(element, NULL);
        gst_object_unref(bus);
        /* Backwards, so that the harness that created the element is torn down last. */
        for (guint p = cases[c].pads; p-- > 0;) gst_harness_teardown(h[p]);
    }
    g_ptr_array_unref(payloads);
    g_free(layout);
#endif
}
GST_END_TEST

static Suite* pamrixdewarp_alloc_suite(void) {
    Suite* s = suite_create("pamrixdewarp-alloc");
    TCase* tc = tcase_create("alloc");
    /* In seconds; check's short default could end the test during eight GL setups and 200 frames. */
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, test_no_allocation_per_frame);
    return s;
}

GST_CHECK_MAIN(pamrixdewarp_alloc)
