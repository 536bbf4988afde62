#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <stdexcept>

#include "carried_files.h"
#include "platform_paths.h"
#include "desktop_entries.h"
#include "text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// COM for this thread, for as long as the object lives.
struct ComScope {
    HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(started)) ::CoUninitialize();
    }
};

template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

void check(HRESULT result, const std::string& what) {
    if (FAILED(result)) throw std::runtime_error(what + ": " + os_error_text(static_cast<int>(result)));
}

}  // namespace

void write_shortcut(const std::string& path, const std::string& folder, const std::string& exe,
                    const std::string& icon) {
    const fs::path where = as_path(path);
    const fs::path program = as_path(folder) / as_path(exe);
    std::error_code ec;
    fs::create_directories(where.parent_path(), ec);
    if (ec) throw std::runtime_error(path_text(where.parent_path()) + ": " + ec.message());

    ComScope com;
    ComPtr<IShellLinkW> link;
    check(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&link.p)),
          "the Start menu shortcut");
    check(link->SetPath(program.c_str()), path);
    check(link->SetWorkingDirectory(as_path(folder).c_str()), path);
    check(link->SetDescription(L"Edit Quib sheets"), path);
    if (!icon.empty()) check(link->SetIconLocation((as_path(folder) / as_path(icon)).c_str(), 0), path);
    ComPtr<IPersistFile> file;
    check(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)), path);
    check(file->Save(where.c_str(), TRUE), path);
}

// Windows learns of sheet types from the registry, not from a file; the editor's
// Windows build does not claim them yet.
std::optional<std::string> file_types_path() {
    return std::nullopt;
}

void write_file_types() {}

void refresh_desktop_databases() {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// Windows keeps these in the registry and the shell's own folders.
void forget_empty_desktop_databases() {}

}  // namespace ruvo::setup
