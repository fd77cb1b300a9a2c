#pragma once
// The files Framelux opens, by the extension of their names: images go to
// the annotation editor, movies to the video editor, ".framelux" projects
// to the editor they were saved from. Plain C++ without Qt, so that the
// share hand-off refuses up front what the app would not open.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace OpenableFiles {

enum class Kind { none, project, image, movie };

inline constexpr std::array<std::string_view, 9> imageExtensions{"png",  "jpg",  "jpeg", "gif", "heic",
                                                                 "heif", "tiff", "bmp",  "webp"};
inline constexpr std::array<std::string_view, 3> movieExtensions{"mp4", "mov", "m4v"};
inline constexpr std::string_view projectExtension = "framelux";

// The kind a file name's extension (any case) stands for.
inline Kind kindOf(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return Kind::none;
    std::string ext(fileName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == projectExtension) return Kind::project;
    if (std::find(imageExtensions.begin(), imageExtensions.end(), ext) != imageExtensions.end()) return Kind::image;
    if (std::find(movieExtensions.begin(), movieExtensions.end(), ext) != movieExtensions.end()) return Kind::movie;
    return Kind::none;
}

// The sentence that says what Framelux opens, for a file it does not.
inline constexpr const char* whatOpens = "Framelux opens images, movies and Framelux projects";

} // namespace OpenableFiles
