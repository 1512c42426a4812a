// Process-wide handle registries: int32 handle -> object pointer, one mutex
// each, held only for a single find, add or erase. Lifetimes are managed by
// the create/delete exports, not by the registry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zelvo::pamrix {

class ContextImpl;
class VideoStreamImpl;
class ViewGeneratorBase;

template <class T>
class Registry {
public:
    T* find(int32_t handle) {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _objects.find(handle);
        return it == _objects.end() ? nullptr : it->second;
    }

    // Registers the object under the largest registered handle plus one (or
    // 1), stores the handle through out before the object becomes findable,
    // and returns it.
    int32_t add(T* object, int32_t* out) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_objects.empty() && _objects.rbegin()->first == INT32_MAX) throw std::overflow_error("no handle left");
        int32_t handle = _objects.empty() ? 1 : _objects.rbegin()->first + 1;
        if (out != nullptr) *out = handle;
        _objects.emplace(handle, object);
        return handle;
    }

    // Unregisters every object for which pred holds, in one erase, and
    // returns them (the caller destroys them).
    template <class Pred>
    std::vector<T*> eraseIf(Pred pred) {
        std::vector<T*> taken;
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto it = _objects.begin(); it != _objects.end();) {
            if (pred(*it->second)) {
                taken.push_back(it->second);
                it = _objects.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    void erase(int32_t handle) {
        std::lock_guard<std::mutex> lock(_mutex);
        _objects.erase(handle);
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _objects.size();
    }

private:
    std::mutex _mutex;
    std::map<int32_t, T*> _objects;
};

Registry<ContextImpl>& contextRegistry();
Registry<VideoStreamImpl>& streamRegistry();
Registry<ViewGeneratorBase>& viewRegistry();

} // namespace zelvo::pamrix
