// One window: a Win32 top-level window holding the web view's controller, its
// operations, its events to the page (resized, close-requested, drag-drop) and the
// page's title.
#include <nlohmann/json.hpp>

#include "platform/bridge_text.h"
#include "platform/drop_event.h"
#include "platform/win32/backend.h"

namespace platform {

namespace {

using Json = nlohmann::json;
using win32::ComPtr;
using win32::CoText;

constexpr wchar_t window_class[] = L"RuvoPlatformWindow";

// The object comes in through CreateWindowExW's last argument and is stored at WM_NCCREATE
// together with the handle, so the messages sent while the window is still being made already find
// both. Messages before that, or after the destructor has cleared the user data, get the system's
// default handling.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* made = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made->lpCreateParams));
        static_cast<Window::Impl*>(made->lpCreateParams)->window = window;
    }
    auto* impl = reinterpret_cast<Window::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl) return ::DefWindowProcW(window, message, wparam, lparam);
    return impl->message(message, wparam, lparam);
}

void register_class() {
    // The static's initialiser runs once, at the first window; later windows share the class.
    static const bool registered = [] {
        WNDCLASSEXW made{};
        made.cbSize = sizeof made;
        made.style = CS_HREDRAW | CS_VREDRAW;
        made.lpfnWndProc = window_procedure;
        made.hInstance = ::GetModuleHandleW(nullptr);
        made.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // The program's own icon (resource 1) when it has one.
        made.hIcon = ::LoadIconW(made.hInstance, MAKEINTRESOURCEW(1));
        made.lpszClassName = window_class;
        return ::RegisterClassExW(&made) != 0;
    }();
    (void)registered;
}

// "#RRGGBB"; anything else is white.
COLORREF colour_of(const std::string& text) {
    unsigned r = 255, g = 255, b = 255;
    // "#1E90FF" gives 30, 144 and 255. Length, '#' and all three numbers have to fit, so a short
    // form such as "#FFF" comes out white.
    if (text.size() == 7 && text[0] == '#' && std::sscanf(text.c_str() + 1, "%2x%2x%2x", &r, &g, &b) == 3)
        return RGB(r, g, b);
    return RGB(255, 255, 255);
}

// Logical pixels are those at 96 DPI: 800 at 144 DPI, a scale of 150%, becomes 1200. MulDiv rounds
// to the nearest whole number.
int scaled(int logical, UINT dpi) {
    return ::MulDiv(logical, static_cast<int>(dpi), 96);
}

// The thickness of the system's resize border, which a frameless window keeps at its
// sides and bottom.
int frame_thickness(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return ::GetSystemMetricsForDpi(SM_CYFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// The window's outer size for a page of `width` by `height`: the frame's borders around
// it, but for the title bar and top border a frameless window has not.
SIZE outer_size(int width, int height, DWORD style, bool frameless, UINT dpi) {
    // The page is laid at 0,0, so the adjusted top is negative by the height of the title bar and
    // border. If 800 by 600 becomes left -8, top -31, right 808, bottom 608, the window is 816
    // wide and 639 high, or 608 high when frameless, the part above 0 being left out.
    RECT area{0, 0, scaled(width, dpi), scaled(height, dpi)};
    ::AdjustWindowRectExForDpi(&area, style, FALSE, 0, dpi);
    return {area.right - area.left, frameless ? area.bottom : area.bottom - area.top};
}

}  // namespace

// Only keeps what it is given; the window itself is made by build().
Window::Impl::Impl(App::Impl& app, WindowSettings settings, CommandHandler commands)
    : app(app), settings(std::move(settings)), commands(std::move(commands)) {}

// The user data is cleared first so that the messages of DestroyWindow no longer reach message(),
// which would post a forget for an object already going. The brush goes last, after the window
// that paints with it. A window closed earlier has left a null handle, and only the brush remains.
Window::Impl::~Impl() {
    if (window) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
    if (background) ::DeleteObject(background);
}

// Makes the brush before the window, because WM_ERASEBKGND paints with it, and shows the window in
// its background colour without waiting for the web view.
void Window::Impl::build() {
    register_class();
    background_colour = colour_of(settings.background);
    background = ::CreateSolidBrush(background_colour);
    // There is no window yet to ask for its DPI, so the system's is used for the first size.
    const UINT dpi = ::GetDpiForSystem();
    const SIZE size = outer_size(settings.width, settings.height, style(), settings.frameless, dpi);
    const int w = size.cx, h = size.cy;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (settings.centred) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // The work area leaves out the task bar. With 1920 by 1040 free and a window of 816 by
        // 639, x is 1104 / 2 = 552 and y is 401 / 2 = 200.
        const RECT& area = monitor.rcWork;
        x = area.left + (area.right - area.left - w) / 2;
        y = area.top + (area.bottom - area.top - h) / 2;
    }
    ::CreateWindowExW(0, window_class, win32::widen(settings.title).c_str(), style(), x, y, w, h, nullptr,
                      nullptr, ::GetModuleHandleW(nullptr), this);
    // The handle is set by window_procedure at WM_NCCREATE, so CreateWindowExW's result is not
    // needed here.
    if (!window) throw std::runtime_error("the window could not be made");
    if (settings.frameless)  // the frame is taken away at once, not at the first resize
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    make_view();  // at once when the environment is ready, else when it is
}

