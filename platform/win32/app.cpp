// The application: WebView2's loader and environment (its storage folder, language,
// automation and the page's scheme), and the event loop with tasks posted to it.
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/bridge_text.h"
#include "platform/win32/backend.h"
#include "platform/win32/options.h"

// Declared at global scope, so its definition must be there too. load_loader searches it when no
// loader lies beside the program.
extern const platform::AssetSet platform_loader;

namespace platform {

namespace {

// As the system's own programs take it: the environment's LOCALAPPDATA, else the
// known folder.
std::wstring local_app_data() {
    wchar_t named[MAX_PATH * 2] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", named, MAX_PATH * 2);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. A value of 519 characters fits the 520 and is taken, while one
    // of 520 gives 521 and falls through to the known folder, as an unset or empty variable does.
    if (length > 0 && length < MAX_PATH * 2) return named;
    PWSTR folder = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
        throw std::runtime_error("the local application data folder could not be found");
    std::wstring path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Nothing checks the signature: `Function` must match the export's real parameters and calling
// convention, or the call through it corrupts the stack.
template <typename Function>
Function loader_function(HMODULE loader, const char* name) {
    auto* found = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loader, name)));
    if (!found) throw std::runtime_error("WebView2Loader.dll has no " + std::string(name));
    return found;
}

std::wstring program_folder() {
    wchar_t program[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    std::wstring folder(program, length);
    // The last separator is kept, so a file name can be appended directly: C:\Apps\notes.exe gives
    // C:\Apps\. With no separator, npos + 1 wraps to 0 and the whole text is erased.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder;
}

bool same_bytes(const std::wstring& path, const Bytes& bytes) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    // A file that cannot be opened, such as one not yet written, counts as different, so
    // put_loader goes on to write it.
    if (!in) return false;
    const std::string held((std::istreambuf_iterator<char>(in)), {});
    return held.size() == bytes.size() && std::equal(held.begin(), held.end(), bytes.begin());
}

// Puts the program's own copy of the loader at `path` unless it is there already: beside,
// flushed, then renamed over.
void put_loader(const std::wstring& folder, const std::wstring& path, const Bytes& bytes) {
    if (same_bytes(path, bytes)) return;
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // In the same folder, so the move below is a rename within one volume.
    const std::wstring beside = path + L".new";
    {
        // The inner block closes the stream before the move, which would fail while the file was
        // still open here.
        std::ofstream out(std::filesystem::path(beside), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // The stream remembers earlier failures, so this one test also covers a file that could
        // not be opened, for instance because the folder could not be made.
        if (!out) throw std::runtime_error("the web view's loader could not be written in " + win32::narrow(folder));
    }
    if (!::MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(beside.c_str());
        throw std::runtime_error("the web view's loader could not be put in " + win32::narrow(folder));
    }
}

// The loader beside the program, never one found on the search path; else the copy the
// program carries, put in its own folder under local app data.
HMODULE load_loader(const std::wstring& own_folder) {
    const std::wstring beside = program_folder() + L"WebView2Loader.dll";
    if (::GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // This flag needs a full path, which program_folder supplies, and has the DLL's own
        // dependencies looked for in its folder first.
        HMODULE loader = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // A loader that is present but unusable is an error; the carried copy is tried only when
        // there is no file beside the program.
        if (!loader) throw std::runtime_error("WebView2Loader.dll beside the program could not be loaded");
        return loader;
    }
    const auto carried = find_asset(platform_loader, "WebView2Loader.dll");
    if (!carried) throw std::runtime_error("WebView2Loader.dll is missing beside the program");
    const std::wstring path = own_folder + L"\\WebView2Loader.dll";
    put_loader(own_folder, path, carried->bytes);
    HMODULE loader = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) throw std::runtime_error("WebView2Loader.dll could not be loaded from " + win32::narrow(own_folder));
    return loader;
}

}  // namespace

// Called from the completion handler made in the constructor. Windows opened before the
// environment arrived have no web view yet, so each is given one here. Assigning the raw pointer
// takes a reference, which keeps the environment alive after the callback returns.
void App::Impl::environment_ready(ICoreWebView2Environment* made) {
    environment = made;
    for (auto& window : windows)
        window->impl().make_view();
}

// The first reason is kept, since later failures tend to follow from it. Inside the loop this ends
// run(), which then throws the reason; before the loop, run() throws it on entry.
void App::Impl::fail(std::string reason) {
    if (!failure) failure = std::move(reason);
    exit_code = 1;
    if (running) ::PostQuitMessage(exit_code);
}

