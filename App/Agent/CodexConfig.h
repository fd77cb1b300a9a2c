#pragma once
// Codex keeps its MCP servers in TOML: Framelux's entry is the table
// [mcp_servers.framelux] at the end of the file. Edits are line based, so
// comments and the rest of the file stay as written, and every edit is
// checked with a TOML parser before it is written: when the rest of the
// file would not read back the same, or Framelux's entry is written in a
// form the line edit cannot remove, the file is left alone.

#include <QString>
#include <QStringList>
#include <optional>

namespace CodexConfig {

struct Stripped {
    QStringList kept;               // the lines outside the framelux tables, untrimmed, in order
    std::optional<QString> command; // the last command of the framelux table
    bool found = false;             // a framelux table (or one inside it) was there
};
// Drops [mcp_servers.framelux] and its sub-tables from the text.
Stripped strip(const QString& text);

// The value of a "key = value" line: a basic string (escapes undone), a
// literal string or a bare value, without a trailing comment; none when a
// string is not closed on the line.
std::optional<QString> lineValue(const QString& valueText);
// A TOML basic string, quotes included.
QString basicString(const QString& text);

// The framelux section that points at helper, three lines.
QString section(const QString& helper);

// The command of the framelux entry in the text: none when there is no
// entry; an empty string when the entry has no text command.
struct Entry {
    bool found = false;
    std::optional<QString> command;
};
Entry entry(const QString& text);

// The file's text with the framelux section (pointing at helper) as its
// last table, or without it; throws ToolError when the result would not be
// the same file otherwise.
QString connected(const QString& text, const QString& helper, const QString& fileName);
QString disconnected(const QString& text, const QString& fileName);

} // namespace CodexConfig
