// A bounded first-in first-out queue between two threads; closing it wakes
// both sides.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace pamrix_dewarp {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : _capacity(capacity) {}

    // Blocks while the queue is full; false when it was closed.
    bool push(T item) {
        std::unique_lock<std::mutex> lock(_mutex);
        _notFull.wait(lock, [&] { return _closed || _items.size() < _capacity; });
        if (_closed) return false;
        _items.push_back(std::move(item));
        _notEmpty.notify_one();
        return true;
    }

    // Blocks while the queue is empty; nothing once it is closed and empty.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(_mutex);
        _notEmpty.wait(lock, [&] { return _closed || !_items.empty(); });
        if (_items.empty()) return std::nullopt;
        T item = std::move(_items.front());
        _items.pop_front();
        _notFull.notify_one();
        return item;
    }

    // No more pushes; pop() drains what is queued.
    void close() {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
        _notFull.notify_all();
        _notEmpty.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _notFull, _notEmpty;
    std::deque<T> _items;
    size_t _capacity;
    bool _closed = false;
};

} // namespace pamrix_dewarp
