#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace Quelvan::Engine {

// Fixed-capacity circular store addressed by logical index, 0 being the oldest
// element. Once full, every push overwrites the oldest element. Reads outside
// the stored range (a negative 32-bit index widened included) yield a
// zero-initialised spare element.
template <class T>
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : data_(capacity), capacity_(capacity) {}

    std::size_t size() const { return full_ ? capacity_ : head_ - tail_; }
    std::size_t capacity() const { return capacity_; }
    bool full() const { return full_; }

    void push(T value) {
        data_[head_] = std::move(value);
        advanceHead();
    }

    const T& at(std::size_t i) const {
        if (i >= size()) return spare_;
        return full_ ? data_[(head_ + i) % capacity_] : data_[i];
    }

    // The slot the next push writes: the oldest element once the store is full.
    T& slotAtHead() { return data_[head_]; }

    // The slot that holds logical index 0: the slot at head once the store is
    // full, slot 0 before. Logical index i is in slot (oldestSlot() + i) % capacity.
    std::size_t oldestSlot() const { return full_ ? head_ : 0; }

    // Moves head on by one slot without writing, after the slot at head was
    // updated in place.
    void advanceHead() {
        ++head_;
        if (head_ - tail_ == capacity_) {
            full_ = true;
            head_ = 0;
        }
    }

    // Forgets the stored range; the slots keep their contents.
    void reset() {
        head_ = 0;
        tail_ = 0;
        full_ = false;
    }

    // Every slot, in storage order.
    const std::vector<T>& slots() const { return data_; }

private:
    std::vector<T> data_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t capacity_;
    T spare_{};
    bool full_ = false;
};

}  // namespace Quelvan::Engine
