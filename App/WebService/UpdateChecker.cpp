#include "WebService/UpdateChecker.h"
#include "Platform/Defaults.h"
#include "Shell/Toast.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>

namespace UpdateChecker {
namespace {
const QString kChecksKey = QStringLiteral("updaterAutomaticChecks");
const QString kDownloadsKey = QStringLiteral("updaterAutomaticDownloads");
} // namespace

void checkInBackgroundIfDue() {
    qInfo("Framelux updates unavailable: this system updates Framelux through its package manager");
}

void checkNow() { Toast::show(QStringLiteral("Framelux updates come from your package manager"), 3.0); }

bool automaticallyChecks() {
    return Defaults::shared().hasUserValue(kChecksKey) ? Defaults::shared().boolean(kChecksKey) : true;
}
void setAutomaticallyChecks(bool on) { Defaults::shared().set(kChecksKey, on); }
bool automaticallyDownloads() { return Defaults::shared().boolean(kDownloadsKey); }
void setAutomaticallyDownloads(bool on) { Defaults::shared().set(kDownloadsKey, on); }

std::optional<QString> feedURLString() { return Defaults::shared().string(QStringLiteral("FLUpdateFeedOverride")); }

SystemVersion parseSystemVersion(const QString& text) {
    std::vector<int> numbers;
    for (const QString& piece : text.split('.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (ok && !piece.startsWith('+') && !piece.startsWith('-')) numbers.push_back(n);
    }
    numbers.resize(3, 0);
    return {numbers[0], numbers[1], numbers[2]};
}

SystemVersion runningSystemVersion() { return parseSystemVersion(QSysInfo::productVersion()); }

bool isCompatible(const FeedItem& item, const SystemVersion& system) {
    if (item.minimumSystemVersion.isEmpty()) return true;
    return system >= parseSystemVersion(item.minimumSystemVersion);
}

int compareVersions(const QString& a, const QString& b) {
    // Runs of digits compare as numbers, everything else as text.
    static const QRegularExpression chunk(QStringLiteral("\\d+|[^\\d.]+"));
    auto split = [](const QString& s) {
        QStringList parts;
        auto it = chunk.globalMatch(s);
        while (it.hasNext()) parts << it.next().captured();
        return parts;
    };
    const QStringList pa = split(a), pb = split(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        if (i >= pa.size()) return pb[i].front().isDigit() ? -1 : 1;   // "1.0" < "1.0.1", "1.0" > "1.0b1"
        if (i >= pb.size()) return pa[i].front().isDigit() ? 1 : -1;
        const bool da = pa[i].front().isDigit(), db = pb[i].front().isDigit();
        if (da && db) {
            const qulonglong x = pa[i].toULongLong(), y = pb[i].toULongLong();
            if (x != y) return x < y ? -1 : 1;
        } else if (da != db) {
            return da ? 1 : -1;
        } else if (int c = QString::compare(pa[i], pb[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<FeedItem> chooseRelease(const std::vector<FeedItem>& items, const SystemVersion& system) {
    std::vector<FeedItem> ok;
    for (const auto& i : items)
        if (isCompatible(i, system)) ok.push_back(i);
    if (ok.empty()) return std::nullopt;
    std::stable_sort(ok.begin(), ok.end(),
                     [](const FeedItem& x, const FeedItem& y) { return compareVersions(x.version, y.version) > 0; });
    return ok.front();
}

} // namespace UpdateChecker