// Also used to work out sizes, so the borders reckoned with are those the window really has. A
// fixed size takes away both the sizing border and the maximise button.
DWORD Window::Impl::style() const {
    return settings.resizable ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

void Window::Impl::make_view() {
    // Does nothing until both the window and the environment are there, and nothing once a
    // controller is kept, so it can be called again when the environment arrives.
    if (controller || !window || !app.environment) return;
    Window::Impl* self = this;
    auto done = win32::handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [self](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
            if (FAILED(result) || !made) {
                self->app.fail("the web view could not be made (error " + win32::hresult_text(result) + ")");
                return S_OK;
            }
            // view_ready throws when a needed step fails, and an exception must not pass through a
            // COM callback, so it ends here as a failure of the program.
            try {
                self->view_ready(made);
            } catch (const std::exception& e) {
                self->app.fail(e.what());
            }
            return S_OK;
        });
    // A refusal at once comes back here; one that comes later reaches the handler above.
    const HRESULT asked = app.environment->CreateCoreWebView2Controller(window, done.Get());
    if (FAILED(asked)) app.fail("the web view could not be made (error " + win32::hresult_text(asked) + ")");
}

// The order matters: settings, the request filter, the event handlers and the bridge script all
// come before Navigate, so that the very first page is served by handle_request and finds its
// bridge. A step wrapped in check throws when it fails; the others are let pass.
void Window::Impl::view_ready(ICoreWebView2Controller* made) {
    controller = made;
    win32::check(controller->get_CoreWebView2(&view), "the web view could not be reached");
    // The colour belongs to a later interface that an older runtime may lack; then the view keeps
    // its default. 255 is the alpha, fully opaque.
    if (const auto coloured = win32::query<ICoreWebView2Controller2>(controller.Get(), IID_ICoreWebView2Controller2))
        coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(background_colour),
                                                                GetGValue(background_colour),
                                                                GetBValue(background_colour)});

    ComPtr<ICoreWebView2Settings> web;
    win32::check(view->get_Settings(&web), "the web view's settings could not be read");
    // Developer tools are there only when the automation setting is on.
    web->put_AreDevToolsEnabled(app.settings.automation);
    web->put_IsStatusBarEnabled(FALSE);
    web->put_AreHostObjectsAllowed(FALSE);
    web->put_IsWebMessageEnabled(TRUE);  // drops of files arrive as messages
    web->put_IsZoomControlEnabled(FALSE);
    // Reload, back and the browser's find and print keys would leave or cover the page;
    // the page has its own keys for what it does.
    if (const auto keys = win32::query<ICoreWebView2Settings3>(web.Get(), IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);

    // The web view raises WebResourceRequested only for addresses that match a filter, so without
    // this one handle_request would not be called.
    const std::wstring filter = win32::widen(app.origin()) + L"*";
    win32::check(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                 "the page's origin could not be served");
    // Each add_ call overwrites the token, as no handler is taken off singly; they go with the
    // view.
    EventRegistrationToken token{};
    Window::Impl* self = this;
    view->add_WebResourceRequested(
        win32::handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                       ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return handle_request(*self, args);
            })
            .Get(),
        &token);
    // The page stays on its own origin; links go out through the program's commands.
    view->add_NavigationStarting(
        win32::handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                       ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoText uri;
                args->get_Uri(uri.put());
                // Holds for every navigation of the main page, the first one included, which
                // passes because it is made from the same origin.
                if (!uri.utf8().starts_with(self->app.origin())) args->put_Cancel(TRUE);
                return S_OK;
            })
            .Get(),
        &token);
    view->add_NewWindowRequested(
        win32::handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                       ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Handled with no new window given means that none is opened, whether by
                // window.open or by a link with a target.
                args->put_Handled(TRUE);
                return S_OK;
            })
            .Get(),
        &token);
    // The window's title follows the page's, for the task bar and window lists.
    view->add_DocumentTitleChanged(
        win32::handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>(
            IID_ICoreWebView2DocumentTitleChangedEventHandler,
            [self](ICoreWebView2* sender, IUnknown*) {
                CoText title;
                // An empty title is passed over, so the one from the settings stays until the page
                // has its own.
                if (SUCCEEDED(sender->get_DocumentTitle(title.put())) && !title.view().empty() && self->window)
                    ::SetWindowTextW(self->window, std::wstring(title.view()).c_str());
                return S_OK;
            })
            .Get(),
        &token);
    view->add_WebMessageReceived(
        win32::handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                       ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                self->on_web_message(args);
                return S_OK;
            })
            .Get(),
        &token);
    // A crashed page comes back; the recovery copies hold what was unsaved.
    view->add_ProcessFailed(
        win32::handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs*) {
                sender->Reload();
                return S_OK;
            })
            .Get(),
        &token);

    // The frame keeps its border at the sides and bottom; at the top the page is all there
    // is, so its top pixels take the presses that resize the window.
    const int top_edge = settings.frameless && settings.resizable ? 5 : 0;
    // Added before Navigate because it applies only to documents created afterwards; it then runs
    // in each new one, a reloaded page too.
    const std::string script = bridge_for_window(app.bridge_script, settings, top_edge);
    win32::check(view->AddScriptToExecuteOnDocumentCreated(win32::widen(script).c_str(), nullptr),
                 "the page's bridge could not be put on the page");
    // Sizes that came by WM_SIZE before the controller existed were passed over, so the view is
    // fitted once here.
    fit_view();
    controller->put_IsVisible(TRUE);
    const std::string start = app.origin() + settings.start_page;
    win32::check(view->Navigate(win32::widen(start).c_str()), "the page could not be opened");
    // exchange empties the list before the loop. With view now set, run_script hands each script
    // to the web view instead of keeping it again, in the order they came.
    for (const auto& waiting : std::exchange(waiting_scripts, {}))
        run_script(waiting);
}

