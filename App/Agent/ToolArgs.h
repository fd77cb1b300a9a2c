#pragma once
// A lenient, typed view of the arguments of one tool call. Agents send
// numbers as text, booleans as words and rectangles in several shapes; the
// readers accept all of these and answer "absent" instead of failing.

#include "Agent/AgentJSON.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class ToolArgs {
public:
    ToolArgs() : m_raw(Json::object()) {}
    explicit ToolArgs(Json raw) : m_raw(raw.is_object() ? std::move(raw) : Json::object()) {}

    const Json& raw() const { return m_raw; }

    bool has(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<Json> array(const QString& key) const;
    QStringList strings(const QString& key) const;
    // With a key: rect(from:) of its value. Without: x, y, width|w, height|h
    // read from the top level.
    std::optional<QRectF> rect(const std::optional<QString>& key = std::nullopt) const;

    // A JSON number (booleans count as 1 and 0) or a text read as a number.
    static std::optional<double> number(const Json& value);
    static std::optional<QPointF> point(const Json& value);
    static std::optional<QRectF> rect(const Json& value);

    // A whole text read as a C-locale floating-point literal (decimal, hex
    // float). Leading white space, leftovers and non-finite results (nan,
    // inf, overflow) are not numbers.
    static std::optional<double> parseNumber(const QString& text);

private:
    const Json* value(const QString& key) const;
    Json m_raw;
};
