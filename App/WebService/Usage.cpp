#include "WebService/Usage.h"

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "WebService/Community.h"

#include <QJsonObject>
#include <QVariantMap>
#include <cmath>

namespace Usage {
namespace {

const QString kCounts = QStringLiteral("usageCounts");
const QString kLastSent = QStringLiteral("usageLastSent");
const QString kShare = QStringLiteral("shareStats");
const QString kAsked = QStringLiteral("statsAsked");

constexpr double kSendInterval = 43'200;   // seconds between sends
constexpr qint64 kBusyRetryMs = 60'000;

std::function<bool()>& busyCheck() {
    static std::function<bool()> check;
    return check;
}

bool toCount(const QVariant& value, qint64* out) {
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        *out = value.toLongLong();
        return true;
    case QMetaType::Double: {
        // The store keeps numbers as JSON, where integers come back as doubles.
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return false;
        *out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

// The stored counts; empty when absent or when any value is not an integer.
QMap<QString, qint64> storedCounts() {
    const QVariant stored = Defaults::shared().object(kCounts);
    QMap<QString, qint64> counts;
    if (stored.typeId() != QMetaType::QVariantMap) return counts;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        qint64 n = 0;
        if (!toCount(it.value(), &n)) return {};
        counts.insert(it.key(), n);
    }
    return counts;
}

void storeCounts(const QMap<QString, qint64>& counts) {
    QVariantMap map;
    for (auto it = counts.begin(); it != counts.end(); ++it) map.insert(it.key(), it.value());
    Defaults::shared().set(kCounts, map);
}

double nowSeconds() { return double(Clock::current().now().toMSecsSinceEpoch()) / 1000.0; }

QCoro::Task<> send(QMap<QString, qint64> snapshot) {
    QJsonObject counts;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) counts.insert(it.key(), it.value());
    try {
        QJsonObject body;
        body.insert(QLatin1String("counts"), counts);
        co_await Community::post(QLatin1String("v1/usage"), body);
    } catch (const std::exception&) {
        co_return; // kept for the next try; usageLastSent stays as it was
    }
    // Counts made while the request was in flight stay for the next send.
    QMap<QString, qint64> current = storedCounts();
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        const qint64 left = std::max<qint64>(0, current.value(it.key(), 0) - it.value());
        if (left > 0) current.insert(it.key(), left);
        else current.remove(it.key());
    }
    storeCounts(current);
    Defaults::shared().set(kLastSent, nowSeconds());
}

QCoro::Task<> ask() {
    AlertRequest request;
    request.message = QStringLiteral("Help make Framelux better?");
    request.informative =
        QStringLiteral("Share anonymous counts of which features you use, like \"area capture: 12 times\". "
                       "Never your screenshots, recordings, text or file names. It helps us decide what to improve."
                       "\n\nYou can change this any time in Settings, General.");
    request.buttons = {QStringLiteral("Share Anonymous Counts"), QStringLiteral("No Thanks")};
    const AlertAnswer answer = co_await AlertPresenter::current().present(request);
    Defaults::shared().set(kShare, answer.button == 0);
    sendIfDue();
}

} // namespace

void setBusyCheck(std::function<bool()> check) { busyCheck() = std::move(check); }

void count(const QString& key) {
    if (!Defaults::shared().boolean(kShare)) return;
    QMap<QString, qint64> counts = storedCounts();
    counts[key] += 1;
    storeCounts(counts);
}

void sendIfDue() {
    Defaults& d = Defaults::shared();
    if (!d.boolean(kShare)) {
        d.remove(kCounts);
        return;
    }
    if (!(nowSeconds() - d.real(kLastSent) > kSendInterval)) return;
    detach(send(storedCounts()));
}

void askOnce() {
    const Defaults& d = Defaults::shared();
    if (d.boolean(kAsked)) return;
    if (!d.boolean(QStringLiteral("onboarded"))) return;
    if (busyCheck() && busyCheck()()) {
        Clock::current().runLater(kBusyRetryMs, [] { askOnce(); });
        return;
    }
    // Marked first, so the question can never come twice.
    Defaults::shared().set(kAsked, true);
    detach(ask());
}

} // namespace Usage
