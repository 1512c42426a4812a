// The context's set of view generators and the notifications it sends them.
#include "context/context_impl.h"

namespace zelvo::pamrix {

// Registered views are called while the set's mutex is held, so removing a view waits for a
// running notification to end, and a callback must not add or remove views, since the mutex is not
// recursive.
void ContextImpl::addViewGenerator(ContextViewListener* view) {
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    _viewGenerators.insert(view);
}

void ContextImpl::removeViewGenerator(ContextViewListener* view) {
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    _viewGenerators.erase(view);
}

void ContextImpl::refreshViews() {
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    for (ContextViewListener* view : _viewGenerators) view->refreshViewTransform();
}

void ContextImpl::setDataBounds(const DataBounds& bounds) {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Setting equal bounds again notifies no view.
        if (bounds == _dataBounds) return;
        _dataBounds = bounds;
    }
    // The state lock is already released here, so a callback can take _stateMutex without
    // deadlock.
    std::lock_guard<std::mutex> lock(_viewGeneratorsMutex);
    for (ContextViewListener* view : _viewGenerators) view->dataBoundsChanged(bounds);
}

} // namespace zelvo::pamrix
