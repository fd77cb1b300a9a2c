#pragma once
// The export presets: what each name asks of the encoder. A preset names
// the codec, the box the picture must fit (none: the source's own size) and
// the rate control; the audio of every preset is AAC at 192 kb/s per track.

#include "Platform/MovieEncoder.h"

#include <QSize>
#include <QString>
#include <optional>

struct ExportPreset {
    QString name;
    EncoderSettings::Codec codec = EncoderSettings::Codec::h264;
    std::optional<QSize> box; // landscape; turned to fit a portrait source
    int crf = 18;
    QString speed = QStringLiteral("medium");
    // The source's own size and the best quality: a source already in this
    // codec may be copied rather than encoded again.
    bool highestQuality() const { return !box; }

    static constexpr qint64 kAudioBitRate = 192000;

    // The preset called `name`; throws AppError 11 "Could not create export
    // session" for any other name.
    static ExportPreset named(const QString& name);

    // `source` fitted into the box: the aspect kept, never enlarged, both
    // sides even and at least 2. Without a box, the source made even.
    QSize fit(QSize source) const;
};
