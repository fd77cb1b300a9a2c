#pragma once
// The client of the vendor web service: JSON over HTTPS POST. Every request
// carries the same identifying fields, and every failure becomes one short
// sentence a user can read.

#include "Platform/Error.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace Community {

// A failed request; message() is the sentence to show.
class Failure : public AppError {
public:
    explicit Failure(QString message) : AppError(QStringLiteral("com.tarnwick.framelux.community"), 1, std::move(message)) {}
};

inline const QString kUnreachable =
    QStringLiteral("Couldn't reach Framelux. Check your internet connection and try again.");
inline const QString kSomethingWrong = QStringLiteral("Something went wrong. Please try again.");

// How long one request may take before it counts as unreachable.
inline constexpr qint64 kTimeoutMs = 20'000;

// The base URL, ending in "/": the build setting FRAMELUX_SERVICE_URL, or the
// environment variable of the same name when set. Only https is accepted,
// except plain http to the loopback host. Invalid when neither holds.
QUrl server();
// Whether a base URL may be used (https, or http to a loopback host).
bool isAllowedServer(const QUrl& url);

// The per-installation id, stored under communityInstallID on first use.
QString installID();
// The system's name and major.minor version, for example "Linux debian 12".
QString osVersion();
// The fields added to every request body.
QJsonObject basics();

// Posts body (plus basics for keys it lacks) to path under the base URL and
// returns the answer's JSON object. Throws Failure on any failure. GUI
// thread only.
QCoro::Task<QJsonObject> post(QString path, QJsonObject body);

} // namespace Community
