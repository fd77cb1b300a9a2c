#include "Platform/MovieDecoder.h"

#include "Platform/MediaModule.h"

#include <mutex>

namespace {

std::mutex g_decoderFactoryMutex;
MovieDecoder::Factory& decoderFactory() {
    static MovieDecoder::Factory f;
    return f;
}

} // namespace

std::unique_ptr<MovieDecoder> MovieDecoder::open(const QString& path, int videoStream) {
    // Called outside the lock: a factory may open the file itself (a test
    // wrapping the real decoder), which comes back here.
    MovieDecoder::Factory made;
    {
        std::lock_guard lock(g_decoderFactoryMutex);
        made = decoderFactory();
    }
    if (made)
        if (std::unique_ptr<MovieDecoder> decoder = made(path, videoStream)) return decoder;
    return mediaModule().openDecoder(path, videoStream);
}

void MovieDecoder::setFactory(Factory f) {
    std::lock_guard lock(g_decoderFactoryMutex);
    decoderFactory() = std::move(f);
}
