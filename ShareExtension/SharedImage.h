#pragma once
// An image piped to the share, decoded and encoded as PNG. Lives in the
// share's Qt module, which is loaded only when an image or a window is needed.

#include <string>

namespace SharedImage {

// PNG bytes of the image in `bytes`; false with *error set for bytes that are
// no image or an image past the decoder's allocation limit.
bool toPng(const std::string& bytes, std::string* png, std::string* error);

} // namespace SharedImage
