#include "History/HistoryIndexFile.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <simdjson.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

namespace IndexFile {
namespace {

void appendEscaped(QByteArray& out, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    out.append('"');
    const char* p = utf8.constData();
    const char* run = p;
    const char* end = p + utf8.size();
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, p - run);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out.append(buf);
        }
        }
        run = p + 1;
    }
    out.append(run, end - run);
    out.append('"');
}

void appendNumber(QByteArray& out, double v) {
    // Shortest text that reads back as the same double, whatever the locale.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc() ? end - buf : 0);
}

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<double> asNumber(const element& v) {
    switch (v.type()) {
    case element_type::INT64: return double(int64_t(v));
    case element_type::UINT64: return double(uint64_t(v));
    case element_type::DOUBLE: return double(v);
    default: return std::nullopt;
    }
}

// Integral JSON numbers that fit an int.
std::optional<int> asInt(const element& v) {
    const auto d = asNumber(v);
    if (!d || std::trunc(*d) != *d || *d < std::numeric_limits<int>::min() || *d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*d);
}

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// One record object, read field by field. A field of the wrong type takes
// its default and marks the record as partly read (*partial); a Keep flag
// that cannot be read becomes unknown. None only without a usable name.
// Unknown keys are ignored; null reads as absent.
std::optional<HistoryRecord> decodeRecord(const element& value, const QDateTime& loadTime, bool* partial) {
    simdjson::dom::object obj;
    if (value.get_object().get(obj)) return std::nullopt;
    HistoryRecord r;
    r.date = loadTime;
    bool named = false, kindRead = false, bad = false;
    for (const auto field : obj) {
        const std::string_view key = field.key;
        const element& v = field.value;
        if (v.is_null()) continue;
        std::string_view text;
        const bool isString = !v.get_string().get(text);
        if (key == "name" || key == "text" || key == "app" || key == "window") {
            if (!isString) {
                bad = true;
                continue;
            }
            if (key == "name") {
                r.name = qstr(text);
                named = !r.name.isEmpty();
            } else if (key == "text") {
                r.text = qstr(text);
            } else {
                (key == "app" ? r.app : r.window) = qstr(text);
            }
        } else if (key == "date") {
            const auto d = isString ? parseDate(text) : std::nullopt;
            if (d) r.date = *d;
            else bad = true;
        } else if (key == "kind") {
            const auto k = isString ? fromRaw<HistoryRecord::Kind>(qstr(text)) : std::nullopt;
            if (k) r.kind = *k;
            else bad = true;
            kindRead = bool(k);
        } else if (key == "width" || key == "height") {
            const auto n = asInt(v);
            if (n) (key == "width" ? r.width : r.height) = *n;
            else bad = true;
        } else if (key == "duration") {
            const auto d = asNumber(v);
            if (d) r.duration = *d;
            else bad = true;
        } else if (key == "keep" || key == "keepUnknown") {
            bool flag = false;
            if (v.get_bool().get(flag)) {
                bad = true;
                r.keepUnknown = true;
            } else if (key == "keep") {
                r.keep = flag;
            } else {
                r.keepUnknown = r.keepUnknown || flag;
            }
        }
    }
    if (!named) return std::nullopt;
    if (!kindRead) r.kind = HistoryRecord::kindOf(r.name);
    if (bad) {
        // Scanned again by the next backfill, which restores size and text.
        r.width = r.height = 0;
        *partial = true;
    }
    return r;
}

// The complete objects inside the "records" array of a file that does not
// parse as a whole (cut short by a crash, or edited by hand), in order.
// Strings are skipped with their escapes, so braces in recognised text do
// not count.
std::vector<std::string_view> recordObjects(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = s.find("\"records\"");
    if (pos == std::string_view::npos) return out;
    pos = s.find('[', pos);
    if (pos == std::string_view::npos) return out;
    ++pos;
    while (pos < s.size()) {
        const size_t open = s.find_first_of("{]", pos);
        if (open == std::string_view::npos || s[open] == ']') break;
        int depth = 0;
        bool inString = false, closed = false;
        size_t i = open;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    closed = true;
                    break;
                }
            }
        }
        if (!closed) break; // cut short inside this record
        out.push_back(s.substr(open, i + 1 - open));
        pos = i + 1;
    }
    return out;
}

int digits(std::string_view s, size_t pos, size_t n) {
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

} // namespace

QByteArray formatDate(const QDateTime& date) {
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    return QByteArray(buf);
}

