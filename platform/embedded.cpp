/*
 * Looks up an embedded file by exact path, in a linear search, and returns its own copy of the
 * bytes, inflated if they were packed.
 */
#include "platform/embedded.h"

#include <zlib.h>

#include <stdexcept>

namespace platform {

std::optional<AssetFile> find_asset(const AssetSet& set, std::string_view path) {
    for (std::size_t i = 0; i < set.count; ++i) {
        const Asset& asset = set.items[i];
        if (path != asset.path) continue;
        AssetFile file{asset.media_type, {}};
        if (!asset.compressed) {
            file.bytes.assign(asset.data, asset.data + asset.size);
            return file;
        }
        file.bytes.resize(asset.full_size);
        // Goes in as the buffer's capacity and comes back as the count written, so a stream that
        // inflates to too few bytes is caught too.
        uLongf size = asset.full_size;
        if (uncompress(file.bytes.data(), &size, asset.data, asset.size) != Z_OK ||
            size != asset.full_size)
            throw std::runtime_error(std::string("the program's copy of ") + asset.path +
                                     " is damaged");
        return file;
    }
    return std::nullopt;
}

}  // namespace platform
