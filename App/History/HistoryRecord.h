#pragma once
// One capture of the History folder as the index knows it.

#include "Base/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct HistoryRecord {
    enum class Kind { image, video, gif };

    QString name;                   // file name in the History folder; the key
    QString text;                   // recognised text, empty until scanned
    std::optional<QString> app;
    std::optional<QString> window;
    QDateTime date;                 // creation date of the file
    Kind kind = Kind::image;
    int width = 0;                  // pixels; 0 until scanned
    int height = 0;
    std::optional<double> duration; // seconds, videos only
    bool keep = false;              // pruning never deletes a kept capture
    // The Keep flag was lost (a damaged index): pruning spares the capture
    // until the user sets the flag again.
    bool keepUnknown = false;

    // The kind of a file by its extension (case-insensitive); never touches
    // the file.
    static Kind kindOf(const QString& path);
    // A fresh record for a file: no text, no size, dated now.
    static HistoryRecord blank(const QString& path);

    // "m:ss" with unbounded minutes; none without a positive duration.
    std::optional<QString> durationLabel() const;

    bool operator==(const HistoryRecord&) const = default;
};

FL_RAW_ENUM(HistoryRecord::Kind,
            {HistoryRecord::Kind::image, "image"},
            {HistoryRecord::Kind::video, "video"},
            {HistoryRecord::Kind::gif, "gif"})
