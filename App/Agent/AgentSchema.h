#pragma once
// JSON Schema builders for the arguments of agent tools, and the property
// sets that many tools share. Pure functions; the sets are built once.

#include "Agent/AgentJSON.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Schema {

// {"type": "object", "properties", "additionalProperties": false, "required" (when not empty)}.
Json object(Json properties, const QStringList& required = {});
Json string(const QString& description, const std::optional<QStringList>& enumeration = std::nullopt);
Json integer(const QString& description, std::optional<qint64> min = std::nullopt, std::optional<qint64> max = std::nullopt);
Json number(const QString& description, std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt);
Json array(Json items, const QString& description, std::optional<int> maxItems = std::nullopt);
Json rect(const QString& description);
Json point(const QString& description);
// {"type": "boolean", "description"}.
Json boolean(const QString& description);

// Adds the properties of `set` that `properties` does not hold yet: the
// first set merged wins.
void merge(Json& properties, const Json& set);

// Shared property sets.
const Json& source();
const Json& imageSource();
const Json& output();
const Json& screenTarget();

} // namespace Schema
