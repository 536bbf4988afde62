// ruvo-pack: makes the install engine and the complete setup.
//
//   ruvo-pack engine OUT BARE_ENGINE TREE_DIR --version V [--key K] [--exe E]
//                    [--shortcut S] [--uninstaller U] [--icon I]
//     OUT = BARE_ENGINE + the files under TREE_DIR (gzip tar) + their description + trailer.
//     TREE_DIR must hold the editor program E and the uninstaller U.
//   ruvo-pack setup OUT SETUP_PROGRAM ENGINE
//     OUT = SETUP_PROGRAM + ENGINE + its manifest + trailer; the manifest's names and
//     sizes are taken from what the engine carries.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "carried.h"
#include "payload.h"
#include "sha256.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;

namespace {

struct Output {
    std::ofstream file;
    std::uint64_t written = 0;
};

la_ssize_t write_out(archive*, void* data, const void* bytes, size_t size) {
    auto* out = static_cast<Output*>(data);
    out->file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out->file) return -1;
    out->written += size;
    return static_cast<la_ssize_t>(size);
}

void copy_file_into(std::ofstream& out, const fs::path& from) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from.string());
    out << in.rdbuf();
    if (!out) throw std::runtime_error("cannot write the output");
}

void check(archive* a, int status) {
    if (status != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
}

int pack_engine(const std::vector<std::string>& args) {
    if (args.size() < 3) throw std::runtime_error("usage: ruvo-pack engine OUT BARE_ENGINE TREE_DIR --version V ...");
    std::map<std::string, std::string> options{{"--key", "Quib Ruvo"},
                                               {"--exe", "quib-ruvo"},
                                               {"--shortcut", "Quib Ruvo"},
                                               {"--uninstaller", "uninstall"},
                                               {"--icon", ""}};
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
    if (!options.contains("--version")) throw std::runtime_error("--version is required");
    const fs::path tree_dir = args[2];
    for (const auto& name : {options["--exe"], options["--uninstaller"]})
        if (!fs::is_regular_file(tree_dir / name))
            throw std::runtime_error(tree_dir.string() + " lacks " + name);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree_dir)) {
        if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory()))
            throw std::runtime_error("only files and folders can be carried: " + entry.path().string());
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), tree_dir));
    }
    std::sort(files.begin(), files.end());

    Output out;
    out.file.open(args[0], std::ios::binary | std::ios::trunc);
    copy_file_into(out.file, args[1]);
    CarriedTree tree{options["--version"], options["--key"], options["--exe"], options["--shortcut"],
                     options["--uninstaller"], options["--icon"]};
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    check(a.get(), archive_write_set_format_pax_restricted(a.get()));
    check(a.get(), archive_write_add_filter_gzip(a.get()));
    check(a.get(), archive_write_open(a.get(), &out, nullptr, write_out, nullptr));
    for (const auto& name : files) {
        const fs::path path = tree_dir / name;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read " + path.string());
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                          archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), st.st_mode & 0755);
        archive_entry_set_size(entry.get(), st.st_size);
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        check(a.get(), archive_write_header(a.get(), entry.get()));
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0 && archive_write_data(a.get(), buffer.data(), static_cast<size_t>(in.gcount())) < 0)
                throw std::runtime_error(archive_error_string(a.get()));
        }
        tree.files += 1;
        tree.bytes += static_cast<std::uint64_t>(st.st_size);
    }
    check(a.get(), archive_write_close(a.get()));
    tree.size = out.written;
    const std::string text = tree_json(tree);
    out.file << text << make_trailer(static_cast<std::uint32_t>(text.size()), tree_magic);
    out.file.close();
    if (!out.file) throw std::runtime_error("cannot write " + args[0]);
    fs::permissions(args[0], fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return 0;
}

int pack_setup(const std::vector<std::string>& args) {
    if (args.size() != 3) throw std::runtime_error("usage: ruvo-pack setup OUT SETUP_PROGRAM ENGINE");
    const auto tree = read_carried(args[2]);
    if (!tree) throw std::runtime_error(args[2] + " carries no files to install");
    std::ifstream engine(args[2], std::ios::binary);
    ruvo::Sha256 hash;
    std::uint64_t size = 0;
    std::vector<char> buffer(1 << 20);
    while (engine) {
        engine.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(engine.gcount());
        hash.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), n});
        size += n;
    }
    SetupManifest m;
    m.version = tree->version;
    m.engine = "Ruvo-Engine " + tree->version;
    m.size = size;
    m.sha256 = hash.hex_digest();
    // The install folder holds at least the carried files (and the install's record).
    m.unpacked_bytes = tree->bytes;
    m.unpacked_files = tree->files;
    m.key = tree->key;
    m.exe = tree->exe;
    m.shortcut = tree->shortcut;
    m.uninstaller = tree->uninstaller;
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    copy_file_into(out, args[1]);
    copy_file_into(out, args[2]);
    const std::string text = manifest_json(m);
    out << text << make_trailer(static_cast<std::uint32_t>(text.size()), setup_magic);
    out.close();
    if (!out) throw std::runtime_error("cannot write " + args[0]);
    fs::permissions(args[0], fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "engine") return pack_engine({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "setup") return pack_setup({args.begin() + 1, args.end()});
        throw std::runtime_error("usage: ruvo-pack engine ... | ruvo-pack setup ...");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruvo-pack: %s\n", e.what());
        return 1;
    }
}
