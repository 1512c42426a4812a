// The common machinery of every kind of view.
#pragma once

#include "context/data_bounds.h"

namespace zelvo::pamrix {

class ContextImpl;

class ViewGeneratorBase {
public:
    virtual ~ViewGeneratorBase();
    virtual void dataBoundsChanged(const DataBounds& bounds) = 0;
    virtual void refreshViewTransform() = 0;
    ContextImpl& context() const { return *_context; }

protected:
    explicit ViewGeneratorBase(ContextImpl& context) : _context(&context) {}
    ContextImpl* _context;
};

} // namespace zelvo::pamrix
