#include "Platform/MediaProbe.h"

#include "Platform/Error.h"
#include "Platform/MediaModule.h"

namespace MediaProbe {

MediaProbeResult probe(const QString& path, double frameAt, QSize maxFrame) {
    try {
        return mediaModule().probe(path, frameAt, maxFrame);
    } catch (const AppError&) {
        return {}; // no movie library: nothing reads as media (the loader said why)
    }
}

} // namespace MediaProbe
