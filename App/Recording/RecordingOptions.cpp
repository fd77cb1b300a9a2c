#include "Recording/RecordingOptions.h"

#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <algorithm>
#include <cmath>

RecordingOptions RecordingOptions::fromPreferences() {
    const Defaults& d = Defaults::shared();
    auto atLeast = [&](const char* key, qint64 minimum) {
        return int(std::clamp<qint64>(d.integer(QString::fromLatin1(key)), minimum, INT32_MAX));
    };
    auto flag = [&](const char* key) { return d.boolean(QString::fromLatin1(key)); };
    RecordingOptions o;
    o.fps = atLeast("recFPS", 1);
    o.gifFPS = atLeast("gifFPS", 1);
    o.gifMaxWidth = atLeast("gifMaxWidth", 200);
    o.gifQuality = Prefs::gifQuality();
    o.showCursor = flag("recShowCursor");
    o.showClicks = flag("recShowClicks");
    o.showKeystrokes = flag("recShowKeystrokes");
    o.microphone = flag("recMic");
    o.systemAudio = flag("recSystemAudio");
    o.webcam = flag("recWebcam");
    o.monoAudio = flag("recMonoAudio");
    o.presenterOverlay = flag("recPresenterOverlay");
    o.maxResolution = Prefs::recMaxResolution();
    o.codec = Prefs::recCodec();
    o.studio = flag("recStudio");
    o.openEditorAfterStudio = true;
    o.delivery = DeliveryOptions{};
    return o;
}

namespace RecordingMath {

namespace {
int even(double v) { return int(std::max(0.0, std::floor(v))) & ~1; }
} // namespace

QSize movieFrameSize(QSizeF area, double scale, RecordingResolution cap) {
    int w = even(area.width() * scale);
    int h = even(area.height() * scale);
    int limit = 0;
    switch (cap) {
    case RecordingResolution::native: break;
    case RecordingResolution::uhd: limit = 3840; break;
    case RecordingResolution::fullHD: limit = 1920; break;
    case RecordingResolution::hd: limit = 1280; break;
    }
    const int longer = std::max(w, h);
    if (limit > 0 && longer > limit) {
        const double factor = double(limit) / double(longer);
        w = even(w * factor);
        h = even(h * factor);
    }
    return {w, h};
}

QSize gifFrameSize(QSizeF area, double scale, int gifMaxWidth, GIFQuality quality) {
    int w = even(area.width() * scale);
    int h = even(area.height() * scale);
    const int widest = int(gifMaxWidth * (quality == GIFQuality::small ? 0.75 : 1.0));
    if (w > widest) {
        h = even(double(widest) / double(w) * h);
        w = widest & ~1;
    }
    return {w, h};
}

qint64 movieBitRate(QSize size, int fps, RecordingCodec codec) {
    const double bits = double(size.width()) * double(size.height()) * double(fps) * 0.09 *
                        (codec == RecordingCodec::hevc ? 0.6 : 1.0);
    return std::clamp<qint64>(qint64(std::min(bits, 1e12)), 1500000, 60000000);
}

int keyFrameInterval(int fps) { return std::max(fps, 1); }

} // namespace RecordingMath
