#include "History/HistoryRecord.h"

#include "Platform/Clock.h"

#include <QFileInfo>
#include <cmath>

HistoryRecord::Kind HistoryRecord::kindOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"mp4" || ext == u"mov" || ext == u"m4v") return Kind::video;
    if (ext == u"gif") return Kind::gif;
    return Kind::image;
}

HistoryRecord HistoryRecord::blank(const QString& path) {
    HistoryRecord r;
    r.name = QFileInfo(path).fileName();
    r.date = Clock::current().now();
    r.kind = kindOf(path);
    return r;
}

std::optional<QString> HistoryRecord::durationLabel() const {
    if (!duration || !(*duration > 0) || !std::isfinite(*duration)) return std::nullopt;
    const long long s = std::llround(*duration); // halves away from zero
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}
