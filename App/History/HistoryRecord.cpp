#include "History/HistoryRecord.h"

#include "Platform/Clock.h"

#include <QFileInfo>
#include <cmath>

HistoryRecord::Kind HistoryRecord::kindOf(const QString& path) {
    // The suffix after the name's last dot (called for every capture on
    // each history search: no QFileInfo).
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash) return Kind::image;
    const QStringView ext = QStringView(path).mid(dot + 1);
    const auto is = [&](QStringView e) { return ext.compare(e, Qt::CaseInsensitive) == 0; };
    if (is(u"mp4") || is(u"mov") || is(u"m4v")) return Kind::video;
    if (is(u"gif")) return Kind::gif;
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
