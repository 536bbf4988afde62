// ruvo-pack: makes the install engine and the complete setup.
//
//   ruvo-pack engine OUT BARE_ENGINE TREE_DIR [--version V] [--key K] [--exe E]
//                    [--shortcut S] [--uninstaller U] [--icon I]
//     V is this build's version unless given.
//     OUT = BARE_ENGINE + the files under TREE_DIR (carried_files.h) + their description
//     + trailer.
//     TREE_DIR must hold the editor program E and the uninstaller U.
//   ruvo-pack setup OUT SETUP_PROGRAM ENGINE
//     OUT = SETUP_PROGRAM + ENGINE + its manifest + trailer; the manifest's names and
//     sizes are taken from what the engine carries.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ruvo_version.h"
#include "setup/engine/carried.h"
#include "setup/engine/carried_files.h"
#include "setup/shell/src/payload.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/sha256.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;

namespace {

// Appends the whole of `from` to `out` through the stream's own buffer. An empty file inserts
// nothing, which sets the stream's fail bit, so it ends in the write error too.
void copy_file_into(std::ofstream& out, const fs::path& from) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path_text(from));
    out << in.rdbuf();
    if (!out) throw std::runtime_error("cannot write the output");
}

int pack_engine(const std::vector<std::string>& args) {
    if (args.size() < 3) throw std::runtime_error("usage: ruvo-pack engine OUT BARE_ENGINE TREE_DIR [--version V] ...");
    std::map<std::string, std::string> options{{"--key", "Quib Ruvo"},
                                               {"--exe", "quib-ruvo"},
                                               {"--shortcut", "Quib Ruvo"},
                                               {"--uninstaller", "uninstall"},
                                               {"--icon", ""},
                                               {"--version", std::string(ruvo::build_version)}};
    // Options are read in pairs after the three paths, and a repeated one keeps its last value.
    // With five arguments, i = 3 takes args[3] and args[4]; with four, 3 + 1 < 4 fails and the
    // lone name is ignored.
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
    const fs::path tree_dir = as_path(args[2]);
    // The names must match the files exactly: the defaults have no ".exe", so a tree whose
    // programs end in it needs --exe and --uninstaller given.
    for (const auto& name : {options["--exe"], options["--uninstaller"]})
        if (!fs::is_regular_file(tree_dir / as_path(name)))
            throw std::runtime_error(args[2] + " lacks " + name);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree_dir)) {
        // The link test stands on its own because is_regular_file follows links and would accept a
        // link to a file. Folders pass but are not listed, so an empty one is not carried.
        if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory()))
            throw std::runtime_error("only files and folders can be carried: " + path_text(entry.path()));
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), tree_dir));
    }
    // Directory iteration has no set order; sorting gives the same tree the same order of files on
    // each run.
    std::sort(files.begin(), files.end());

    // Opened after the tree has been checked and listed, so a missing program leaves an earlier
    // output as it was. A failure from here on leaves a partial one.
    std::ofstream out(as_path(args[0]), std::ios::binary | std::ios::trunc);
    copy_file_into(out, as_path(args[1]));
    CarriedTree tree{options["--version"], options["--key"], options["--exe"], options["--shortcut"],
                     options["--uninstaller"], options["--icon"]};
    CarriedFilesWriter writer(out);
    for (const auto& name : files) {
        const fs::path path = tree_dir / name;
        // Carried names are UTF-8 with forward slashes on both platforms, the form carry_over
        // compares names in.
        const std::u8string generic = name.generic_u8string();
        const std::string carried(generic.begin(), generic.end());
        // The extension counts as well as the owner's execute bit, since a Windows program packed
        // on another system may lack that bit.
        const bool program = (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none ||
                             path.extension() == ".exe";
        writer.add_file(carried, program, path);
    }
    // The description follows the files because it holds their totals, known once the last one is
    // packed.
    const CarriedTotals totals = writer.finish();
    tree.files = totals.files;
    tree.bytes = totals.bytes;
    tree.size = writer.compressed();
    const std::string text = tree_json(tree);
    out << text << make_trailer(static_cast<std::uint32_t>(text.size()), tree_magic);
    // Closing flushes what is still buffered, so a disk that fills up at the very end shows in the
    // check after it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + args[0]);
    // A newly created output has no execute bits on POSIX; this sets mode 755.
    fs::permissions(as_path(args[0]), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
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
    // The last read comes up short and ends the loop, but gcount still gives its bytes: 2.5 MiB
    // arrives as 1, 1 and 0.5 MiB, and size ends at 2621440. After an exact multiple of the
    // buffer, one more read adds 0.
    while (engine) {
        engine.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(engine.gcount());
        hash.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), n});
        size += n;
    }
    SetupManifest m;
    m.version = tree->version;
    m.engine = "Ruvo-Engine " + tree->version;
    // Size and hash cover the engine file whole, its description and trailer included, while the
    // unpacked figures below count the carried files. The engine is read again for the copy, so it
    // must not change in between.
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
    // The engine's own trailer now lies inside the output, before the manifest; the one at the end
    // has setup_magic, which tells a setup from a bare engine.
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
        // The command word is dropped, so args[0] is the output path in both functions. Their
        // errors arrive here as exceptions and become exit code 1.
        if (!args.empty() && args[0] == "engine") return pack_engine({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "setup") return pack_setup({args.begin() + 1, args.end()});
        throw std::runtime_error("usage: ruvo-pack engine ... | ruvo-pack setup ...");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruvo-pack: %s\n", e.what());
        return 1;
    }
}
