#include "setup/shell/src/payload.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "setup/shell/src/payload_io.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo::setup {

using Json = nlohmann::json;

namespace {

// This order is also that of the array form and must match the indexes in from_values.
constexpr std::array<std::string_view, 10> member_names = {
    "version", "engine", "size", "sha256", "unpackedBytes",
    "unpackedFiles", "key", "exe", "shortcut", "uninstaller"};

bool take_text(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool take_count(const Json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    // The parser stores non-negative integers as unsigned; a signed value is taken too if it is
    // not negative. Fractions are refused, even 1.0.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(value.get<std::int64_t>());
        return true;
    }
    return false;
}

// The ten values in table order, checked for their types.
std::optional<SetupManifest> from_values(const std::array<const Json*, 10>& v) {
    SetupManifest m;
    if (take_text(*v[0], m.version) && take_text(*v[1], m.engine) && take_count(*v[2], m.size) &&
        take_text(*v[3], m.sha256) && take_count(*v[4], m.unpacked_bytes) &&
        take_count(*v[5], m.unpacked_files) && take_text(*v[6], m.key) &&
        take_text(*v[7], m.exe) && take_text(*v[8], m.shortcut) && take_text(*v[9], m.uninstaller))
        return m;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> trailer_length(std::string_view last12, std::string_view magic) {
    if (last12.size() != trailer_size || last12.substr(4) != magic) return std::nullopt;
    std::uint32_t n = 0;
    // Runs from the high byte down: 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 44 = 300. The
    // unsigned cast keeps bytes above 7F from sign-extending over the rest.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(last12[i]);
    if (n == 0 || n > manifest_limit) return std::nullopt;
    return n;
}

std::string make_trailer(std::uint32_t n, std::string_view magic) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + std::string(magic);
}

std::optional<SetupManifest> parse_manifest(std::string_view text) {
    // The JSON reader would skip a byte-order mark, which is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    bool twice = false;
    std::set<std::string, std::less<>> seen;
    // The parsed object holds a repeated name once, so repeats must be caught during the parse.
    // Depth 1 is the outermost object; the same name deeper down does not count.
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& name = parsed.get_ref<const std::string&>();
            const bool ours = std::find(member_names.begin(), member_names.end(), name) !=
                              member_names.end();
            if (ours && !seen.insert(name).second) twice = true;
        }
        return true;
    };
    Json value;
    try {
        // The final false makes a syntax error yield a discarded value instead of an exception.
        value = Json::parse(text.begin(), text.end(), watch, false);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (value.is_discarded() || twice) return std::nullopt;
    // These point into value, which must outlive the from_values call; the texts are copied there.
    std::array<const Json*, 10> values{};
    if (value.is_array()) {
        if (value.size() != values.size()) return std::nullopt;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto found = value.find(std::string(member_names[i]));
            if (found == value.end()) return std::nullopt;
            values[i] = &*found;
        }
    } else {
        return std::nullopt;
    }
    return from_values(values);
}

std::string manifest_json(const SetupManifest& m) {
    // dump throws if a text is not valid UTF-8.
    return Json{{"version", m.version},
                {"engine", m.engine},
                {"size", m.size},
                {"sha256", m.sha256},
                {"unpackedBytes", m.unpacked_bytes},
                {"unpackedFiles", m.unpacked_files},
                {"key", m.key},
                {"exe", m.exe},
                {"shortcut", m.shortcut},
                {"uninstaller", m.uninstaller}}
        .dump();
}

std::optional<Payload> read_payload(const std::string& path) {
    const auto opened = open_for_reading(path);
    if (opened.index() != 0) return std::nullopt;
    const NativeFile file = std::get<0>(opened).get();
    const auto length = file_length(file);
    if (!length || *length < trailer_size) return std::nullopt;
    const auto trailer = read_at(file, *length - trailer_size, trailer_size);
    if (!trailer) return std::nullopt;
    const auto n = trailer_length(*trailer, setup_magic);
    // Without this check the subtraction below could wrap round to a huge offset.
    if (!n || *n + trailer_size > *length) return std::nullopt;
    const auto text = read_at(file, *length - trailer_size - *n, *n);
    if (!text) return std::nullopt;
    auto manifest = parse_manifest(*text);
    if (!manifest || manifest->size == 0 || manifest->size > *length - trailer_size - *n)
        return std::nullopt;
    // In a 1000-byte file with N 300 and size 600, the manifest starts at 688 and the engine at
    // 88.
    const std::uint64_t offset = *length - trailer_size - *n - manifest->size;
    return Payload{std::move(*manifest), offset};
}

std::optional<std::string> read_at(NativeFile file, std::uint64_t offset, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t done = 0; done < size;) {
        const auto n = read_some_at(
            file, offset + done,
            {reinterpret_cast<std::uint8_t*>(out.data()) + done, size - done});
        if (!n || *n == 0) return std::nullopt;
        done += *n;
    }
    return out;
}

std::variant<std::string, SystemError> copy_engine_bytes(NativeFile from, NativeFile to,
                                                         std::uint64_t size) {
    using Answer = std::variant<std::string, SystemError>;
    const auto failed = [](std::string_view text) { return Answer(SystemError(text)); };
    constexpr std::size_t buffer_size = 1 << 20;
    std::vector<std::uint8_t> buffer(buffer_size);
    Sha256 hash;
    for (std::uint64_t remaining = size; remaining > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_size));
        const auto n = read_some(from, {buffer.data(), want});
        if (!n) return Answer(SystemError(last_error()));
        if (*n == 0) return failed(ends_early);
        hash.update({buffer.data(), *n});
        if (!write_all(to, {buffer.data(), *n})) return Answer(SystemError(last_error()));
        remaining -= *n;
    }
    return hash.hex_digest();
}

}  // namespace ruvo::setup