std::optional<QDateTime> parseDate(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS then Z, +HH:MM or +HHMM (or -).
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if ((zone.size() == 6 || zone.size() == 5) && (zone[0] == '+' || zone[0] == '-')) {
        const bool colon = zone.size() == 6;
        if (colon && zone[3] != ':') return std::nullopt;
        const int oh = digits(zone, 1, 2), om = digits(zone, colon ? 4 : 3, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QByteArray encode(const std::vector<HistoryRecord>& records) {
    QByteArray out;
    out.reserve(qsizetype(records.size()) * 256 + 32);
    out.append("{\"version\":1,\"records\":[");
    bool first = true;
    for (const HistoryRecord& r : records) {
        if (!first) out.append(',');
        first = false;
        out.append("{\"name\":");
        appendEscaped(out, r.name);
        out.append(",\"text\":");
        appendEscaped(out, r.text);
        if (r.app) {
            out.append(",\"app\":");
            appendEscaped(out, *r.app);
        }
        if (r.window) {
            out.append(",\"window\":");
            appendEscaped(out, *r.window);
        }
        out.append(",\"date\":\"").append(formatDate(r.date)).append('"');
        out.append(",\"kind\":\"").append(toRaw(r.kind).toLatin1()).append('"');
        out.append(",\"width\":").append(QByteArray::number(r.width));
        out.append(",\"height\":").append(QByteArray::number(r.height));
        if (r.duration && std::isfinite(*r.duration)) {
            out.append(",\"duration\":");
            appendNumber(out, *r.duration);
        }
        out.append(",\"keep\":").append(r.keep ? "true" : "false");
        if (r.keepUnknown) out.append(",\"keepUnknown\":true");
        out.append('}');
    }
    out.append("]}");
    return out;
}

Decoded decode(const QByteArray& bytes, const QDateTime& loadTime) {
    // simdjson: the index of a large history is tens of megabytes of
    // recognised text, full of escaped line breaks that slow other parsers
    // down several times.
    Decoded result;
    simdjson::dom::parser parser;
    const simdjson::padded_string input(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::object top;
    simdjson::dom::array records;
    element version;
    bool partial = false;
    if (parser.parse(input).get_object().get(top) || top["version"].get(version) || !asInt(version) ||
        top["records"].get_array().get(records)) {
        // Not readable as a whole: salvage each complete record on its own.
        result.damaged = true;
        for (const std::string_view object : recordObjects(std::string_view(bytes.constData(), size_t(bytes.size())))) {
            simdjson::dom::parser one;
            element value;
            if (one.parse(simdjson::padded_string(object)).get(value)) continue;
            if (auto r = decodeRecord(value, loadTime, &partial)) result.records.push_back(std::move(*r));
        }
        return result;
    }
    result.records.reserve(records.size());
    for (const element record : records) {
        if (auto r = decodeRecord(record, loadTime, &partial)) result.records.push_back(std::move(*r));
        else result.damaged = true;
    }
    if (partial) result.damaged = true;
    return result;
}

Decoded load(const QString& path, const QDateTime& loadTime) {
    SafeFiles::Refusal refusal;
    const std::optional<QByteArray> read = SafeFiles::readRegularFile(path, SafeFiles::kAnySize, &refusal);
    if (!read) {
        Decoded none;
        if (refusal.error == ENOENT) return none;
        // There but unreadable: its records and Keep flags are unknown.
        none.damaged = true;
        qWarning("Framelux: the history index cannot be read (%s)", qPrintable(refusal.reason));
        // A file is moved aside rather than let the next save replace it.
        // A FIFO or a folder is never waited on and stays where it is: it
        // holds no records, and the next save takes its name if it can.
        if (refusal.error != 0 && QFileInfo(path).isFile()) QFile::rename(path, SafeFiles::damagedCopyPath(path));
        return none;
    }
    const QByteArray& bytes = *read;
    Decoded decoded = decode(bytes, loadTime);
    if (decoded.damaged) {
        const QString aside = SafeFiles::keepDamagedCopy(path, bytes);
        if (!aside.isEmpty())
            qWarning("Framelux: the history index could not be read in full; a copy is kept at %s",
                     qPrintable(aside));
    }
    return decoded;
}

bool write(const QString& path, const std::vector<HistoryRecord>& records) {
    return SafeFiles::writePrivately(path, encode(records));
}

} // namespace IndexFile
