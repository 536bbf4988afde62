// The file-backed store that stands in for the registry here, and what the setup reads
// from it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/registry.h"
#include "setup/tests/setup_test_support.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;

// Exercises a registry kept as plain files: a key is a folder under the sandbox's root, and its
// values sit together in that folder's values.json. The tests write and read through the reg_
// functions, then go to the files directly to damage them, put links in their place or loosen
// their modes, and look at what the store does next. The last two tests set up keys and check what
// read_installed and webview2_keys_present conclude from them. A Sandbox has to exist before the
// first store call, since it supplies the root.
TEST(RegistryStore, WritesReadsAndDeletesKeysUnderItsRoot) {
    test::Sandbox sandbox;
    const std::string key = "HKEY_CURRENT_USER\\Software\\Test\\Key";
    EXPECT_EQ(reg_read(key, "v"), std::nullopt);
    reg_write(key, "v", reg_sz("one"));
    reg_write(key, "", RegValue{"REG_DWORD", "\x02\x00\x00\x00"s});
    reg_write(key, "v", reg_sz("two"));
    EXPECT_EQ(value_text(*reg_read(key, "v")), "two");
    EXPECT_EQ(reg_read(key, "")->bytes, "\x02\x00\x00\x00"s);
    EXPECT_TRUE(test::exists(sandbox.registry() + "/HKEY_CURRENT_USER/Software/Test/Key/values.json"));
    reg_delete_key(key);
    EXPECT_EQ(reg_read(key, "v"), std::nullopt);
    EXPECT_NO_THROW(reg_delete_key(key));
    // A key path cannot leave the store's root.
    EXPECT_THROW(reg_write("HKEY_CURRENT_USER\\..\\..\\x", "v", reg_sz("x")), std::runtime_error);
    EXPECT_EQ(reg_read("HKEY_CURRENT_USER\\..\\registry\\x", "v"), std::nullopt);
}

TEST(RegistryStore, DamagedValuesFileReadsAsMissing) {
    test::Sandbox sandbox;
    const std::string folder = sandbox.registry() + "/HKEY_CURRENT_USER/K";
    std::filesystem::create_directories(folder);
    // Each text fails at a different depth: no JSON at all, an array instead of an object, a value
    // that is no object, a hex string with an odd digit, and one with letters outside hex. None
    // may throw; the value simply counts as missing.
    for (const std::string text :
         {"not json", "[]", "{\"v\": 1}", "{\"v\": {\"type\": \"REG_SZ\", \"hex\": \"6\"}}",
          "{\"v\": {\"type\": \"REG_SZ\", \"hex\": \"zz00\"}}"}) {
        test::write_file_text(folder + "/values.json", text);
        EXPECT_EQ(reg_read("HKEY_CURRENT_USER\\K", "v"), std::nullopt) << text;
    }
}

