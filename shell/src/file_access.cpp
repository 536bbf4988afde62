// Reading a file whole or in pieces within a bound, over each system's opening and
// reading (opened_file.h).
#include "shell/src/file_access.h"

#include <vector>

#include "shell/src/opened_file.h"

namespace ruvo {
namespace {

constexpr std::size_t piece_size = 1 << 20;

void read_opened(const OpenedFile& file, std::uint64_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
    std::vector<std::uint8_t> buffer(piece_size);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t n = read_some(file, buffer);
        if (n == 0) return;
        total += n;
        // A file that grows while it is read is held to the same bound.
        if (total > limit) throw SystemError(too_large_text);
        take(std::span<const std::uint8_t>(buffer.data(), n));
    }
}

}  // namespace

void read_pieces(const std::string& path, std::uint64_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
    read_opened(open_ordinary_file(path, limit), limit, take);
}

Bytes read_whole_file(const std::string& path, std::uint64_t limit) {
    const OpenedFile file = open_ordinary_file(path, limit);
    Bytes out;
    out.reserve(static_cast<std::size_t>(file.size));
    read_opened(file, limit, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

}  // namespace ruvo
