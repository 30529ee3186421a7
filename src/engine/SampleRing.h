#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace Quelvan::Engine {

// Where a fixed-capacity circular store stands: how many elements it holds,
// the slot the next push writes (head) and the slot of logical index 0, the
// oldest element. Once full, every push overwrites the oldest element.
class RingPosition {
public:
    explicit RingPosition(std::size_t capacity) : capacity_(capacity) {}

    std::size_t size() const { return full_ ? capacity_ : head_; }
    std::size_t capacity() const { return capacity_; }
    bool full() const { return full_; }

    // The slot the next push writes: the oldest element once the store is full.
    std::size_t head() const { return head_; }

    // The slot that holds logical index 0: the slot at head once the store is
    // full, slot 0 before. Logical index i is in slot (oldestSlot() + i) % capacity.
    std::size_t oldestSlot() const { return full_ ? head_ : 0; }

    // Moves head on by `count` slots, as `count` pushes do.
    void advance(std::size_t count = 1) {
        if (count >= capacity_ - head_) {
            full_ = true;
            head_ = (head_ + count) % capacity_;
        } else {
            head_ += count;
        }
    }

    // Forgets the stored range.
    void reset() {
        head_ = 0;
        full_ = false;
    }

private:
    std::size_t capacity_;
    std::size_t head_ = 0;
    bool full_ = false;
};

// Fixed-capacity circular store addressed by logical index, 0 being the oldest
// element. Once full, every push overwrites the oldest element. Reads outside
// the stored range (a negative 32-bit index widened included) yield a
// zero-initialised spare element.
template <class T>
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : data_(capacity), position_(capacity) {}

    std::size_t size() const { return position_.size(); }
    std::size_t capacity() const { return position_.capacity(); }
    // The pushes the store takes before it overwrites an element.
    std::size_t room() const { return capacity() - size(); }
    bool full() const { return position_.full(); }
    const RingPosition& position() const { return position_; }

    void push(T value) {
        data_[position_.head()] = std::move(value);
        position_.advance();
    }

    const T& at(std::size_t i) const {
        if (i >= size()) return spare_;
        return data_[(position_.oldestSlot() + i) % capacity()];
    }

    // See RingPosition::oldestSlot.
    std::size_t oldestSlot() const { return position_.oldestSlot(); }

    // Forgets the stored range; the slots keep their contents.
    void reset() { position_.reset(); }

    // Every slot, in storage order.
    const std::vector<T>& slots() const { return data_; }

private:
    std::vector<T> data_;
    RingPosition position_;
    T spare_{};
};

}  // namespace Quelvan::Engine
