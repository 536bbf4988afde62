// The system's open and save dialogs, each shown on a thread of its own (its own
// apartment) and owned by the window, which the dialog holds disabled while it is up.
// The event loop goes on meanwhile; the choice comes back to it.
#include <shobjidl.h>

#include <thread>

#include "platform/win32/backend.h"

namespace platform {

namespace {

using win32::ComPtr;

// Declared first in each function that shows a dialog, so that it is destroyed last, after the COM
// pointers have released their objects.
struct Apartment {
    Apartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }
    ~Apartment() { ::CoUninitialize(); }
};

std::wstring pattern_of(const FileFilter& filter) {
    std::wstring pattern;
    // Extensions come without a dot: "md" and "txt" give "*.md;*.txt". With none, every file is
    // shown.
    for (const auto& extension : filter.extensions)
        pattern += (pattern.empty() ? L"*." : L";*.") + win32::widen(extension);
    return pattern.empty() ? L"*.*" : pattern;
}

// Given no folder, the system starts where its dialogs last ended, else in Documents:
// never the program's working folder.
void start_in(IFileDialog* dialog, const std::string& folder) {
    if (folder.empty()) return;
    ComPtr<IShellItem> item;
    // A folder that cannot be resolved, such as one since deleted, is passed over and the dialog
    // opens where the system chooses.
    if (SUCCEEDED(::SHCreateItemFromParsingName(win32::widen(folder).c_str(), nullptr, IID_PPV_ARGS(&item))))
        dialog->SetFolder(item.Get());
}

void set_up(IFileDialog* dialog, const std::string& title, const FileFilter& filter, FILEOPENDIALOGOPTIONS more) {
    // The system matches the patterns in any letter case.
    const std::wstring name = win32::widen(filter.name), pattern = pattern_of(filter);
    // This holds bare pointers into `name` and `pattern`, so both must stay alive until
    // SetFileTypes has been called.
    const COMDLG_FILTERSPEC types{name.c_str(), pattern.c_str()};
    dialog->SetFileTypes(1, &types);
    dialog->SetTitle(win32::widen(title).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the options already set, so the dialog's defaults remain. The first flag limits
    // choices to items with a file path, which path_of needs; the second keeps the process's
    // working folder unchanged.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | more);
}

std::string path_of(IShellItem* item) {
    PWSTR path = nullptr;
    // An item without a file system path fails here and gives an empty text, which the callers
    // leave out or take as no choice.
    if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return {};
    std::string text = win32::narrow(path);
    ::CoTaskMemFree(path);
    return text;
}

std::vector<std::string> pick_to_open(HWND owner, const OpenDialog& asked) {
    Apartment apartment;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&dialog))))
        return {};
    set_up(dialog.Get(), asked.title, asked.filter, FOS_FILEMUSTEXIST | (asked.several ? FILEOPENDIALOGOPTIONS(FOS_ALLOWMULTISELECT) : 0));
    start_in(dialog.Get(), asked.folder);
    std::vector<std::string> paths;
    ComPtr<IShellItemArray> picked;
    // Show also reports a failure when the person cancels, so cancelling and a real error both
    // give an empty list.
    if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResults(&picked))) return paths;
    DWORD count = 0;
    picked->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(picked->GetItemAt(i, &item))) {
            std::string path = path_of(item.Get());
            if (!path.empty()) paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::optional<std::string> pick_to_save(HWND owner, const SaveDialog& asked) {
    Apartment apartment;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&dialog))))
        return std::nullopt;
    set_up(dialog.Get(), asked.title, asked.filter, FOS_OVERWRITEPROMPT);
    start_in(dialog.Get(), asked.folder);
    dialog->SetFileName(win32::widen(asked.suggested_name).c_str());
    // A name typed without an extension gets the filter's first one: "notes" becomes "notes.md"
    // when that is "md".
    if (!asked.filter.extensions.empty()) dialog->SetDefaultExtension(win32::widen(asked.filter.extensions.front()).c_str());
    ComPtr<IShellItem> chosen;
    // As in pick_to_open, cancelling counts as a failure; here it gives nullopt.
    if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(&chosen))) return std::nullopt;
    std::string path = path_of(chosen.Get());
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

void Window::open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done) {
    // The call returns at once, so the thread takes copies of all it needs, and a share of the
    // queue rather than a reference to the App. The lambda is mutable so that `done` can be moved
    // on.
    std::thread([tasks = impl_->app.tasks, owner = impl_->window, dialog, done = std::move(done)]() mutable {
        std::vector<std::string> paths = pick_to_open(owner, dialog);
        // `done` is called by the task, not on this thread, and is posted after a cancel too, with
        // an empty list.
        tasks->post([done = std::move(done), paths = std::move(paths)]() mutable { done(std::move(paths)); });
    }).detach();
}

void Window::save_dialog(const SaveDialog& dialog, std::function<void(std::optional<std::string>)> done) {
    // Works as open_dialog does; the caller hears of a cancel as nullopt.
    std::thread([tasks = impl_->app.tasks, owner = impl_->window, dialog, done = std::move(done)]() mutable {
        std::optional<std::string> path = pick_to_save(owner, dialog);
        tasks->post([done = std::move(done), path = std::move(path)]() mutable { done(std::move(path)); });
    }).detach();
}

}  // namespace platform
