#pragma once
// An image piped to the share, decoded and written to the inbox as
// "Shared <uuid>.png".

#include <optional>
#include <string>

class ShareInbox;

namespace SharedImage {

// The PNG's path, or nothing with *error set (bytes that are no image, an
// image past the decoder's allocation limit, a failed write).
std::optional<std::string> write(const std::string& bytes, ShareInbox& inbox, std::string* error);

} // namespace SharedImage
