#include "Agent/PreviewRedaction.h"

#include <QDebug>
#include <QStringList>

namespace PreviewRedaction {

namespace {

Scanner& current() {
    static Scanner scanner;
    return scanner;
}

} // namespace

void install(Scanner scanner) { current() = std::move(scanner); }

bool available() { return bool(current().scan); }

QCoro::Task<std::vector<Hit>> scan(QImage image) {
    const auto scanner = current().scan;
    if (!scanner) co_return std::vector<Hit>{};
    try {
        auto scanning = scanner(std::move(image));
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

QString note(const std::vector<Hit>& hits) {
    // Each kind once, in the order first found, with its count when above 1.
    QStringList kinds;
    QList<int> counts;
    for (const Hit& hit : hits) {
        const qsizetype at = kinds.indexOf(hit.kind);
        if (at < 0) {
            kinds << hit.kind;
            counts << 1;
        } else {
            ++counts[at];
        }
    }
    QStringList summary;
    for (qsizetype i = 0; i < kinds.size(); ++i)
        summary << (counts[i] == 1 ? kinds[i] : QString::number(counts[i]) + QLatin1Char(' ') + kinds[i] + QLatin1Char('s'));
    const qsizetype n = qsizetype(hits.size());
    return QString::number(n) + QStringLiteral(" sensitive item") + (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" (") + summary.join(QStringLiteral(", ")) +
           QStringLiteral(") blurred in this preview only. The saved file is untouched.");
}

} // namespace PreviewRedaction
