// How a path crosses to the page and back. File names are bytes, and the page's texts
// are Unicode: a path that is UTF-8 goes as itself, and one that is not goes as its
// readable form (each bad part as U+FFFD), a NUL, and the path's bytes in hexadecimal.
// No path holds a NUL, so no real path can be taken for such a text, and the page hands
// back the very text it was given: the file opened, saved and granted is the one named.
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// The text the page is given for a path.
std::string path_to_page(std::string_view path);

// The path a text from the page names; a text that is neither a path nor one made by
// path_to_page fails with the path rule's sentence.
std::string path_from_page(std::string_view text);

}  // namespace ruvo
