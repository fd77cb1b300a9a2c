#pragma once
// The error type of Framelux: a domain, a small integer code and one plain
// sentence a user may read. Each area derives its own type or uses this one
// with its domain.

#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error {
public:
    AppError(QString domain, int code, QString message)
        : std::runtime_error(message.toStdString()),
          m_domain(std::move(domain)), m_code(code), m_message(std::move(message)) {}
    explicit AppError(QString message) : AppError(QStringLiteral("com.tarnwick.framelux"), 0, std::move(message)) {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    // The one sentence shown to the user.
    const QString& message() const { return m_message; }

private:
    QString m_domain;
    int m_code;
    QString m_message;
};

// Thrown by a task whose cancellation token fired.
class CancelledError : public AppError {
public:
    CancelledError() : AppError(QStringLiteral("com.tarnwick.framelux"), -999, QStringLiteral("Cancelled")) {}
};

// The plain sentence of any exception.
inline QString describeError(const std::exception& e) {
    if (auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromStdString(e.what());
}
