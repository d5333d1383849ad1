#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plx {

// Pictures a graph names ("image", "shapefile", an HTML label's IMG) are looked for only where Graphviz looks
// for them, and only files that a reader can take whole are handed on.
inline constexpr std::uintmax_t kMaxImageFileBytes = std::uintmax_t{16} << 20;
// Wider (or taller) pictures are refused before they are decoded: a small file can unpack to gigabytes.
inline constexpr std::int32_t kMaxImagePixels = 8192;

struct ImageFile {
    std::string path;    // the file to read; empty when there is none
    std::string reason;  // why not, naming the picture
};

// A name as it stands when absolute; a relative one in each folder of `imagePath` (separated by ':'), in
// order, then in the graph file's folder (none when empty). The file must be a regular file of at most
// kMaxImageFileBytes.
ImageFile FindImageFile(std::string_view name, std::string_view imagePath, std::string_view graphFolder);

}  // namespace plx