// The view fills the whole client area, in the window's own pixels with no scaling. It is called
// for each WM_SIZE, so it has to put up with a missing controller.
void Window::Impl::fit_view() {
    if (!controller || !window) return;
    RECT bounds{};
    ::GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
}

// Until view_ready has set the view, scripts are kept in order, so an event emitted early is held
// back rather than lost. No result is asked for.
void Window::Impl::run_script(const std::string& script) {
    if (!view) {
        waiting_scripts.push_back(script);
        return;
    }
    view->ExecuteScript(win32::widen(script).c_str(), nullptr);
}

// The name is dumped as JSON, which gives a quoted and escaped script string; the payload is
// pasted in as it is and so has to be valid JSON already. For a resize the call reads
// emit("window:resized", {"height":600,"width":800}). The test in front makes it do nothing on a
// page without ruvoShell.
void Window::Impl::emit(std::string_view event, std::string_view payload_json) {
    run_script("globalThis.ruvoShell && globalThis.ruvoShell.emit(" + Json(std::string(event)).dump() + ", " +
               std::string(payload_json) + ")");
}

// The bridge sends the files dropped on the page as a message with the files attached;
// only their paths are taken.
void Window::Impl::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoText text;
    // A message that is not a string makes the call fail and is passed over, as is any other text.
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || text.view() != L"ruvo-drop") return;
    const auto with_objects = win32::query<ICoreWebView2WebMessageReceivedEventArgs2>(
        args, IID_ICoreWebView2WebMessageReceivedEventArgs2);
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    // Attached objects need a later interface; on a runtime without it a drop is ignored.
    if (!with_objects || FAILED(with_objects->get_AdditionalObjects(&objects)) || !objects) return;
    UINT32 count = 0;
    objects->get_Count(&count);
    std::vector<std::string> paths;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IUnknown> object;
        CoText path;
        // Each object is judged by itself: one that cannot be read, is no file or has no path is
        // left out, and the others still count.
        if (FAILED(objects->GetValueAtIndex(i, &object))) continue;
        const auto file = win32::query<ICoreWebView2File>(object.Get(), IID_ICoreWebView2File);
        if (file && SUCCEEDED(file->get_Path(path.put())) && !path.view().empty())
            paths.push_back(path.utf8());
    }
    if (paths.empty()) return;
    // drop_event may give nothing for these paths, and then the page is told nothing.
    if (const auto event = drop_event(drop_handler, paths)) emit("window:drag-drop", *event);
}

