#include "install_tree.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "facts.h"
#include "text.h"
#include "unique_fd.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// Reads the archive's own byte range of the engine file and nothing past it.
struct RangeReader {
    UniqueFd fd;
    std::uint64_t next = 0;
    std::uint64_t end = 0;
    std::vector<char> buffer = std::vector<char>(1 << 20);
};

la_ssize_t read_range(archive* a, void* data, const void** block) {
    auto* r = static_cast<RangeReader*>(data);
    const std::uint64_t want = std::min<std::uint64_t>(r->buffer.size(), r->end - r->next);
    if (want == 0) return 0;
    ssize_t n;
    do n = ::pread(r->fd.get(), r->buffer.data(), want, static_cast<off_t>(r->next));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        archive_set_error(a, errno, "%s", os_error_text(errno).c_str());
        return -1;
    }
    r->next += static_cast<std::uint64_t>(n);
    *block = r->buffer.data();
    return n;
}

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

[[noreturn]] void archive_fail(archive* a, const std::string& what) {
    const char* text = archive_error_string(a);
    throw std::runtime_error(what + ": " + (text ? text : "unknown error"));
}

bool safe_relative(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

std::string set_aside_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".ruvo-old-";
}

// The files an install wrote into `folder`, from its record; none without one.
std::set<std::string> recorded_files(const fs::path& folder) {
    std::set<std::string> files{std::string(record_name)};
    std::ifstream in(folder / record_name);
    try {
        for (const auto& name : nlohmann::json::parse(in).at("files")) files.insert(name.get<std::string>());
    } catch (const std::exception&) {
    }
    return files;
}

// Moves what `old` holds beyond its install's files into `target`, where nothing of
// the same name stands.
void carry_over(const fs::path& old, const fs::path& target) {
    const auto ours = recorded_files(old);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(old, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        const fs::path relative = fs::relative(it->path(), old, ec);
        if (ec || ours.contains(relative.string())) continue;
        const fs::path destination = target / relative;
        if (fs::exists(fs::symlink_status(destination, ec))) continue;
        fs::create_directories(destination.parent_path(), ec);
        fs::rename(it->path(), destination, ec);
    }
}

}  // namespace

std::vector<std::string> extract_tree(const std::string& engine_file, const CarriedTree& tree,
                                      const std::string& folder) {
    RangeReader reader{UniqueFd(::open(engine_file.c_str(), O_RDONLY | O_CLOEXEC)), tree.offset,
                       tree.offset + tree.size};
    if (!reader.fd) throw std::runtime_error(engine_file + ": " + os_error_text(errno));
    if (::mkdir(folder.c_str(), 0755) != 0) throw std::runtime_error(folder + ": " + os_error_text(errno));

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open(in.get(), &reader, nullptr, read_range, nullptr) != ARCHIVE_OK)
        archive_fail(in.get(), "the carried files");
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::vector<std::string> written;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) archive_fail(in.get(), "the carried files");
        const std::string name = archive_entry_pathname(entry);
        if (!safe_relative(name)) throw std::runtime_error("the carried files name " + name);
        const bool is_file = archive_entry_filetype(entry) != AE_IFDIR;
        archive_entry_set_pathname(entry, (fs::path(folder) / name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) archive_fail(out.get(), name);
        const void* block;
        size_t size;
        la_int64_t offset;
        int r;
        while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                archive_fail(out.get(), name);
        if (r != ARCHIVE_EOF) archive_fail(in.get(), name);
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) archive_fail(out.get(), name);
        if (is_file) written.push_back(name);
    }
    // Everything on the disk before the folder takes the old one's place.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::syncfs(dir.get()) != 0) throw std::runtime_error(folder + ": " + os_error_text(errno));
    return written;
}

bool folder_is_ours(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    if (fs::is_empty(folder, ec) && !ec) return true;
    return fs::is_regular_file(fs::path(folder) / record_name, ec);
}

void swap_into_place(const std::string& staged, const std::string& target, const std::string& exe) {
    std::error_code ec;
    const fs::path target_path(target);
    if (!fs::exists(fs::symlink_status(target, ec))) {
        fs::create_directories(target_path.parent_path(), ec);
        if (::rename(staged.c_str(), target.c_str()) != 0)
            throw std::runtime_error(target + ": " + os_error_text(errno));
        return;
    }
    const bool in_use = running_from(exe, target + "/");
    // One atomic exchange: the old folder now stands under the staged name.
    if (::syscall(SYS_renameat2, AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_EXCHANGE) != 0) {
        // A file system without the exchange: two renames, the old one put back on failure.
        const std::string old = staged + ".old";
        if (::rename(target.c_str(), old.c_str()) != 0)
            throw std::runtime_error(target + ": " + os_error_text(errno));
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::rename(old.c_str(), target.c_str());
            throw std::runtime_error(target + ": " + os_error_text(err));
        }
        if (::rename(old.c_str(), staged.c_str()) != 0) {
            fs::remove_all(old, ec);
            return;
        }
    }
    carry_over(staged, target_path);
    if (in_use) {
        // The running editor keeps its files where they are now; a later run removes them.
        const fs::path aside = target_path.parent_path() /
                               (set_aside_prefix(target_path) + std::to_string(::getpid()));
        if (::rename(staged.c_str(), aside.c_str()) == 0) return;
    }
    fs::remove_all(staged, ec);
}

void remove_set_aside(const std::string& target, const std::string& exe) {
    const fs::path target_path(target);
    std::error_code ec;
    const std::string prefix = set_aside_prefix(target_path);
    for (const auto& entry : fs::directory_iterator(target_path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        if (running_from(exe, entry.path().string() + "/")) continue;
        fs::remove_all(entry.path(), ec);
    }
}

}  // namespace ruvo::setup
