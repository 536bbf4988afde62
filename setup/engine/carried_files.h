// The editor's files as the install engine carries them: one zlib stream (deflate, with
// its Adler-32 check at the end) holding, little-endian throughout,
//
//   "QIBFILES"
//   per file: name length (2 bytes, never 0), the name (UTF-8, parts joined by "/"),
//             kind (1 byte: 0 a file, 1 a program), size (8 bytes), the bytes
//   the end: a name length of 0
//
// and nothing after the stream. Only plain files are carried (no folders, no links); a
// file's folders are made as it is written. Both the Linux and the Windows engine read
// it with zlib alone, and ruvo-pack writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::setup {

inline constexpr std::string_view files_magic = "QIBFILES";

// What the description beside the stream says it holds; the reader holds it to these.
struct CarriedTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Whether `name` may be carried: relative, parts joined by "/", none of them empty, "."
// or "..", no backslash, colon, control character or other character Windows refuses in
// a name, no part ending in a dot or space or naming a device (CON, NUL, COM1, ...),
// valid UTF-8, at most 1024 bytes. Such a name stays inside any folder on both systems.
bool carried_name_ok(std::string_view name);

// Writes the stream to `out`. Throws std::runtime_error with the reason (a name that may
// not be carried, a name given twice, a file that cannot be read, a failed write).
class CarriedFilesWriter {
  public:
    explicit CarriedFilesWriter(std::ostream& out);
    ~CarriedFilesWriter();
    CarriedFilesWriter(const CarriedFilesWriter&) = delete;
    CarriedFilesWriter& operator=(const CarriedFilesWriter&) = delete;

    void add(std::string_view name, bool program, std::string_view bytes);
    void add_file(std::string_view name, bool program, const std::filesystem::path& from);
    // Ends the stream; the totals written, and the compressed bytes in `compressed`.
    CarriedTotals finish();
    std::uint64_t compressed() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// Gives the next compressed bytes into `buffer` (at most `size`); 0 at the end of the
// stream's range. Throws std::runtime_error when the bytes cannot be read.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Writes the carried files into `folder`, which must exist and be empty, and returns
// their names in the stream's order. Refuses, with std::runtime_error, a stream that is
// damaged or ends early, has bytes after its end, names a file badly or twice, carries a
// kind other than file or program, or holds more or fewer files or bytes than `totals`;
// nothing is written outside `folder` in any case, and what was written stays for the
// caller to remove.
std::vector<std::string> unpack_carried_files(const ByteSource& source, const CarriedTotals& totals,
                                              const std::filesystem::path& folder);

}  // namespace ruvo::setup
