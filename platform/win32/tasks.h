// The event loop's queue of tasks posted from any thread: kept by everyone who may post
// (the dialogs' threads, the commands' answers, the program's own threads), so that a
// task posted once the loop is gone is dropped rather than run on what is no more.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::win32 {

class TaskQueue {
  public:
    // Makes the loop's message-only window, whose messages run the tasks; throws when it
    // cannot be made.
    static std::shared_ptr<TaskQueue> make();
    struct Made {};  // only make() makes one
    explicit TaskQueue(Made) {}
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(std::function<void()> task);
    // Drops the tasks waiting and every one posted from now on. On the loop's thread.
    void close();

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run();

    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    HWND window_ = nullptr;  // none once closed
};

}  // namespace platform::win32
