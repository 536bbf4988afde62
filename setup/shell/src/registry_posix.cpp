// The registry here is a folder tree of our own: a key is the folder of its path under
// the root, its values a "values.json" in it, each value's bytes as hexadecimal exactly
// as Windows would store them, so the text rules meet the same bytes on both platforms.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "setup/shell/src/registry.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_fd.h"

namespace ruvo::setup {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The first variable that is set and not empty decides. The environment is read anew on each call,
// so a change to it moves the registry for the calls that follow.
fs::path registry_root() {
    if (const char* root = std::getenv("RUVO_REGISTRY_DIR"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "quib-registry";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local/share/quib-registry";
}

// The key's folder; none for a path that would leave the root or names nothing.
std::optional<fs::path> key_folder(std::string_view key) {
    // Walks the parts between backslashes. Empty parts are skipped, so doubled or trailing
    // backslashes name the same folder: "A\\B\" gives A/B.
    fs::path folder = registry_root();
    std::size_t start = 0;
    bool any = false;
    while (start <= key.size()) {
        const std::size_t end = std::min(key.find('\\', start), key.size());
        const std::string_view part = key.substr(start, end - start);
        // A slash inside a part would add folder levels of its own, and a NUL would cut the name
        // short once it reaches the system as a C string.
        if (part == "." || part == ".." || part.find('/') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!part.empty()) {
            folder /= std::string(part);
            any = true;
        }
        start = end + 1;
    }
    // Without this an empty key would stand for the root itself, and deleting it would take the
    // whole tree.
    if (!any) return std::nullopt;
    return folder;
}

[[noreturn]] void fail(const std::string& what, int err) {
    throw SystemError(err, what);
}

// A folder of the store may be used only when it is a folder (not a link to one), this
// user's, and closed to everyone else's writing: another user who can write there could
// plant an apps-list entry that has the person's removal start their program, or a link
// that has an install write over one of the person's files.
bool own_closed_folder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The root and every folder below it down to `folder`, as far as they exist: true when
// each is the person's own and closed (what does not exist holds nothing yet).
bool trusted_down_to(const fs::path& folder) {
    const fs::path root = registry_root();
    fs::path at = root;
    const auto check = [&](const fs::path& f) {
        struct stat st {};
        if (::lstat(f.c_str(), &st) != 0) return errno == ENOENT ? std::optional(true) : std::optional(false);
        return own_closed_folder(f) ? std::nullopt : std::optional(false);
    };
    if (auto stop = check(at)) return *stop;
    for (const auto& part : folder.lexically_relative(root)) {
        at /= part;
        if (auto stop = check(at)) return *stop;
    }
    return true;
}

std::string refused_text(const fs::path& folder) {
    return "The registry folder " + to_valid_utf8(folder.string()) +
           " is not yours alone (another user owns it or can change it), so Setup will not use it.";
}

// Makes the root and the key's folders as needed, each closed to others, and checks
// every one of them as it goes.
void make_trusted_folder(const fs::path& folder) {
    const fs::path root = registry_root();
    std::error_code ec;
    if (root.has_parent_path()) fs::create_directories(root.parent_path(), ec);
    fs::path at = root;
    const auto make = [&](const fs::path& f) {
        if (::mkdir(f.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + f.string(), errno);
        if (!own_closed_folder(f)) throw SystemError(refused_text(f));
    };
    make(at);
    for (const auto& part : folder.lexically_relative(root)) {
        at /= part;
        make(at);
    }
}

std::optional<Json> read_values(const fs::path& folder) {
    if (!trusted_down_to(folder)) return std::nullopt;
    const fs::path file = folder / "values.json";
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > (16 << 20))
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    try {
        Json values = Json::parse(text);
        if (values.is_object()) return values;
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

// Two digits make one byte, in either case: "4100" gives 0x41 and 0x00, the letter A in UTF-16LE.
// An odd length or a foreign character rejects the whole text, while an empty text is a valid
// value of no bytes.
std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
    }
    return out;
}

}  // namespace

std::optional<RegValue> reg_read(std::string_view key, std::string_view name) {
    const auto folder = key_folder(key);
    if (!folder) return std::nullopt;
    const auto values = read_values(*folder);
    if (!values) return std::nullopt;
    const auto found = values->find(std::string(name));
    if (found == values->end() || !found->is_object()) return std::nullopt;
    const auto type = found->find("type");
    const auto hex = found->find("hex");
    // The types are checked before get is called, since get throws on a mismatch and a damaged
    // entry must read as missing.
    if (type == found->end() || hex == found->end() || !type->is_string() || !hex->is_string())
        return std::nullopt;
    auto bytes = from_hex(hex->get<std::string>());
    if (!bytes) return std::nullopt;
    return RegValue{type->get<std::string>(), std::move(*bytes)};
}

void reg_write(std::string_view key, std::string_view name, const RegValue& value) {
    const auto folder = key_folder(key);
    if (!folder) throw SystemError("not a registry key: " + std::string(key));
    make_trusted_folder(*folder);
    Json values = read_values(*folder).value_or(Json::object());
    values[std::string(name)] = {
        {"type", value.type},
        {"hex", to_hex({reinterpret_cast<const std::uint8_t*>(value.bytes.data()),
                        value.bytes.size()})}};
    // Written beside, flushed and renamed, so a reader never meets half a file.
    const fs::path target = *folder / "values.json";
    const fs::path beside = *folder / "values.json.writing";
    const std::string text = values.dump(2) + "\n";
    // Made new, never opened through a link: one left by a write cut short is removed
    // (the name itself, not what it points at) and the file made again.
    const auto make_beside = [&] {
        return UniqueFd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    UniqueFd fd = make_beside();
    if (!fd && errno == EEXIST && ::unlink(beside.c_str()) == 0) fd = make_beside();
    if (!fd) fail("cannot write " + beside.string(), errno);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write " + beside.string(), errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail("cannot flush " + beside.string(), errno);
    fd.reset();
    if (::rename(beside.c_str(), target.c_str()) != 0) fail("cannot replace " + target.string(), errno);
    if (UniqueFd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
}

void reg_delete_key(std::string_view key) {
    const auto folder = key_folder(key);
    if (!folder) throw SystemError("not a registry key: " + std::string(key));
    if (!trusted_down_to(*folder)) throw SystemError(refused_text(registry_root()));
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec) fail("cannot delete " + folder->string(), ec.value());
    // The folders of the keys above it, and the root, are only this store's way of holding
    // keys: left empty, they go too (each remove fails harmlessly on one that holds more).
    const fs::path root = registry_root();
    for (fs::path above = folder->parent_path(); above.native().starts_with(root.native());
         above = above.parent_path()) {
        if (!fs::remove(above, ec) || above == root) break;
    }
}

}  // namespace ruvo::setup
