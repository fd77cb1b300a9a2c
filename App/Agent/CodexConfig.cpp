#include "Agent/CodexConfig.h"

#include "Agent/ToolOutput.h"
#include "AppInfo.h"

#include <QStringTokenizer>
#include <string>
#include <toml++/toml.h>

namespace CodexConfig {
namespace {

const QString header = QStringLiteral("[mcp_servers.framelux]");

QString trimmedSpaces(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t')) ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t')) --to;
    return s.mid(from, to - from);
}

bool isBlank(const QString& line) { return trimmedSpaces(line).isEmpty(); }

// The characters after a closed string: nothing but blanks and a comment.
bool onlyComment(QStringView rest) {
    const QString r = trimmedSpaces(rest.toString());
    return r.isEmpty() || r.startsWith(u'#');
}

std::optional<QString> basicStringValue(QStringView text) {
    QString out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') return onlyComment(text.mid(i + 1)) ? std::optional(out) : std::nullopt;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i].unicode()) {
        case 'b': out += u'\b'; break;
        case 't': out += u'\t'; break;
        case 'n': out += u'\n'; break;
        case 'f': out += u'\f'; break;
        case 'r': out += u'\r'; break;
        case 'e': out += QChar(0x1b); break;
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case 'u':
        case 'U': {
            const int digits = text[i] == u'u' ? 4 : 8;
            if (i + digits >= text.size()) return std::nullopt;
            bool ok = false;
            const uint code = text.mid(i + 1, digits).toString().toUInt(&ok, 16);
            if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
            const char32_t scalar = code;
            out += QString::fromUcs4(&scalar, 1);
            i += digits;
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt; // not closed
}

// The key of a "key = value" line, unquoted; empty when there is no "=".
QString lineKey(const QString& trimmed, qsizetype equals) {
    QString key = trimmedSpaces(trimmed.left(equals));
    if (key.size() >= 2 && (key.front() == u'"' || key.front() == u'\'') && key.back() == key.front())
        key = key.mid(1, key.size() - 2);
    return key;
}

// The parser builds, compares and frees tables one call per level, and a
// table header or a dotted key nests a table per dot: some tens of
// thousands of them overflow the stack. Inline tables sit on one line and
// the parser stops values nested past 256, so text without a line of more
// dots than this nests a few thousand levels at most. (Dots in strings
// and comments count too; no configuration comes near.)
constexpr qsizetype kMaxDotsOnALine = 1000;

std::optional<toml::table> parse(const QString& text) {
    for (const QStringView line : QStringTokenizer(text, u'\n'))
        if (line.count(u'.') > kMaxDotsOnALine) return std::nullopt;
    try {
        return toml::parse(text.toStdString());
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// The table with Framelux's entry taken out (and an mcp_servers table left
// empty by that), for comparing the rest of two files.
toml::table withoutEntry(toml::table table) {
    if (auto* servers = table["mcp_servers"].as_table()) {
        servers->erase("framelux");
        if (servers->empty()) table.erase("mcp_servers");
    }
    return table;
}

bool hasEntry(const toml::table& table) { return bool(table.at_path("mcp_servers.framelux")); }

QString keptText(const Stripped& stripped) {
    QStringList kept = stripped.kept;
    while (!kept.isEmpty() && isBlank(kept.last())) kept.removeLast();
    return kept.join(u'\n');
}

[[noreturn]] void refuse(const QString& fileName, const QString& instead) {
    throw ToolError(fileName + " has content " + AppInfo::name + " can't safely edit. " + instead);
}

} // namespace

Stripped strip(const QString& text) {
    Stripped out;
    bool inside = false;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = trimmedSpaces(line);
        if (trimmed.startsWith(u'[')) {
            inside = trimmed == header || trimmed.startsWith(QStringLiteral("[mcp_servers.framelux."));
            if (inside) out.found = true;
            else out.kept << line;
            continue;
        }
        if (!inside) {
            out.kept << line;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals > 0 && lineKey(trimmed, equals) == u"command")
            out.command = lineValue(trimmed.mid(equals + 1)).value_or(QString());
    }
    return out;
}

std::optional<QString> lineValue(const QString& valueText) {
    const QString value = trimmedSpaces(valueText);
    if (value.startsWith(QStringLiteral("\"\"\"")) || value.startsWith(QStringLiteral("'''"))) return std::nullopt;
    if (value.startsWith(u'"')) return basicStringValue(value);
    if (value.startsWith(u'\'')) {
        const qsizetype end = value.indexOf(u'\'', 1);
        if (end < 0 || !onlyComment(QStringView(value).mid(end + 1))) return std::nullopt;
        return value.mid(1, end - 1);
    }
    const qsizetype hash = value.indexOf(u'#');
    return trimmedSpaces(hash >= 0 ? value.left(hash) : value);
}

QString basicString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else out += c;
    }
    return out + u'"';
}

QString section(const QString& helper) { return header + "\ncommand = " + basicString(helper) + "\nargs = []\n"; }

Entry entry(const QString& text) {
    Entry out;
    if (const auto table = parse(text)) {
        const toml::node_view<const toml::node> found = table->at_path("mcp_servers.framelux");
        if (!found) return out;
        out.found = true;
        if (const auto command = found["command"].value<std::string>()) out.command = QString::fromStdString(*command);
        return out;
    }
    const Stripped stripped = strip(text);
    out.found = stripped.found;
    out.command = stripped.command;
    return out;
}

QString connected(const QString& text, const QString& helper, const QString& fileName) {
    const QString body = keptText(strip(text));
    const QString result = (body.isEmpty() ? QString() : body + "\n\n") + section(helper);
    const QString byHand = QStringLiteral("Add this by hand:\n") + section(helper);
    const auto before = isBlank(text) ? std::optional(toml::table()) : parse(text);
    const auto after = parse(result);
    if (!before || !after) refuse(fileName, byHand);
    const auto command = after->at_path("mcp_servers.framelux.command").value<std::string>();
    const auto* args = after->at_path("mcp_servers.framelux.args").as_array();
    const bool entryIsOurs = command && QString::fromStdString(*command) == helper && args && args->empty();
    if (!entryIsOurs || !(withoutEntry(*before) == withoutEntry(*after))) refuse(fileName, byHand);
    return result;
}

QString disconnected(const QString& text, const QString& fileName) {
    const QString body = keptText(strip(text));
    const QString result = body.isEmpty() ? QString() : body + u'\n';
    const QString byHand = QStringLiteral("Remove this by hand:\n") + header + u'\n';
    const auto before = isBlank(text) ? std::optional(toml::table()) : parse(text);
    const auto after = isBlank(result) ? std::optional(toml::table()) : parse(result);
    if (!before || !after || hasEntry(*after) || !(withoutEntry(*before) == withoutEntry(*after))) refuse(fileName, byHand);
    return result;
}

} // namespace CodexConfig
