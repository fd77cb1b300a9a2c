#pragma once
// The JSON text writer, the date reader and the rectangle encoder that every
// agent tool uses, so all tools speak the same formats.

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// JSON values of the agent protocol. Objects keep their keys sorted.
using Json = nlohmann::json;

namespace AgentJSON {

// A Qt string as the UTF-8 text JSON values hold.
inline std::string text(const QString& s) { return s.toStdString(); }

// JSON text with sorted keys, "/" unescaped and UTF-8 kept as is. Pretty text
// puts each member on its own line, indents by two spaces and writes
// "key" : value. Anything that is not an object or array of writable values
// (a NaN or an infinity anywhere) gives "{}".
QString string(const Json& value, bool pretty);
// The same as UTF-8 bytes, and the compact wire form (std::nullopt when
// the value cannot be written).
std::string utf8(const Json& value, bool pretty);
std::optional<std::string> wire(const Json& value);
// The wire form of a JSON-RPC result message. The Base64 data of the
// result's images (most of a reply with a preview) is written in as it is
// rather than escaped character by character: it needs no escaping.
std::optional<std::string> wireResult(const Json& id, Json result);

// Lets go of a value that may be large (a call's arguments of many
// megabytes): it is freed on a worker thread, so the thread that lets go of
// it never walks its millions of nodes. Small values are freed at once.
void release(Json&& value, qsizetype bytesOnTheWire);
// Lines at least this long on the wire are freed with release() by the
// session that took them.
inline constexpr qsizetype largeLine = 256 * 1024;

// Whether every number inside is finite.
bool isFinite(const Json& value);

// "now", "today", "yesterday", relative "2h" / "1.5d" / "3w" / "10m",
// RFC 3339 date-times without fractional seconds, and "yyyy-MM-dd" (local
// midnight). Relative values count back from Clock::current().
std::optional<QDateTime> parseDate(const QString& text);
// The internet date-time form (second precision, with zone designator).
QString isoString(const QDateTime& date);

// {x, y, width, height} of the normalised rectangle, each to one decimal.
Json rect(const QRectF& rect);

// A number as agents read it: whole values without a fraction ("7"), others
// in their shortest exact form ("3.5").
QString numberText(const Json& number);

} // namespace AgentJSON
