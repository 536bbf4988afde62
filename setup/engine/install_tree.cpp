#include "setup/engine/install_tree.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <stdexcept>

#include "setup/engine/carried_files.h"
#include "setup/shell/src/facts.h"
#include "setup/shell/src/platform_paths.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

const std::string set_aside_kind = ".ruvo-old-";

// "." + the folder's name + `kind`: the start of the names of folders kept beside it.
// (Built up in place: GCC 12 misreads "." + a string as an overlapping copy.)
std::string hidden_prefix(const fs::path& folder, const std::string& kind) {
    std::string name = ".";
    name += path_text(folder.filename());
    name += kind;
    return name;
}

// The folder's path with a separator at its end, as running_from compares it.
std::string folder_prefix(const fs::path& folder) {
    return path_text(folder / "");
}

// The files an install wrote into `folder`, from its record; none without one.
std::set<std::string> recorded_files(const fs::path& folder) {
    std::set<std::string> files{std::string(record_name)};
    std::ifstream in(folder / record_name);
    try {
        // Held here: a loop straight over the parsed record's member would outlive it.
        const nlohmann::json record = nlohmann::json::parse(in);
        for (const auto& name : record.at("files")) files.insert(name.get<std::string>());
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
        const std::u8string name = relative.generic_u8string();
        if (ec || ours.contains(std::string(name.begin(), name.end()))) continue;
        const fs::path destination = target / relative;
        if (fs::exists(fs::symlink_status(destination, ec))) continue;
        fs::create_directories(destination.parent_path(), ec);
        fs::rename(it->path(), destination, ec);
    }
}

}  // namespace

std::vector<std::string> extract_tree(const std::string& engine_file, const CarriedTree& tree,
                                      const std::string& folder) {
    std::ifstream file(as_path(engine_file), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + engine_file);
    file.seekg(static_cast<std::streamoff>(tree.offset));
    std::uint64_t left = tree.size;
    // Only the stream's own range of the engine file is read, nothing past it.
    const ByteSource source = [&](char* buffer, std::size_t size) -> std::size_t {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        if (want == 0) return 0;
        file.read(buffer, static_cast<std::streamsize>(want));
        const auto n = static_cast<std::size_t>(file.gcount());
        if (n == 0) throw std::runtime_error("cannot read " + engine_file);
        left -= n;
        return n;
    };
    std::error_code ec;
    if (!fs::create_directory(as_path(folder), ec) || ec)
        throw std::runtime_error(folder + ": " + (ec ? ec.message() : "it is already there"));
    auto written = unpack_carried_files(source, {tree.files, tree.bytes}, as_path(folder));
    // Everything on the disk before the folder takes the old one's place.
    flush_tree(folder);
    return written;
}

bool folder_is_ours(const std::string& folder) {
    std::error_code ec;
    const fs::path path = as_path(folder);
    if (!fs::exists(fs::symlink_status(path, ec))) return true;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
    if (fs::is_empty(path, ec) && !ec) return true;
    return fs::is_regular_file(path / record_name, ec);
}

std::string beside_name(const std::string& target, const std::string& kind) {
    const fs::path path = as_path(target);
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t(random()) << 32) ^ random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return path_text(path.parent_path() / as_path(hidden_prefix(path, kind) + hex));
}

void swap_into_place(const std::string& staged, const std::string& target, const std::string& exe) {
    std::error_code ec;
    const fs::path target_path = as_path(target);
    if (!fs::exists(fs::symlink_status(target_path, ec))) {
        fs::create_directories(target_path.parent_path(), ec);
        fs::rename(as_path(staged), target_path, ec);
        if (ec) throw std::runtime_error(target + ": " + ec.message());
        return;
    }
    const bool in_use = running_from(exe, folder_prefix(target_path));
    exchange_folders(staged, target);
    // The old install now stands under the staged name.
    carry_over(as_path(staged), target_path);
    if (!in_use) {
        fs::remove_all(as_path(staged), ec);
        if (!ec) return;
    }
    // The running editor keeps its files where they are now; a later run removes them.
    fs::rename(as_path(staged), as_path(beside_name(target, set_aside_kind)), ec);
}

void remove_set_aside(const std::string& target, const std::string& exe) {
    const fs::path target_path = as_path(target);
    std::error_code ec;
    const std::string prefix = hidden_prefix(target_path, set_aside_kind);
    const std::string staged = hidden_prefix(target_path, std::string(staged_kind));
    for (const auto& entry : fs::directory_iterator(target_path.parent_path(), ec)) {
        const std::string name = path_text(entry.path().filename());
        // Nothing is ever started from a staged copy.
        if (name.starts_with(staged)) {
            fs::remove_all(entry.path(), ec);
            continue;
        }
        if (!name.starts_with(prefix)) continue;
        if (running_from(exe, folder_prefix(entry.path()))) continue;
        fs::remove_all(entry.path(), ec);
    }
}

}  // namespace ruvo::setup
