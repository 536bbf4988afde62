// What Window and App answer alike on every backend: each call goes to the backend's
// record (backend.h, from the backend's own folder).
#include "backend.h"
#include "platform/bridge_text.h"

namespace platform {

// Turns window operations into words for the backend's one `operate` call and keeps an app's
// windows in a list that owns them. `open_window` fills in the record, lists the window and only
// then builds it; `find_window` hands out plain pointers into that same list.
Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() = default;

const std::string& Window::label() const {
    return impl_->settings.label;
}

void Window::emit(std::string_view event, std::string_view payload_json) {
    impl_->emit(event, payload_json);
}

void Window::minimise() {
    impl_->operate("minimise");
}

void Window::toggle_maximise() {
    impl_->operate("toggle-maximise");
}

bool Window::is_maximised() const {
    // The answer comes back as text, and anything but exactly "true" counts as not maximised.
    return impl_->operate("is-maximised") == "true";
}

void Window::show() {
    impl_->operate("show");
}

void Window::unminimise() {
    impl_->operate("unminimise");
}

void Window::focus() {
    impl_->operate("focus");
}

void Window::close() {
    impl_->operate("close");
}

void Window::on_drop(DropHandler handler) {
    impl_->drop_handler = std::move(handler);
}

Window& App::open_window(const WindowSettings& settings, CommandHandler commands) {
    auto impl = std::make_unique<Window::Impl>(*impl_, settings, std::move(commands));
    impl->settings.drag_regions = quoted_selector(impl->settings.drag_regions);
    // Taken before `impl` is moved away; the record stays where it is on the heap, so the
    // reference still holds for `build`.
    Window::Impl& made = *impl;
    impl_->windows.push_back(std::make_unique<Window>(std::move(impl)));
    made.build();
    return *impl_->windows.back();
}

Window* App::find_window(std::string_view label) {
    for (auto& window : impl_->windows)
        if (window->label() == label) return window.get();
    return nullptr;
}

}  // namespace platform
