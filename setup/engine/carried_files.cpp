/*
 * Packs files into one compressed stream and unpacks such a stream into a folder. The writer sends
 * a header and then the contents of each file through one deflate state, and `finish` must be
 * called to end the stream. The reader pulls compressed bytes through `Inflater` only as it needs
 * them, and checks each header before it touches the disk for that file. Both sides hold names to
 * `carried_name_ok` and compare them in lower case, so the writer refuses a name the reader would
 * refuse.
 */
#include "setup/engine/carried_files.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <stdexcept>

#include "setup/shell/src/platform_paths.h"
#include "shell/src/text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_name = 1024;
// The size of the buffers on both sides, 65536 bytes, so memory use does not grow with the size of
// a file.
constexpr std::size_t chunk = 1 << 16;

// Judges one part of a name by the stricter rules of Windows, on every platform. The device check
// looks only at what stands before the first dot, in lower case and without trailing spaces: "NUL
// .txt" becomes "nul " and then "nul", and is refused, while "null.txt" passes.
bool part_ok(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    // Bytes from 0x80 up pass here, since they belong to longer UTF-8 characters, which
    // `carried_name_ok` has checked already.
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F || std::string_view("\\:*?\"<>|").find(static_cast<char>(c)) !=
                                           std::string_view::npos)
            return false;
    // Device names stand for the device in any folder, with any extension.
    std::string stem = ascii_lower(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const std::set<std::string> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (devices.contains(stem)) return false;
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
        ((stem[3] >= '0' && stem[3] <= '9')))
        return false;
    // "COM¹" and its kin are devices too.
    if ((stem.starts_with("com") || stem.starts_with("lpt")) &&
        (stem.substr(3) == "\xC2\xB9" || stem.substr(3) == "\xC2\xB2" || stem.substr(3) == "\xC2\xB3"))
        return false;
    return true;
}

