// Runs jobs one at a time, in the order they were given, on a thread of its own, so
// work that may wait on the disk never holds the window's event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ruvo {

class SerialRunner {
  public:
    SerialRunner();
    ~SerialRunner();  // finishes the jobs already given, then stops
    SerialRunner(const SerialRunner&) = delete;
    SerialRunner& operator=(const SerialRunner&) = delete;

    void push(std::function<void()> job);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ruvo
