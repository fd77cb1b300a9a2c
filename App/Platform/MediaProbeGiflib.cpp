// The frame count and delays of a GIF, read block by block with giflib:
// image data is skipped, never decoded.

#include "Platform/MediaProbe.h"
#include "Platform/SafeFiles.h"

#include <gif_lib.h>
#include <memory>

namespace MediaProbe {

std::optional<GifTiming> gifTiming(const QString& path) {
    const int fd = SafeFiles::openRegularFile(path);
    if (fd < 0) return std::nullopt;
    int error = 0;
    GifFileType* raw = DGifOpenFileHandle(fd, &error); // takes the descriptor, also when it fails
    if (!raw) return std::nullopt;
    const auto closer = [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    };
    std::unique_ptr<GifFileType, decltype(closer)> gif(raw, closer);

    GifTiming timing;
    std::optional<double> pendingDelay; // from the graphic control block before the next image
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break; // a cut-off file: what was read counts
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) break;
            while (block)
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return timing.frames ? std::optional(timing) : std::nullopt;
            ++timing.frames;
            timing.seconds += pendingDelay.value_or(0.1);
            pendingDelay.reset();
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) pendingDelay = (ext[2] | (ext[3] << 8)) / 100.0;
            while (ext)
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return timing.frames ? std::optional(timing) : std::nullopt;
        }
    }
    return timing;
}

} // namespace MediaProbe
