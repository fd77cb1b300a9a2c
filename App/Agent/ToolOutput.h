#pragma once
// What a tool returns (ToolOutput) and the one error type tools throw
// (ToolError); the output turns itself into the MCP tool result.

#include "Agent/AgentJSON.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

struct ToolImage {
    QByteArray data; // standard Base64, no line breaks
    QString mime; // e.g. "image/png"
};

struct ToolOutput {
    Json json = Json::object();
    QStringList notes;
    std::vector<ToolImage> images;
    std::optional<QString> summary; // one line for the activity log

    // {"content": [JSON text, notes..., images...], "isError": isError};
    // "Done." stands in when there is nothing else.
    Json result(bool isError = false) const;
    // A result with one text item and "isError" true.
    static Json error(const QString& message);

    // Values a client passed are quoted in messages and summaries cut to
    // this many characters: an argument may be megabytes.
    static constexpr qsizetype maxQuotedLength = 200;
    // The text cut to at most `max` characters (a pair of surrogates kept
    // whole), "…" standing in for the rest.
    static QString shortened(const QString& text, qsizetype max);
    // “value”, shortened to maxQuotedLength.
    static QString quoted(const QString& value);
};

class ToolError : public std::runtime_error {
public:
    explicit ToolError(QString message, bool denied = false)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_denied(denied) {}
    const QString& message() const { return m_message; }
    // A refusal by the user or a policy rather than a failure.
    bool denied() const { return m_denied; }

private:
    QString m_message;
    bool m_denied;
};