// A case that returns has dealt with the message itself; one that breaks passes it on to the
// system's default handling at the end.
LRESULT Window::Impl::message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // No title bar: the client area reaches the window's top; the sides and bottom
            // keep the system's border, so they still resize the window.
            if (settings.frameless && wparam) {
                // On entry this rectangle is the window's proposed outline, and on return it has
                // to be the client area. The default handling draws in all four sides, so the top
                // is saved first and put back after.
                auto& area = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
                const LONG top = area.top;
                ::DefWindowProcW(window, message, wparam, lparam);
                // A maximised window reaches past the screen's edge by the thickness of its
                // border, so there the top is moved in by that much: from -8 with a border of 8 to
                // 0. Otherwise the page's top would be cut off.
                area.top = top + (::IsZoomed(window) ? frame_thickness(window) : 0);
                return 0;
            }
            break;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            // The settings give the least size of the page, while Windows wants that of the whole
            // window, at the DPI of the screen it is on now.
            const SIZE least = outer_size(settings.min_width, settings.min_height, style(), settings.frameless,
                                          ::GetDpiForWindow(window));
            // Zero sets no limit of its own, and the value the system filled in stays. Width and
            // height are judged apart.
            if (settings.min_width > 0) limits->ptMinTrackSize.x = least.cx;
            if (settings.min_height > 0) limits->ptMinTrackSize.y = least.cy;
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT area{};
            ::GetClientRect(window, &area);
            ::FillRect(reinterpret_cast<HDC>(wparam), &area, background);
            // Tells Windows that the background is painted. The brush has the same colour as the
            // web view's default background, so the change from one to the other does not show.
            return 1;
        }
        case WM_SIZE: {
            fit_view();
            // Left before the size is recorded, so restoring a window to its former size and state
            // sends no event.
            if (wparam == SIZE_MINIMIZED) return 0;
            const int w = LOWORD(lparam), h = HIWORD(lparam);
            const bool zoomed = wparam == SIZE_MAXIMIZED;
            // Repeats are dropped, but a change of the maximised state alone still goes through,
            // so that the page can ask for it anew.
            if (w == width && h == height && zoomed == maximised) return 0;
            width = w;
            height = h;
            maximised = zoomed;
            const UINT dpi = ::GetDpiForWindow(window);
            // Window pixels go back to logical ones, the reverse of scaled(): 1200 at 144 DPI is
            // sent as 800.
            emit("window:resized", Json{{"width", ::MulDiv(w, 96, static_cast<int>(dpi))},
                                        {"height", ::MulDiv(h, 96, static_cast<int>(dpi))}}
                                       .dump());
            return 0;
        }
        case WM_MOVE:
        case WM_MOVING:
            // The web view does not notice its parent's moves by itself; without this its pop-ups,
            // such as the lists of select boxes, could open in the old place.
            if (controller) controller->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            // Passes the keyboard on to the page; otherwise it would stay with the outer window,
            // which has no use for it.
            if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_CLOSE:
            // Until the page listens, the window closes at once.
            if (close_held && view) {
                emit("window:close-requested", "null");
                return 0;
            }
            ::DestroyWindow(window);
            return 0;
        case WM_NCDESTROY: {
            // The last message a window gets. The handle is cleared first, so operate, fit_view
            // and destroy turn back from now on. The controller is closed before its reference is
            // let go, which shuts the web view down even if something else still holds one.
            window = nullptr;
            if (controller) controller->Close();
            controller.Reset();
            view.Reset();
            Window::Impl* self = this;
            App::Impl* owner = &app;
            // Not inside this window's own message: the record goes once it has returned.
            owner->post([owner, self] { owner->forget(self); });
            break;
        }
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Destroys at once, so WM_NCDESTROY is handled before this returns, and the page is not asked even
// when it holds the close.
void Window::Impl::destroy() {
    if (window) ::DestroyWindow(window);
}