// Erasing the entry destroys the Window, so the caller must not use it through this list
// afterwards. When the last one goes, the loop is told to end with the current exit code.
void App::Impl::forget(Window::Impl* window) {
    std::erase_if(windows, [&](const auto& w) { return &w->impl() == window; });
    if (windows.empty() && running) ::PostQuitMessage(exit_code);
}

// The order matters: the apartment must exist before the web view is used on this thread, and DPI
// awareness must be set before any window is made. The constructor returns with the environment
// still being created; `done` is called later, once this thread handles messages.
App::App(const AppSettings& settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = settings;
    // The system's paths take no notice of letter case.
    impl_->bridge_script = bridge_for(settings, true);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    impl_->tasks = win32::TaskQueue::make();

    const std::string name = settings.identifier.empty() ? "platform" : settings.identifier;
    // With the identifier "notes" this is ...\AppData\Local\notes; the loader's copy goes directly
    // in it and the browser's data in its WebView2 subfolder.
    const std::wstring own_folder = local_app_data() + L"\\" + win32::widen(name);
    impl_->loader = load_loader(own_folder);
    const auto version_of = loader_function<BrowserVersion>(impl_->loader, "GetAvailableCoreWebView2BrowserVersionString");
    win32::CoText version;
    // Asked with no folder of its own, the loader looks for the installed runtime. Testing here
    // gives a plain message before any environment is attempted.
    if (FAILED(version_of(nullptr, version.put())) || version.view().empty())
        throw std::runtime_error("Microsoft Edge WebView2 is not installed on this computer");

    const std::wstring data = own_folder + L"\\WebView2";
    win32::EnvironmentChoices choices;
    choices.scheme = win32::widen(settings.scheme);
    choices.page_origin = win32::widen(settings.scheme + "://" + settings.host);
    if (!settings.spell_languages.empty()) choices.language = win32::widen(settings.spell_languages.front());
    // Only a test asks for the browser's debugging port, through which a driver takes the
    // window over.
    if (settings.automation) choices.browser_arguments = L"--remote-debugging-port=0";

    // The handler holds a plain pointer, not a share, so the Impl must still exist when the
    // handler is called.
    Impl* app = impl_.get();
    auto done = win32::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                               ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [app](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
            // By now the constructor has returned and an exception must not cross the COM call, so
            // the failure is recorded for run() to throw.
            if (FAILED(result) || !made)
                app->fail("the web view could not start (error " + win32::hresult_text(result) + ")");
            else
                app->environment_ready(made);
            return S_OK;
        });
    const auto create = loader_function<CreateEnvironment>(impl_->loader, "CreateCoreWebView2EnvironmentWithOptions");
    const HRESULT started = create(nullptr, data.c_str(), win32::make_options(choices).Get(), done.Get());
    // Covers only a refusal to start; a failure during creation reaches the handler instead.
    if (FAILED(started))
        throw std::runtime_error("the web view could not start (error " + win32::hresult_text(started) + ")");
}

App::~App() {
    // Windows go first: their web views belong to the environment.
    for (auto& window : impl_->windows)
        window->impl().destroy();
    impl_->windows.clear();
    // Dialog threads hold their own share of the queue, so the object can outlive the App and has
    // to be closed explicitly.
    impl_->tasks->close();
    impl_->environment.Reset();
    // The loader stays loaded: the browser's threads may still call into it.
}

void App::post(std::function<void()> task) {
    impl_->post(std::move(task));
}

int App::run() {
    if (impl_->failure) throw std::runtime_error(*impl_->failure);
    // Without a window nothing would reach forget() to end the loop.
    if (impl_->windows.empty()) return impl_->exit_code;
    impl_->running = true;
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    impl_->running = false;
    if (impl_->failure) throw std::runtime_error(*impl_->failure);
    return impl_->exit_code;
}

void App::quit(int code) {
    impl_->exit_code = code;
    // A quit message posted outside the loop would stay pending and end the next loop on this
    // thread.
    if (impl_->running) ::PostQuitMessage(code);
}

std::vector<std::string> person_languages() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The count includes the terminator: "en-GB" gives 6, an empty name 1 and a failure 0.
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 1) return {win32::narrow(name)};
    return {};
}

}  // namespace platform
