#pragma once
// An AppError that names the error beneath it: a media library failure
// caused by a system call, an export that failed in its encoder.

#include "Platform/Error.h"

#include <optional>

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
