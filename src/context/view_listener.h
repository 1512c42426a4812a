// What a context tells the views made on it. A view enters the context's set
// when it is made and leaves it when it is destroyed; the context calls the
// views of its set while it holds the set's lock.
#pragma once

#include "context/data_bounds.h"

namespace zelvo::pamrix {

class ContextViewListener {
public:
    // The context's data bounds changed to bounds.
    virtual void dataBoundsChanged(const DataBounds& bounds) = 0;
    // The corrections changed: the view recomputes its view transform.
    virtual void refreshViewTransform() = 0;

protected:
    ContextViewListener() = default;
    ContextViewListener(const ContextViewListener&) = default;
    ContextViewListener& operator=(const ContextViewListener&) = default;
    // Views are never destroyed through this interface.
    ~ContextViewListener() = default;
};

} // namespace zelvo::pamrix
