/*
 * Spreads the indices of one job over the calling thread and a fixed set of helper threads.
 * RunTasks publishes the job under mutex_ and wakes the helpers, then caller and helpers alike
 * draw indices in Work until none are left or a task has failed. The caller returns only after
 * every helper that joined has left.
 */
#include "engine/WorkerPool.h"

#include <utility>

namespace Quelvan::Engine {

WorkerPool::WorkerPool(std::size_t workers) {
    // The caller is worker 0, so 4 workers mean 3 threads, numbered 1 to 3.
    const std::size_t threads = workers > 1 ? workers - 1 : 0;
    threads_.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this, t] { Serve(t + 1); });
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the process.
        Stop();
        throw;
    }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobStarted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

// A thread joins a job only while the caller is still working through it; one
// that wakes after that sleeps on until the next job.
void WorkerPool::Serve(std::size_t worker) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The generation keeps a thread from rejoining the job it has just left while that job is
        // still open.
        jobStarted_.wait(lock, [&] { return stopping_ || (open_ && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        ++joined_;
        lock.unlock();
        Work(worker);
        lock.lock();
        if (--joined_ == 0) jobLeft_.notify_all();
    }
}

// task_ stays valid and unchanged while a thread has joined the job.
void WorkerPool::Work(std::size_t worker) {
    for (;;) {
        std::size_t index = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_ || failure_) return;
            index = next_++;
        }
        try {
            (*task_)(index, worker);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Among the failures that occur, the lowest index wins: if 5 fails and then 3, the
            // exception of 3 is kept.
            if (!failure_ || index < failedIndex_) {
                failure_ = std::current_exception();
                failedIndex_ = index;
            }
        }
    }
}

void WorkerPool::RunTasks(std::size_t count, const Task& task) {
    if (threads_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) task(i, 0);
        return;
    }
    if (count == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        failure_ = nullptr;
        open_ = true;
        ++generation_;
    }
    jobStarted_.notify_all();
    Work(0);
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Closing the job before the wait, which releases the mutex, keeps late wakers from
        // joining and using task_ after it is cleared.
        open_ = false;
        jobLeft_.wait(lock, [&] { return joined_ == 0; });
        task_ = nullptr;
        count_ = 0;
        next_ = 0;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Quelvan::Engine
