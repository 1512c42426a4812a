/*
 * Runs one GL thread from set-up through its frames to teardown. body() builds the context and
 * library objects, announces the result, then sleeps until run() gives it a source or the
 * destructor releases it without one. Set-up failures surface only in waitForSetUp(), frame
 * failures only in error() after join(). A worker that fails aborts the shared order, so the other
 * does not wait for a turn that would never come.
 */
#include "dewarp/gl_worker.h"

#include "common/seamless_cube_maps.h"
#include "dewarp/run_error.h"

namespace pamrix_dewarp {

bool FrameSource::next(pamrix_media::DecodedPicture& frame, int64_t& sequence) {
    // Held across both the pop and the numbering, so that numbers follow decoding order. A second
    // worker waits here while the first waits for the decoder.
    std::lock_guard<std::mutex> lock(_mutex);
    std::optional<pamrix_media::DecodedPicture> decoded = _decoder.next();
    if (!decoded) return false;
    frame = std::move(*decoded);
    sequence = _next++;
    return true;
}

GlWorker::GlWorker(const Options& options, const std::vector<ViewSpec>& views, const std::string& layout,
                   const pamrix_media::StreamInfo& info, OutputSet& outputs, FrameOrder& order, bool firstOfRun)
    : _order(order) {
    // layout and info are copied into the thread; options, views and outputs are references and
    // must outlive it.
    _thread = std::thread([this, &options, &views, layout, info, &outputs, firstOfRun] {
        body(options, views, layout, info, outputs, firstOfRun);
    });
}

GlWorker::~GlWorker() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _go = true; // without a source: the thread ends
    }
    _changed.notify_all();
    join();
    // Destroyed on the caller's thread, which works because body() released the context before it
    // ended. The worker made with firstOfRun ends the display, so it has to be destroyed last.
    _gl.reset();
}

void GlWorker::waitForSetUp() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _setUp; });
    if (_setUpError) std::rethrow_exception(_setUpError);
}

void GlWorker::run(FrameSource& source, const std::atomic<bool>& stop) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _source = &source;
        _stop = &stop;
        _go = true;
    }
    _changed.notify_all();
}

void GlWorker::join() {
    if (_thread.joinable()) _thread.join();
}

void GlWorker::body(const Options& options, const std::vector<ViewSpec>& views, const std::string& layout,
                    const pamrix_media::StreamInfo& info, OutputSet& outputs, bool firstOfRun) {
    std::unique_ptr<LibraryObjects> lib;
    try {
        try {
            // The display stays with the context that outlives the others.
            _gl = std::make_unique<pamrix_common::HeadlessGl>(firstOfRun
                                                                  ? pamrix_common::HeadlessGl::DisplayUse::Terminate
                                                                  : pamrix_common::HeadlessGl::DisplayUse::Keep);
        } catch (const std::exception& e) {
            throw RunError(kExitFailure, std::string("no OpenGL context: ") + e.what());
        }
        // The context is the run's own: no edge between cube faces.
        pamrix_common::enableSeamlessCubeMaps();
        lib = std::make_unique<LibraryObjects>();
        setUpLibrary(*lib, options, views, layout, info);
    } catch (...) {
        // Written before _setUp is set under the lock, so waitForSetUp() sees it complete.
        _setUpError = std::current_exception();
    }
    FrameSource* source = nullptr;
    const std::atomic<bool>* stop = nullptr;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _setUp = true;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _go; });
        source = _source;
        stop = _stop;
    }
    if (!_setUpError && source != nullptr) {
        try {
            FrameStep step(options, views, *lib, outputs, info.nalCodec, _order);
            pamrix_media::DecodedPicture frame;
            int64_t sequence = 0;
            bool going = true;
            // next() comes last because it may block and uses up a sequence number: once a number
            // is taken, the frame must be processed or the order aborted.
            while (going && !*stop && !outputs.encoderFailed() && source->next(frame, sequence)) {
                going = step.process(frame, sequence);
                source->recycle(std::move(frame));
            }
            _uploadSeconds = step.uploadSeconds();
            _renderSeconds = step.renderSeconds();
            if (!going) _order.abort();
        } catch (...) {
            _error = std::current_exception();
            _order.abort();
        }
    }
    lib.reset(); // with the context current
    if (_gl) pamrix_common::HeadlessGl::releaseCurrent();
}

} // namespace pamrix_dewarp
