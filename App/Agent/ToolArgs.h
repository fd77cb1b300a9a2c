#pragma once
// A lenient, typed view of the arguments of one tool call. Agents send
// numbers as text, booleans as words and rectangles in several shapes; the
// readers accept all of these and answer "absent" instead of failing, with
// one exception: a number that is not finite ("NaN", "inf", "1e999") is
// refused with the argument's name (ToolError), never read as absent and
// so as the default.

#include "Agent/AgentJSON.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ToolArgs {
public:
    ToolArgs() : ToolArgs(Json::object()) {}
    explicit ToolArgs(Json raw) : ToolArgs(std::move(raw), 0) {}
    // The arguments of a call `bytesOnTheWire` long: copies of a ToolArgs
    // share them, and large ones are freed off the thread that lets go of
    // the last copy (AgentJSON::release).
    ToolArgs(Json raw, qsizetype bytesOnTheWire);

    const Json& raw() const { return *m_raw; }

    bool has(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    // Throws "`<key>` must be a finite number, not “NaN”." for a value that
    // reads as a number that is not finite.
    std::optional<double> real(const QString& key) const;
    // real(), also refused below 1: "`<key>` must be at least 1, not -5."
    std::optional<double> size(const QString& key) const;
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

    // What no tool can use, refused before any tool sees the arguments: a
    // text past maxNameBytes under a key that names a path, an id or a
    // window (path, *_path, save_to, destination, captures, *_id, app,
    // title, window), any other text past maxTextBytes, or a list past
    // maxListItems. The refusal names the argument ("operations[2].text");
    // none when everything fits. Reads in place, copies nothing.
    static constexpr size_t maxNameBytes = 4096; // a path on this system
    static constexpr size_t maxTextBytes = size_t(1) << 20;
    static constexpr size_t maxListItems = 100000;
    static std::optional<QString> oversized(const Json& arguments);

    // A whole text read as a C-locale floating-point literal (decimal, hex
    // float). Leading white space, leftovers and non-finite results (nan,
    // inf, overflow) are not numbers.
    static std::optional<double> parseNumber(const QString& text);

private:
    const Json* value(const QString& key) const;
    std::shared_ptr<const Json> m_raw;
};
