#pragma once
// An AppError that names the error beneath it: a media library failure
// caused by a system call, an export that failed in its encoder.

#include "Platform/Error.h"

#include <optional>

// The domain of the errors beneath others that are a failed system call's
// errno (a full disk beneath a media library's write error).
inline QString systemErrorDomain() { return QStringLiteral("POSIX"); }

// The domain and code of the error beneath another.
struct ErrorCause {
    QString domain;
    int code = 0;
};

class CausedError : public AppError {
public:
    CausedError(QString domain, int code, QString message, std::optional<ErrorCause> underlying)
        : AppError(std::move(domain), code, std::move(message)), m_underlying(std::move(underlying)) {}
    const std::optional<ErrorCause>& underlying() const { return m_underlying; }

private:
    std::optional<ErrorCause> m_underlying;
};

// The error beneath `e`, when it names one.
inline std::optional<ErrorCause> underlyingOf(const AppError& e) {
    if (auto* caused = dynamic_cast<const CausedError*>(&e)) return caused->underlying();
    return std::nullopt;
}

// Whether the error's sentence already closes with its own tag, " [X 5]" or
// " [X 5 (Y -7)]" (as an export's failure is told), so that a reader that
// tags errors does not tag it twice.
inline bool closesWithOwnTag(const AppError& e) {
    const QString& m = e.message();
    const QString tag = QStringLiteral(" [%1 %2").arg(e.domain()).arg(e.code());
    if (!m.endsWith(u']')) return false;
    const qsizetype at = m.lastIndexOf(tag);
    if (at < 0) return false;
    const qsizetype after = at + tag.size();
    return after == m.size() - 1 || (m.at(after) == u' ' && m.at(after + 1) == u'(' && m.indexOf(u'[', after) < 0);
}