// Appends the lowest byte first: 258 in two bytes becomes 02 01. Higher bytes that do not fit are
// dropped, so the caller must choose enough of them.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Starts from the last byte, the highest, so 02 01 gives 1 and then 1 * 256 + 2 = 258.
std::uint64_t get_le(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

[[noreturn]] void damaged(const std::string& why) {
    throw std::runtime_error("the carried files are damaged: " + why);
}

// Inflates the source's bytes on demand, exactly as many as asked for.
class Inflater {
  public:
    explicit Inflater(const ByteSource& source) : source_(source) {
        if (inflateInit(&z_) != Z_OK) throw std::runtime_error("zlib could not start");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `out` whole, or throws.
    void read(char* out, std::size_t size) {
        // Set once for the whole read: zlib moves it along as it writes, across all the steps
        // below.
        z_.next_out = reinterpret_cast<Bytef*>(out);
        while (size > 0) {
            // zlib counts output in a `uInt`, so a larger request is split into steps of at most 1
            // GiB.
            const auto step = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
            z_.avail_out = step;
            while (z_.avail_out > 0) {
                // Reached only while bytes are still wanted, so a read that takes exactly the last
                // bytes of the stream passes.
                if (ended_) damaged("the stream ends before its last file does");
                pull();
                // Z_BUF_ERROR only says that this call could make no progress. It is final when
                // the source has run dry too; otherwise the loop fetches more input and tries
                // again.
                const int status = inflate(&z_, Z_NO_FLUSH);
                if (status == Z_STREAM_END) ended_ = true;
                else if (status == Z_BUF_ERROR && z_.avail_in == 0 && source_done_)
                    damaged("the stream ends too soon");
                else if (status != Z_OK && status != Z_BUF_ERROR)
                    damaged(z_.msg ? z_.msg : "the stream cannot be read");
            }
            size -= step;
        }
    }

    // After the end record: the stream must end here, with its check, and its range too.
    void expect_end() {
        // Room for one byte that must never arrive. When the last file byte is out, zlib may still
        // have the end mark and the checksum to read, and it needs to go on inflating to check
        // them; a byte landing here means the stream holds more than its end record.
        char extra;
        z_.next_out = reinterpret_cast<Bytef*>(&extra);
        while (!ended_) {
            z_.avail_out = 1;
            pull();
            const int status = inflate(&z_, Z_NO_FLUSH);
            if (z_.avail_out == 0) damaged("there are bytes after the last file");
            if (status == Z_STREAM_END) ended_ = true;
            else if (status == Z_BUF_ERROR && z_.avail_in == 0 && source_done_)
                damaged("the stream ends too soon");
            else if (status != Z_OK && status != Z_BUF_ERROR)
                damaged(z_.msg ? z_.msg : "the stream cannot be read");
        }
        // Surplus bytes can lie in two places: already fetched into the buffer, or still in the
        // source, which is asked once more only when the buffer is used up.
        if (z_.avail_in > 0 || (!source_done_ && source_(buffer_.data(), buffer_.size()) > 0))
            damaged("there are bytes after the stream");
    }

  private:
    void pull() {
        // zlib reads straight from `buffer_`, so refilling it before it is used up would overwrite
        // input not yet read. A source that has answered 0 is not asked again.
        if (z_.avail_in > 0 || source_done_) return;
        const std::size_t n = source_(buffer_.data(), buffer_.size());
        if (n == 0) source_done_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(buffer_.data());
        z_.avail_in = static_cast<uInt>(n);
    }

    // A reference, not a copy: the source must outlive the reader.
    const ByteSource& source_;
    z_stream z_{};
    std::array<char, chunk> buffer_{};
    bool source_done_ = false;
    bool ended_ = false;
};

}  // namespace

// Walks the parts between slashes. For "a/b" it judges "a" and then "b"; a slash at either end, or
// two in a row, leaves an empty part, which `part_ok` refuses. At the last part `slash` is npos,
// and `substr` cuts the oversized length down to what is left.
bool carried_name_ok(std::string_view name) {
    if (name.empty() || name.size() > max_name || utf8_error(name)) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        if (!part_ok(name.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

struct CarriedFilesWriter::State {
    std::ostream& out;
    z_stream z{};
    // Names already written, in lower case, to catch two that differ only in ASCII letter case.
    std::set<std::string> names;
    CarriedTotals totals;
    std::uint64_t compressed = 0;
    bool finished = false;
    std::array<char, chunk> buffer{};

    explicit State(std::ostream& o) : out(o) {}

    // Feeds `bytes` to zlib and writes out whatever it gives back. A full buffer may mean that
    // more is waiting, so the loop goes on until a call leaves room in it. That extra call may
    // find nothing to do and answer Z_BUF_ERROR, which is harmless, so only Z_STREAM_ERROR counts
    // as failure.
    void deflate_some(const char* bytes, std::size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib failed");
            const std::size_t made = buffer.size() - z.avail_out;
            out.write(buffer.data(), static_cast<std::streamsize>(made));
            if (!out) throw std::runtime_error("cannot write the carried files");
            compressed += made;
        } while (z.avail_out == 0 || z.avail_in > 0);
    }

    // Cut into chunks so that each length fits zlib's `uInt`, however long the text is.
    void put(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t step = std::min<std::size_t>(bytes.size(), chunk);
            deflate_some(bytes.data(), step, Z_NO_FLUSH);
            bytes.remove_prefix(step);
        }
    }

    void header(std::string_view name, bool program, std::uint64_t size) {
        // These checks come before the first byte is put, so a refused name leaves the stream as
        // it was.
        if (finished) throw std::runtime_error("the carried files are already finished");
        if (!carried_name_ok(name)) throw std::runtime_error("this name cannot be carried: " + std::string(name));
        if (!names.insert(ascii_lower(name)).second)
            throw std::runtime_error("this name is carried twice: " + std::string(name));
        std::string head;
        // Two bytes are enough, as an accepted name has at most 1024. For the plain file "a.txt"
        // of 3 bytes the header is 05 00, the name, 00, then 03 and seven zeros: 16 bytes in all.
        put_le(head, name.size(), 2);
        head += name;
        head += static_cast<char>(program ? 1 : 0);
        put_le(head, size, 8);
        put(head);
        totals.files += 1;
        totals.bytes += size;
    }
};

CarriedFilesWriter::CarriedFilesWriter(std::ostream& out) : s_(std::make_unique<State>(out)) {
    if (deflateInit(&s_->z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib could not start");
    // Goes through the compressor like everything else, so the mark is found only after inflating.
    s_->put(files_magic);
}

CarriedFilesWriter::~CarriedFilesWriter() {
    deflateEnd(&s_->z);
}

void CarriedFilesWriter::add(std::string_view name, bool program, std::string_view bytes) {
    s_->header(name, program, bytes.size());
    s_->put(bytes);
}

void CarriedFilesWriter::add_file(std::string_view name, bool program, const fs::path& from) {
    std::error_code ec;
    // The header states the size before the contents, so it has to be known first; the loop below
    // then puts exactly that many bytes.
    const std::uint64_t size = fs::file_size(from, ec);
    std::ifstream in(from, std::ios::binary);
    if (ec || !in) throw std::runtime_error("cannot read " + path_text(from));
    s_->header(name, program, size);
    std::vector<char> buffer(chunk);
    std::uint64_t left = size;
    while (left > 0) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) throw std::runtime_error(path_text(from) + " changed while it was read");
        s_->put({buffer.data(), n});
        left -= n;
    }
}

CarriedTotals CarriedFilesWriter::finish() {
    if (!s_->finished) {
        // A name length of 0, which marks the end, as no accepted name is empty.
        s_->put(std::string(2, '\0'));
        s_->deflate_some(nullptr, 0, Z_FINISH);
        // A second call skips the ending and returns the same totals.
        s_->finished = true;
    }
    return s_->totals;
}

// Complete only after `finish`, since zlib holds bytes back until then.
std::uint64_t CarriedFilesWriter::compressed() const {
    return s_->compressed;
}

std::vector<std::string> unpack_carried_files(const ByteSource& source, const CarriedTotals& totals,
                                              const fs::path& folder) {
    Inflater in(source);
    char magic[files_magic.size()];
    in.read(magic, sizeof magic);
    if (std::string_view(magic, sizeof magic) != files_magic) damaged("they do not begin as carried files do");

    std::vector<std::string> written;
    std::set<std::string> seen;
    CarriedTotals found;
    std::vector<char> buffer(chunk);
    for (;;) {
        unsigned char length_bytes[2];
        in.read(reinterpret_cast<char*>(length_bytes), 2);
        const auto length = static_cast<std::size_t>(get_le(length_bytes, 2));
        if (length == 0) break;
        // The length comes from two bytes, so even a damaged one asks for at most 65535 bytes
        // here.
        std::string name(length, '\0');
        in.read(name.data(), length);
        unsigned char rest[9];
        in.read(reinterpret_cast<char*>(rest), 9);
        const std::uint64_t size = get_le(rest + 1, 8);

        // Must come before the name becomes a path: this is what keeps `target` inside `folder`.
        // The message repairs the name first, since it may not be valid UTF-8.
        if (!carried_name_ok(name)) damaged("a file is named " + to_valid_utf8(name));
        // Windows folds letter case, so "A" and "a" would be one file there.
        if (!seen.insert(ascii_lower(name)).second) damaged("a file is carried twice: " + name);
        if (rest[0] > 1) damaged(name + " is neither a file nor a program");
        if (found.files + 1 > totals.files) damaged("there are more files than the description says");
        // Written as a subtraction because `found.bytes + size` could overflow with a huge size.
        // `found.bytes` never passes the total, so it cannot wrap: with 60 of 100 bytes found, 40
        // more pass and 41 are refused.
        if (size > totals.bytes - found.bytes) damaged("there are more bytes than the description says");
        found.files += 1;
        found.bytes += size;

        const fs::path target = folder / as_path(name);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw std::runtime_error(path_text(target.parent_path()) + ": " + ec.message());
        // `symlink_status` does not follow links, so a link in the way counts even when it points
        // nowhere. A folder counts too: after "a/b", a file named "a" stops here.
        if (fs::exists(fs::symlink_status(target, ec)))
            damaged(name + " is in the way of another carried file");
        {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("cannot write " + path_text(target));
            for (std::uint64_t left = size; left > 0;) {
                const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
                in.read(buffer.data(), step);
                out.write(buffer.data(), static_cast<std::streamsize>(step));
                left -= step;
            }
            // Closing flushes what is still buffered, so a disk that fills up at the last moment
            // shows in the check below, as does any earlier failed write.
            out.close();
            if (!out) throw std::runtime_error("cannot write " + path_text(target));
        }
        using fs::perms;
        // Programs get 0755 and other files 0644.
        fs::permissions(target,
                        rest[0] == 1 ? perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec
                                     : perms::owner_read | perms::owner_write | perms::group_read |
                                           perms::others_read,
                        ec);
        written.push_back(name);
    }
    // The checksum is verified only here, when the files are already on disk, so they count as
    // whole only once this function returns.
    in.expect_end();
    // Too many files or bytes were refused in the loop, so a difference here can only mean too
    // few.
    if (found.files != totals.files || found.bytes != totals.bytes)
        damaged("there are fewer files or bytes than the description says");
    return written;
}

}  // namespace ruvo::setup
