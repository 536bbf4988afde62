/*
 * Hands jobs from callers to one worker thread through a queue that the mutex guards.
 */
#include "shell/src/serial_runner.h"

namespace ruvo {

SerialRunner::SerialRunner() : thread_([this] { work(); }) {}

SerialRunner::~SerialRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialRunner::push(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialRunner::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping ends the loop only once the queue is empty, so jobs already given still
            // run.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run with the mutex released, so a job may itself push.
        job();
    }
}

}  // namespace ruvo