// Gives back JSON text, which handle_request sends as the body. Only "is-maximised" has a value to
// tell; the others, unknown names and a window already gone give "null".
std::string Window::Impl::operate(std::string_view op) {
    if (!window) return "null";
    if (op == "minimise") {
        ::ShowWindow(window, SW_MINIMIZE);
    } else if (op == "toggle-maximise") {
        ::ShowWindow(window, ::IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
    } else if (op == "is-maximised") {
        return ::IsZoomed(window) ? "true" : "false";
    } else if (op == "show") {
        ::ShowWindow(window, SW_SHOW);
    } else if (op == "unminimise") {
        // Asked first because SW_RESTORE would also bring a maximised window back to its normal
        // size.
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    } else if (op == "focus") {
        ::SetForegroundWindow(window);
    } else if (op == "close") {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (op == "hold-close") {
        // Stays set for the life of the window; from now on WM_CLOSE becomes an event to the page.
        close_held = true;
    } else if (op == "destroy") {
        // After the answer has gone back to the page.
        HWND closing = window;
        // The handle is captured instead of this object, which may be gone when the task runs;
        // IsWindow then finds the handle dead and nothing is done.
        app.post([closing] {
            if (::IsWindow(closing)) ::DestroyWindow(closing);
        });
    } else if (op == "start-resize-top") {
        HWND resizing = window;
        app.post([resizing] {
            // The high bit, 0x8000, is set while the button is down. If it was let go before the
            // task ran, the system's loop would start with no press to end it and the edge would
            // follow the mouse. A maximised window is not resized.
            if (!::IsWindow(resizing) || ::IsZoomed(resizing) || !(::GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
            ::ReleaseCapture();
            ::SendMessageW(resizing, WM_NCLBUTTONDOWN, HTTOP, 0);
        });
    } else if (op == "start-drag") {
        // The system's own move loop, once the page's request is answered: the press that
        // started it is the web view's, so the capture is let go first.
        HWND moving = window;
        // Posted because SendMessageW comes back only when the drag is over, and the page's
        // request would wait as long. HTCAPTION makes the press count as one on a title bar, which
        // also works for a window that shows none.
        app.post([moving] {
            if (!::IsWindow(moving) || !(::GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
            ::ReleaseCapture();
            ::SendMessageW(moving, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        });
    }
    return "null";
}

}  // namespace platform
