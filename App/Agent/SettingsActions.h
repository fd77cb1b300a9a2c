#pragma once
// The settings tools: get_settings lists the settings agents may read and
// change, update_settings changes some of them after asking the user. Both
// work over one fixed table; a key outside it (post-capture commands,
// recording shortcuts, the history limit, agent access, keyboard
// shortcuts, launch at login, update checks) can never be written by an
// agent.

#include "Agent/AgentTools.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace SettingsActions {

struct IntRange { qint64 low, high; };
struct DoubleRange { double low, high; };
struct Choice { QStringList options; };
struct Bool {};
struct Folder {};
struct Text {};
struct Preset {};
using Kind = std::variant<IntRange, DoubleRange, Choice, Bool, Folder, Text, Preset>;

struct Row {
    QString key;    // what agents call it
    QString pref;   // the user-defaults key; empty for the active preset
    Kind kind;
    QString detail; // the explanation agents read
};

// The 44 settings, in their listing order.
const std::vector<Row>& rows();
// The settings only the user may change, as get_settings names them.
const QStringList& userOnly();

Json value(const Row& row);
Json describe(const Kind& kind);
// The value tested and normalised for the setting; a ToolError otherwise.
Json validate(const Json& value, const Row& row);
// The value's plain text, as the prompt and the result show it.
QString plain(const Json& value);

ToolOutput get();
QCoro::Task<ToolOutput> update(ToolArgs args, ToolContext context);

// get_settings and update_settings.
const std::vector<AgentTool>& tools();

} // namespace SettingsActions
