#pragma once
// The words the editing and recording tools accept, as agents see them in
// list_styles: background styles with their labels, text fonts usable here,
// sensitive-data kinds, emoji and the fixed option lists.

#include "Editor/FontChoices.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace StyleVocabulary {

// (label, PostScript name); no name is the system font.
using FontChoice = FontChoices::Choice;

// (id, label) of every background style, in declaration order (from
// Editor/BackgroundStyle.h).
const std::vector<std::pair<QString, QString>>& backgroundStyles();
// The ten candidate fonts, in order (Editor/FontChoices.h).
const std::vector<FontChoice>& curatedFonts();
// The candidates that can be used here (the system font always), built once.
const std::vector<FontChoice>& availableFonts();
// The kind names of the sensitive-data patterns, in pattern order.
const QStringList& sensitiveKinds();
const QStringList& emoji();
const QStringList& annotationTypes();

} // namespace StyleVocabulary
