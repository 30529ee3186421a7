#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Quelvan::Engine {

// Threads that work through the tasks of one job at a time together with the
// thread that hands the job in. The threads start with the pool and are
// joined when it goes; between jobs they sleep.
class WorkerPool {
public:
    // One task, called as task(index, worker) with the worker running it, 0
    // .. Workers() - 1 (0 is the thread that called Run); a worker runs one
    // task at a time. Held by reference: handing a job in allocates nothing.
    class Task {
    public:
        template <class Callable>
        explicit Task(Callable& callable)
            : callable_(const_cast<void*>(static_cast<const void*>(&callable))), call_([](void* c, std::size_t index, std::size_t worker) {
                  (*static_cast<Callable*>(c))(index, worker);
              }) {}
        void operator()(std::size_t index, std::size_t worker) const { call_(callable_, index, worker); }

    private:
        void* callable_;
        void (*call_)(void*, std::size_t, std::size_t);
    };

    // A pool of `workers` workers, the calling thread included: workers - 1
    // threads are started (none for one worker). Throws std::system_error
    // when a thread cannot be started; the threads already started are
    // joined first.
    explicit WorkerPool(std::size_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t Workers() const { return threads_.size() + 1; }

    // Runs task(index, worker) once for every index 0 .. count - 1 and returns
    // when every task has ended. The tasks must not depend on each other: they
    // run in any order, on any worker. When tasks throw, no further task is
    // started and, once the running ones have ended, the exception of the
    // lowest index that threw is rethrown here.
    template <class Callable>
    void Run(std::size_t count, Callable&& task) {
        RunTasks(count, Task(task));
    }

private:
    void RunTasks(std::size_t count, const Task& task);
    // A pool thread's life: waits for jobs, joins each one it wakes for in time.
    void Serve(std::size_t worker);
    // Ends the threads: each finishes its task, if any, and is joined.
    void Stop();
    // Claims and runs tasks of the current job until none is left or one has thrown.
    void Work(std::size_t worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable jobStarted_;
    std::condition_variable jobLeft_;
    // The current job, set under the mutex before its generation is announced.
    const Task* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;       // the next index to claim
    bool open_ = false;          // threads may still join the job
    std::size_t joined_ = 0;     // threads working on the job
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::size_t failedIndex_ = 0;
    std::exception_ptr failure_;
};

}  // namespace Quelvan::Engine
