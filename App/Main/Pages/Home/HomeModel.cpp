#include "Main/Pages/Home/HomeModel.h"

#include "Platform/PlatformWords.h"

#include <QFileInfo>

namespace Home {

QString greeting(int hour) {
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon");
    if (hour >= 17 && hour <= 21) return QStringLiteral("Good evening");
    return QStringLiteral("Working late");
}

FolderSummary summarize(const QStringList& items) {
    FolderSummary summary;
    summary.recent = items.mid(0, kRecentLimit);
    summary.captures = items.size();
    for (const QString& path : items)
        if (HistoryRecord::kindOf(path) != HistoryRecord::Kind::image) ++summary.recordings;
    return summary;
}

void countRecords(const QHash<QString, HistoryRecord>& records, Totals& totals) {
    totals.withText = 0;
    totals.kept = 0;
    for (const HistoryRecord& record : records) {
        if (!record.text.isEmpty()) ++totals.withText;
        if (record.keep) ++totals.kept;
    }
}

QString fallbackTitle(HistoryRecord::Kind kind) {
    switch (kind) {
    case HistoryRecord::Kind::video: return QStringLiteral("Recording");
    case HistoryRecord::Kind::gif: return QStringLiteral("GIF");
    case HistoryRecord::Kind::image: break;
    }
    return QStringLiteral("Screenshot");
}

QString relativeDate(const std::optional<QDateTime>& date, const QDateTime& now) {
    if (!date || !date->isValid()) return {};
    const qint64 secs = date->secsTo(now);
    const qint64 span = secs < 0 ? -secs : secs;
    struct Unit {
        qint64 seconds;
        const char* one;
        const char* many;
    };
    // Largest unit first; a span shorter than every unit reads in seconds.
    static const Unit units[] = {
        {365 * 86400, "yr.", "yr."}, {30 * 86400, "mo.", "mo."}, {7 * 86400, "wk.", "wk."},
        {86400, "day", "days"},      {3600, "hr.", "hr."},        {60, "min.", "min."},
    };
    qint64 count = span;
    QString unit = QStringLiteral("sec.");
    for (const Unit& u : units) {
        if (span >= u.seconds) {
            count = span / u.seconds;
            unit = QString::fromLatin1(count == 1 ? u.one : u.many);
            break;
        }
    }
    const QString amount = QString::number(count) + u' ' + unit;
    return secs < 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

} // namespace Home

namespace Tips {

const QStringList& all() {
    static const QStringList tips = [] {
        const QStringList raw{
            QString::fromUtf8("Press S while selecting an area to type an exact size, or 1 to 4 for 1080p, "
                              "1280\u00d7800, 1200\u00d7630 and square."),
            QStringLiteral("Library search reads the text inside every capture. Try an invoice number or an error "
                           "message."),
            QString::fromUtf8("Editor \u25b8 Privacy finds emails, phone numbers, card numbers and keys, and blurs "
                              "them for good."),
            QString::fromUtf8("Recordings remember your clicks. Video editor \u25b8 Zoom to clicks makes it look "
                              "edited."),
            QStringLiteral("Hold Shift while capturing to skip auto beautify for that one shot."),
            QString::fromUtf8("Pin a screenshot on top of everything: scroll to fade it, \u2325-scroll to resize."),
            QString::fromUtf8("Ask Claude: \u201cscreenshot the Safari window and point an arrow at the Sign in "
                              "button.\u201d"),
            QString::fromUtf8("Automate with framelux:// links to capture, record and open files (Settings \u25b8 "
                              "Automation)."),
        };
        QStringList out;
        for (const QString& tip : raw) out.append(platformText(tip));
        return out;
    }();
    return tips;
}

int first(QRandomGenerator& random) {
    // bounded() draws without the bias of a plain modulo.
    return int(random.bounded(quint32(kCount)));
}

} // namespace Tips