// A key's folder under the store's root.
std::string key_path(std::string key) {
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// Ways the store's root can be open to another user, each undone by `undo`.
struct Opening {
    const char* what;
    // Set where only root can make the change, so that the test can pass over the row for an
    // ordinary user.
    bool needs_root;
    // Both take the folder to change. undo must bring back a state the store accepts, because the
    // same planted entry is read again after it.
    std::function<void(const std::string&)> open, undo;
};

// Undoing a mode gives 0755: others may look into the folder but not write, which the store
// accepts. For the owner rows, a group of -1 tells chown to leave the group alone.
std::vector<Opening> openings() {
    return {
        {"writable by all", false, [](const std::string& f) { ::chmod(f.c_str(), 0777); },
         [](const std::string& f) { ::chmod(f.c_str(), 0755); }},
        {"writable by its group", false, [](const std::string& f) { ::chmod(f.c_str(), 0770); },
         [](const std::string& f) { ::chmod(f.c_str(), 0755); }},
        {"owned by another user", true,
         [](const std::string& f) { (void)::chown(f.c_str(), ruvo::test::nobody_uid(), static_cast<gid_t>(-1)); },
         [](const std::string& f) { (void)::chown(f.c_str(), ::geteuid(), static_cast<gid_t>(-1)); }},
    };
}

TEST(RegistryStore, AFolderAnotherUserOwnsOrCanWriteIsNeitherReadNorWritten) {
    test::Sandbox sandbox;
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    // A complete, readable entry is planted first, so a missing result below can only come from
    // the opened folder.
    test::plant_entry("Quib Ruvo", "0.1.2", "/home/other/planted");
    // This folder lies partway down the key's path, so the rule is tried below the root as well as
    // at it.
    const std::string key_folder = sandbox.registry() + "/HKEY_CURRENT_USER/Software";
    for (const auto& folder : {sandbox.registry(), key_folder}) {
        for (const auto& opening : openings()) {
            if (opening.needs_root && ::geteuid() != 0) continue;
            opening.open(folder);
            // The file is read directly because the store itself refuses while the folder is open.
            const std::string before = test::read_file_text(sandbox.registry() + "/" + key_path(key) + "/values.json");
            EXPECT_EQ(read_installed("Quib Ruvo"), std::nullopt) << opening.what << " " << folder;
            try {
                reg_write(key, "DisplayVersion", reg_sz("9.9.9"));
                // Reached only if reg_write did not throw, which is the failure being looked for.
                ADD_FAILURE() << "written: " << opening.what << " " << folder;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("is not yours alone"), std::string::npos) << e.what();
            }
            EXPECT_THROW(reg_delete_key(key), std::runtime_error) << opening.what;
            // Neither the refused write nor the refused delete may have touched the values.
            EXPECT_EQ(test::read_file_text(sandbox.registry() + "/" + key_path(key) + "/values.json"), before);
            opening.undo(folder);
            // With the folder restored the same entry reads again, so the refusal came from the
            // folder's state and left nothing behind.
            EXPECT_EQ(read_installed("Quib Ruvo")->version, "0.1.2") << opening.what;
        }
    }
}

TEST(RegistryStore, LinksInTheStoreAreNeverFollowed) {
    test::Sandbox sandbox;
    const std::string key = "HKEY_CURRENT_USER\\K";
    const std::string folder = sandbox.registry() + "/HKEY_CURRENT_USER/K";
    reg_write(key, "v", reg_sz("one"));
    // A name left at the writing copy's place (a cut-short write, or a planted link) is
    // replaced, never written through.
    const std::string victim = sandbox.path("victim");
    test::write_file_text(victim, "the person's file");
    // The link sits where reg_write prepares its new copy. Opening that name and following the
    // link would overwrite the victim, so its text is checked after the write.
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/values.json.writing").c_str()), 0);
    reg_write(key, "v", reg_sz("two"));
    EXPECT_EQ(test::read_file_text(victim), "the person's file");
    EXPECT_EQ(value_text(*reg_read(key, "v")), "two");

    // Values that are a link to elsewhere are not read.
    const std::string elsewhere = sandbox.path("elsewhere.json");
    // The moved file still holds good values, so the read below can fail only because values.json
    // is now a link.
    std::filesystem::rename(folder + "/values.json", elsewhere);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (folder + "/values.json").c_str()), 0);
    EXPECT_EQ(reg_read(key, "v"), std::nullopt);
}

TEST(RegistryStore, TheRealEngineRefusesARootOthersCanWrite) {
    test::Sandbox sandbox;
    const auto release = test::make_release(sandbox, "0.1.2");
    const std::string folder = sandbox.registry() + "/" + key_path(std::string(uninstall_root) + "Quib Ruvo");
    std::filesystem::create_directories(folder);
    // Climbs from the key's folder to the root, opening each folder on the way. A parent's path is
    // shorter than its child's, so the loop ends once the path is shorter than the root's.
    for (std::string f = folder; f.size() >= sandbox.registry().size(); f = std::filesystem::path(f).parent_path())
        ::chmod(f.c_str(), 0777);
    const std::string victim = sandbox.path("victim");
    test::write_file_text(victim, "the person's file");
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/values.json.writing").c_str()), 0);
    // The engine runs as a separate program here, so its refusal shows as exit code 1, and the
    // untouched victim shows that it did not write through the link.
    EXPECT_EQ(test::run_program(release.engine, {"/S", "/D=" + sandbox.path("R")}), 1);
    EXPECT_EQ(test::read_file_text(victim), "the person's file");
}

