// The system's registry. Values are read as stored (no expansion), so the shared text
// rules meet exactly the bytes Windows keeps.
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "setup/shell/src/registry.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

namespace {

// Owns one opened key and closes it on every way out of a scope, including a throw. Copying is
// barred because two owners would close the same handle twice. The address from out() is meant for
// one opening call: a second would overwrite the first handle without closing it.
class UniqueKey {
  public:
    UniqueKey() = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

// The root is one of the system's predefined hive handles, so it is not wrapped in a UniqueKey.
// The sub path is kept as a wide string because the calls below take a NUL-terminated pointer into
// it.
struct KeyPath {
    HKEY root;
    std::wstring sub;
};

// "HKEY_CURRENT_USER\Software\..." as its hive and the path below it; none for an
// unknown hive or a path naming the hive alone.
std::optional<KeyPath> split_key(std::string_view key) {
    static const std::pair<std::string_view, HKEY> hives[] = {
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    };
    const std::size_t slash = key.find('\\');
    if (slash == std::string_view::npos) return std::nullopt;
    for (const auto& [name, root] : hives) {
        // The hive must match in full and in case; a short form such as "HKCU" finds nothing and
        // ends as none.
        if (key.substr(0, slash) != name) continue;
        std::wstring sub = widen(key.substr(slash + 1));
        while (!sub.empty() && sub.back() == L'\\') sub.pop_back();
        // A hive followed only by backslashes is refused here, so that reg_delete_key throws
        // instead of being aimed at the hive itself.
        if (sub.empty()) return std::nullopt;
        return KeyPath{root, std::move(sub)};
    }
    return std::nullopt;
}

std::string type_name(DWORD type) {
    switch (type) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK: return "REG_LINK";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_QWORD: return "REG_QWORD";
        // An unlisted type keeps its number in the name, such as "REG_42". Reading can therefore
        // report it, but type_number does not know the name and reg_write refuses it.
        default: return "REG_" + std::to_string(type);
    }
}

std::optional<DWORD> type_number(std::string_view name) {
    // Searches by way of type_name, so each spelling stands in one place. A new type has to be
    // added both to that switch and to this list.
    for (const DWORD type : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD,
                             REG_DWORD_BIG_ENDIAN, REG_LINK, REG_MULTI_SZ, REG_QWORD})
        if (type_name(type) == name) return type;
    return std::nullopt;
}

// Registry calls return their error code directly instead of leaving it for GetLastError, so the
// status has to be passed in.
[[noreturn]] void fail(const std::string& what, LSTATUS status) {
    throw SystemError(static_cast<int>(status), what);
}

}  // namespace

std::optional<RegValue> reg_read(std::string_view key, std::string_view name) {
    const auto path = split_key(key);
    if (!path) return std::nullopt;
    UniqueKey opened;
    if (::RegOpenKeyExW(path->root, path->sub.c_str(), 0, KEY_QUERY_VALUE, opened.out()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring value_name = widen(name);
    // The value may grow between asking its size and reading it: ask again.
    std::string bytes(256, '\0');
    for (;;) {
        DWORD type = 0;
        // The size goes in as the buffer's capacity and comes back as the value's byte count, so
        // it must be set afresh on each round.
        DWORD size = static_cast<DWORD>(bytes.size());
        const LSTATUS status =
            ::RegQueryValueExW(opened.get(), value_name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (status == ERROR_MORE_DATA) {
            // Growth is certain on every round: a reported 600 bytes makes the buffer 600, while a
            // size no larger than the present 256 doubles it to 512.
            bytes.resize(size > bytes.size() ? size : bytes.size() * 2);
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        // Drops the unused part of the buffer but keeps any stored terminator; value_text removes
        // those later.
        bytes.resize(size);
        return RegValue{type_name(type), std::move(bytes)};
    }
}

void reg_write(std::string_view key, std::string_view name, const RegValue& value) {
    const auto path = split_key(key);
    if (!path) throw SystemError("not a registry key: " + std::string(key));
    // The type is settled before the key is created, so an unknown type name leaves no new, empty
    // key behind.
    const auto type = type_number(value.type);
    if (!type) throw SystemError("not a registry value type: " + value.type);
    UniqueKey opened;
    // Opens the key when it exists and otherwise creates it along with any missing parents.
    if (const LSTATUS status = ::RegCreateKeyExW(path->root, path->sub.c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, opened.out(), nullptr);
        status != ERROR_SUCCESS)
        fail("cannot create " + std::string(key), status);
    // The bytes go in unchanged with their exact length, so a string value must already carry its
    // NUL, as reg_sz provides.
    if (const LSTATUS status = ::RegSetValueExW(
            opened.get(), widen(name).c_str(), 0, *type,
            reinterpret_cast<const BYTE*>(value.bytes.data()), static_cast<DWORD>(value.bytes.size()));
        status != ERROR_SUCCESS)
        fail("cannot write " + std::string(key) + "\\" + std::string(name), status);
}

void reg_delete_key(std::string_view key) {
    const auto path = split_key(key);
    if (!path) throw SystemError("not a registry key: " + std::string(key));
    // Its subkeys and values first, then the key itself.
    LSTATUS status = ::RegDeleteTreeW(path->root, path->sub.c_str());
    if (status == ERROR_FILE_NOT_FOUND) return;
    if (status != ERROR_SUCCESS) fail("cannot delete " + std::string(key), status);
    // The key may already be gone by now, so not finding it counts as success here too.
    status = ::RegDeleteKeyW(path->root, path->sub.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("cannot delete " + std::string(key), status);
}

}  // namespace ruvo::setup
