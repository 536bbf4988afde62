// The registry's text rules and the file-backed store that stands in for it here.
#include <gtest/gtest.h>

#include <filesystem>

#include "facts.h"
#include "registry.h"
#include "setup_test_support.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;

std::string u16(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(RegistryText, ValuesReadAsStringsByTheirType) {
    struct Case {
        const char* what;
        RegValue value;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"plain REG_SZ", {"REG_SZ", u16(u"0.1.2") + u16(u"\0"s)}, "0.1.2"},
        {"no terminator", {"REG_SZ", u16(u"0.1.2")}, "0.1.2"},
        {"several NULs at the end", {"REG_SZ", u16(u"ab\0\0\0"s)}, "ab"},
        {"REG_EXPAND_SZ as stored", {"REG_EXPAND_SZ", u16(u"%APPDATA%\\x\0"s)}, "%APPDATA%\\x"},
        {"REG_MULTI_SZ", {"REG_MULTI_SZ", u16(u"one\0two\0\0"s)}, "one\ntwo"},
        {"unpaired high surrogate", {"REG_SZ", u16(u"a\xD800z"s)}, "a\uFFFDz"},
        {"unpaired low surrogate", {"REG_SZ", u16(u"\xDC00"s)}, "\uFFFD"},
        {"a pair", {"REG_SZ", u16(u"\xD83D\xDE00"s)}, "\U0001F600"},
        {"high surrogate last", {"REG_SZ", u16(u"x\xDBFF"s)}, "x\uFFFD"},
        {"odd byte count", {"REG_SZ", u16(u"ab") + "c"}, "ab\uFFFD"},
        {"REG_DWORD", {"REG_DWORD", "\x01\x00\x00\x00"s}, std::nullopt},
        {"REG_BINARY", {"REG_BINARY", u16(u"text")}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.what;
}

TEST(RegistryText, BlankByUnicodeWhiteSpaceIsMissingElseKeptAsStored) {
    struct Case {
        std::u16string text;
        std::optional<std::string> present;
    };
    const Case cases[] = {
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"\t\r\n\v\f", std::nullopt},
        {u"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\u0085", std::nullopt},
        {u" 0.1.2", " 0.1.2"},
        {u"0.1.2\u3000", "0.1.2\u3000"},
        // Not white space by Unicode's definition: a zero-width space and a BOM.
        {u"\u200B", "\u200B"},
        {u"\uFEFF", "\uFEFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present_text(RegValue{"REG_SZ", u16(c.text)}), c.present);
    EXPECT_EQ(present_text(std::nullopt), std::nullopt);
}

TEST(RegistryText, Unquote) {
    const std::pair<const char*, const char*> cases[] = {
        {"  /opt/Quib Ruvo/uninstall  ", "/opt/Quib Ruvo/uninstall"},
        {"\"/opt/Quib Ruvo/uninstall\" /S", "/opt/Quib Ruvo/uninstall"},
        {" \"/opt/no end", "/opt/no end"},
        {"before \"inside\" after", "inside"},
        {"\"\"", ""},
        {"\u3000\"/x\"\u3000", "/x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unquote(in), out) << in;
}

TEST(RegistryText, Utf8RoundTripsThroughUtf16) {
    for (const std::string text : {"", "Quib Ruvo", "Größe ✓ \U0001F600"})
        EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le(text)), text);
}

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
    for (const std::string text :
         {"not json", "[]", "{\"v\": 1}", "{\"v\": {\"type\": \"REG_SZ\", \"hex\": \"6\"}}",
          "{\"v\": {\"type\": \"REG_SZ\", \"hex\": \"zz00\"}}"}) {
        test::write_file_text(folder + "/values.json", text);
        EXPECT_EQ(reg_read("HKEY_CURRENT_USER\\K", "v"), std::nullopt) << text;
    }
}

TEST(ReadInstalled, FromTheAppsListEntry) {
    test::Sandbox sandbox;
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> values;
        std::optional<Installed> found;
    };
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
        reg_delete_key(key);
        for (const auto& [name, text] : c.values) reg_write(key, name, reg_sz(text));
        const auto found = read_installed("Quib Ruvo");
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
    reg_write(keys[0], "pv", RegValue{"REG_DWORD", "\x01\x00\x00\x00"s});
    EXPECT_FALSE(webview2_keys_present());
    reg_write(keys[0], "pv", reg_sz("1.0"));
    EXPECT_TRUE(webview2_keys_present());
}

}  // namespace
}  // namespace ruvo::setup
