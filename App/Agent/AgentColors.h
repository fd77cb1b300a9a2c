#pragma once
// Colour arguments of agent tools: one of sixteen names, or hex text.

#include <QColor>
#include <QString>
#include <map>
#include <optional>

namespace AgentColors {

// Lower-case names to colours, built once.
const std::map<QString, QColor>& named();
// A name of the table (any case, spaces and tabs around it ignored) or
// "#RRGGBB" / "#RRGGBBAA" with or without "#"; anything else is none.
std::optional<QColor> parse(const std::optional<QString>& text);

} // namespace AgentColors
