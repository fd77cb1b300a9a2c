#include "Platform/ExportPresets.h"

#include "AppInfo.h"
#include "Platform/Error.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
using Codec = EncoderSettings::Codec;

struct Row {
    const char* name;
    Codec codec;
    QSize box; // empty: none
    int crf;
};

// The highest-quality presets encode near-transparently; the sized ones a
// little leaner, as their smaller pictures are meant for sharing.
const std::array<Row, 6> kPresets{{
    {"HighestQuality", Codec::h264, {}, 18},
    {"HEVCHighestQuality", Codec::hevc, {}, 18},
    {"1920x1080", Codec::h264, {1920, 1080}, 21},
    {"HEVC1920x1080", Codec::hevc, {1920, 1080}, 21},
    {"1280x720", Codec::h264, {1280, 720}, 21},
    {"640x480", Codec::h264, {640, 480}, 21},
}};

} // namespace

ExportPreset ExportPreset::named(const QString& name) {
    const auto row = std::find_if(kPresets.begin(), kPresets.end(),
                                  [&](const Row& r) { return name == QLatin1String(r.name); });
    if (row == kPresets.end())
        throw AppError(AppInfo::errorDomain, 11, QStringLiteral("Could not create export session"));
    ExportPreset p;
    p.name = name;
    p.codec = row->codec;
    if (!row->box.isEmpty()) p.box = row->box;
    p.crf = row->crf;
    return p;
}

QSize ExportPreset::fit(QSize source) const {
    if (source.width() < 1 || source.height() < 1) return {};
    double scale = 1;
    if (box) {
        const QSize b = source.width() >= source.height() ? *box : box->transposed();
        scale = std::min({1.0, double(b.width()) / source.width(), double(b.height()) / source.height()});
    }
    // Down to even, so the box and the source are never exceeded.
    const auto side = [&](int s) { return std::max(2, int(std::floor(s * scale / 2 + 1e-9)) * 2); };
    return {side(source.width()), side(source.height())};
}
