#include "Agent/PreviewRedaction.h"

#include "Editor/SensitiveScanner.h"
#include "History/HistorySearch.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace PreviewRedaction {

namespace {

Scanner& current() {
    static Scanner scanner = sensitiveDataScanner();
    return scanner;
}

quint64& changes() {
    static quint64 count = 0;
    return count;
}

} // namespace

void install(Scanner scanner) {
    current() = std::move(scanner);
    ++changes();
}
void restoreDefault() { install(sensitiveDataScanner()); }
quint64 scannerChanges() { return changes(); }

Scanner sensitiveDataScanner() {
    Scanner s;
    s.scan = [](QImage image, CancellationToken cancellation) -> QCoro::Task<std::vector<Hit>> {
        auto scanning = SensitiveScanner::scan(std::move(image), std::move(cancellation));
        const QList<SensitiveHit> found = co_await std::move(scanning);
        std::vector<Hit> hits;
        for (const SensitiveHit& h : found) hits.push_back({h.kind, h.rect});
        co_return hits;
    };
    s.redactText = [](const QString& text) { return SensitiveScanner::redactText(text).text; };
    return s;
}

bool available() { return bool(current().scan); }

QCoro::Task<std::vector<Hit>> scan(QImage image, CancellationToken cancellation) {
    const auto scanner = current().scan;
    if (!scanner) co_return std::vector<Hit>{};
    try {
        auto scanning = scanner(std::move(image), std::move(cancellation));
        std::vector<Hit> hits = co_await std::move(scanning);
        co_return hits;
    } catch (const std::exception& e) {
        qWarning("Framelux: the sensitive-data scan failed: %s", e.what());
    }
    co_return std::vector<Hit>{};
}

QString redactText(const QString& text) {
    const auto redact = current().redactText;
    return redact ? redact(text) : text;
}

bool masksText() { return bool(current().redactText); }

std::optional<QString> snippet(const QString& text, const QString& query) {
    const QString masked = redactText(text.normalized(QString::NormalizationForm_C));
    static const QRegularExpression mask(QStringLiteral("\\[[^\\[\\]\\n]{1,40} hidden\\]"));
    std::vector<HistorySearch::Span> masks;
    for (auto it = mask.globalMatch(masked); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        masks.push_back({m.capturedStart(), m.capturedEnd()});
    }
    return HistorySearch::snippetKeepingWhole(masked, query, masks);
}

QString note(const std::vector<Hit>& hits) {
    QStringList kinds;
    for (const Hit& hit : hits) kinds << hit.kind;
    const qsizetype n = qsizetype(hits.size());
    return QString::number(n) + QStringLiteral(" sensitive item") + (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" (") + uniqueCounts(kinds) +
           QStringLiteral(") blurred in this preview only. The saved file is untouched.");
}

} // namespace PreviewRedaction
