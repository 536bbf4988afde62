#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <stdexcept>

#include "setup/engine/carried_files.h"
#include "setup/engine/desktop_entries.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// COM for this thread, for as long as the object lives.
struct ComScope {
    // S_FALSE, for COM already started on this thread, counts as success and also needs its
    // CoUninitialize; a failed start must not be paired with one.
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
    if (FAILED(result)) throw SystemError(static_cast<int>(result), what);
}

}  // namespace

void write_shortcut(const std::string& path, const std::string& folder, const std::string& exe,
                    const std::string& icon) {
    const fs::path where = as_path(path);
    const fs::path program = as_path(folder) / as_path(exe);
    std::error_code ec;
    fs::create_directories(where.parent_path(), ec);
    if (ec) throw std::runtime_error(path_text(where.parent_path()) + ": " + ec.message());

    // Declared before the pointers so that it is destroyed after them: both interfaces have to be
    // released before COM is shut down. A failed start surfaces in the CoCreateInstance check.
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

// Windows learns of sheet types from the registry, not from a file.
std::optional<std::string> file_types_path() {
    // The engine then records null for "types".
    return std::nullopt;
}

namespace {

// The user's own classes: Explorer reads them over the machine's, and no administrator
// is needed to write them.
const std::wstring classes = L"Software\\Classes\\";

struct SheetType {
    const wchar_t* extension;
    const wchar_t* prog_id;  // the editor's name for the type
    const wchar_t* name;     // what Explorer calls such a file
};
constexpr SheetType sheet_types[] = {
    {L".qib", L"QuibRuvo.qib", L"Quib sheet"},
    {L".nalu", L"QuibRuvo.nalu", L"Quib Nalu sheet"},
};

// A key under the classes, made when missing; or, given Existing, opened only where it
// is there (and then every call does nothing).
class Key {
  public:
    explicit Key(const std::wstring& path) {
        const LONG made = ::RegCreateKeyExW(HKEY_CURRENT_USER, (classes + path).c_str(), 0, nullptr, 0,
                                            KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        if (made != ERROR_SUCCESS)
            throw SystemError(static_cast<int>(made), "the sheet types");
    }
    struct Existing {};
    Key(const std::wstring& path, Existing) {
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, (classes + path).c_str(), 0, KEY_READ | KEY_WRITE, &key_) !=
            ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_) ::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // The value's text; empty when it is missing or holds no text.
    std::wstring text(const wchar_t* name) const {
        if (!key_) return {};
        wchar_t value[512] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        return value;
    }
    void set(const wchar_t* name, const std::wstring& text) {
        const LONG written = ::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (written != ERROR_SUCCESS)
            throw SystemError(static_cast<int>(written), "the sheet types");
    }

    void drop(const wchar_t* name) {
        if (key_) ::RegDeleteValueW(key_, name);
    }
    // Whether it is there and holds no value and no key.
    bool empty() const {
        DWORD subkeys = 0, values = 0;
        return key_ &&
               ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
    }

  private:
    HKEY key_ = nullptr;
};

std::wstring quoted(const fs::path& path) {
    return L"\"" + path.native() + L"\"";
}

// Deletes `path` under the classes when nothing is left in it.
void drop_if_empty(const std::wstring& path) {
    if (Key(path, Key::Existing{}).empty()) ::RegDeleteKeyW(HKEY_CURRENT_USER, (classes + path).c_str());
}

}  // namespace

// Each type gets the editor's ProgID (its name, icon and open command), and the editor
// among the programs that open it. The extension's own choice is taken only where no
// other program has made it.
void write_file_types(const std::string& folder, const std::string& exe, const std::string& icon) {
    const fs::path program = as_path(folder) / as_path(exe);
    const fs::path icon_file = icon.empty() ? program : as_path(folder) / as_path(icon);
    for (const auto& type : sheet_types) {
        Key(type.prog_id).set(nullptr, type.name);
        Key(std::wstring(type.prog_id) + L"\\DefaultIcon").set(nullptr, quoted(icon_file) + L",0");
        Key(std::wstring(type.prog_id) + L"\\shell\\open\\command").set(nullptr, quoted(program) + L" \"%1\"");
        Key extension(type.extension);
        const std::wstring chosen = extension.text(nullptr);
        if (chosen.empty() || chosen == type.prog_id) extension.set(nullptr, type.prog_id);
        Key(std::wstring(type.extension) + L"\\OpenWithProgids").set(type.prog_id, L"");
    }
}

// The editor's ProgIDs go whole; of the extensions only what names them, so another
// program's claim on ".nalu" stays.
void remove_file_types() {
    for (const auto& type : sheet_types) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (classes + type.prog_id).c_str());
        Key(std::wstring(type.extension) + L"\\OpenWithProgids", Key::Existing{}).drop(type.prog_id);
        {
            Key extension(type.extension, Key::Existing{});
            if (extension.text(nullptr) == type.prog_id) extension.drop(nullptr);
        }
        drop_if_empty(std::wstring(type.extension) + L"\\OpenWithProgids");
        drop_if_empty(type.extension);
    }
}

void refresh_desktop_databases() {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// Windows keeps these in the registry and the shell's own folders.
void forget_empty_desktop_databases() {}

}  // namespace ruvo::setup