TEST(ReadInstalled, FromTheAppsListEntry) {
    test::Sandbox sandbox;
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> values;
        // Empty when the entry is not enough to count as an installation.
        std::optional<Installed> found;
    };
    // A usable version is required, and then a folder. InstallLocation comes first, without its
    // quotes; when it is blank or absent, the folder comes from UninstallString. There the quoted
    // part is the program, so "/opt/b/u x" followed by /S gives /opt/b, while a bare "uninstall"
    // names no folder and the entry is not read.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"a version only", {{"DisplayVersion", "0.1.2"}}, std::nullopt},
        {"blank version", {{"DisplayVersion", "   "}, {"InstallLocation", "/opt/r"}}, std::nullopt},
        {"leading space kept",
         {{"DisplayVersion", " 0.1.2"}, {"InstallLocation", "/opt/r"}},
         Installed{" 0.1.2", "/opt/r"}},
        {"location wins",
         {{"DisplayVersion", "1"}, {"InstallLocation", "\"/opt/a\""}, {"UninstallString", "/opt/b/u"}},
         Installed{"1", "/opt/a"}},
        {"blank location falls back",
         {{"DisplayVersion", "1"}, {"InstallLocation", " "}, {"UninstallString", "\"/opt/b/u x\" /S"}},
         Installed{"1", "/opt/b"}},
        {"bare uninstall path", {{"DisplayVersion", "1"}, {"UninstallString", "/opt/c/uninstall"}},
         Installed{"1", "/opt/c"}},
        {"uninstall path without a folder", {{"DisplayVersion", "1"}, {"UninstallString", "uninstall"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The key is emptied before each row; otherwise an InstallLocation from an earlier row
        // would hide the fallback to UninstallString. Deleting a key that is not there yet does no
        // harm.
        reg_delete_key(key);
        for (const auto& [name, text] : c.values) reg_write(key, name, reg_sz(text));
        const auto found = read_installed("Quib Ruvo");
        // Stops on a mismatch, so c.found surely holds a value when it is read below.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->version, c.found->version) << c.what;
            EXPECT_EQ(found->dir, c.found->dir) << c.what;
        }
    }
}

TEST(WebView2Keys, FirstUsablePvInTheThreeKeys) {
    test::Sandbox sandbox;
    const std::string client = "\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    // The same client under three parent keys; the steps below change one key at a time, and what
    // the others still hold matters to each result.
    const std::string keys[] = {
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients" + client,
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients" + client,
        "HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients" + client,
    };
    EXPECT_FALSE(webview2_keys_present());
    for (const auto& key : keys) reg_write(key, "pv", reg_sz("0.0.0.0"));
    EXPECT_FALSE(webview2_keys_present());
    reg_write(keys[1], "pv", reg_sz("  "));
    EXPECT_FALSE(webview2_keys_present());
    reg_write(keys[2], "pv", reg_sz("120.0.2210.61"));
    EXPECT_TRUE(webview2_keys_present());
    reg_delete_key(keys[2]);
    // The usable key is gone and the second is still blank, so the answer rests on this value,
    // which is refused because it is a REG_DWORD and not text.
    reg_write(keys[0], "pv", RegValue{"REG_DWORD", "\x01\x00\x00\x00"s});
    EXPECT_FALSE(webview2_keys_present());
    // Text in the same place is accepted again, so it was the value's type and not the key that
    // was refused.
    reg_write(keys[0], "pv", reg_sz("1.0"));
    EXPECT_TRUE(webview2_keys_present());
}

}  // namespace
}  // namespace ruvo::setup
