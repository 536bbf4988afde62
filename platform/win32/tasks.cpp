/*
 * Runs functions handed over from other threads on the thread that made the queue. A posted
 * function waits in a locked list while a message wakes a hidden window, whose procedure finds the
 * queue through the window's user data and empties the list. The lock guards both the list and the
 * window handle, and a null handle marks the queue as closed. Closing has to happen on the making
 * thread, since Windows lets no other destroy the window.
 */
#include "platform/win32/tasks.h"

#include <stdexcept>
#include <utility>

namespace platform::win32 {

namespace {

constexpr UINT task_message = WM_APP + 1;
constexpr wchar_t task_class[] = L"RuvoPlatformTasks";

}  // namespace

std::shared_ptr<TaskQueue> TaskQueue::make() {
    auto queue = std::make_shared<TaskQueue>(Made{});
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = task_class;
    ::RegisterClassExW(&kind);
    queue->window_ = ::CreateWindowExW(0, task_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance,
                                       nullptr);
    if (!queue->window_) throw std::runtime_error("the program's event loop could not be made");
    ::SetWindowLongPtrW(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    return queue;
}

TaskQueue::~TaskQueue() {
    close();
}

void TaskQueue::post(std::function<void()> task) {
    std::lock_guard held(lock_);
    if (!window_) return;
    tasks_.push_back(std::move(task));
    ::PostMessageW(window_, task_message, 0, 0);
}

void TaskQueue::close() {
    HWND window = nullptr;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard held(lock_);
        window = std::exchange(window_, nullptr);
        // Taken in the same locked step as the handle, so no post can slip a task in between.
        dropped.swap(tasks_);
    }
    // Outside the lock: what the tasks held may post as it goes.
    dropped.clear();
    if (window) ::DestroyWindow(window);
}

LRESULT CALLBACK TaskQueue::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == task_message) {
        if (auto* queue = reinterpret_cast<TaskQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) queue->run();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// One message may run several tasks; the messages left over then find the list empty. The lock is
// let go before each task runs, so a task may itself post or close.
void TaskQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard held(lock_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace platform::win32
