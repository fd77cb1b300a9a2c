#pragma once
// Everything Framelux can do, as the explore page lists it: 27 features,
// each with its texts, icon, category and the action its button runs. The
// actions call the capture coordinator, the recorder, the history, pins,
// editors and the main window's navigation; the catalogue keeps no state of
// its own. GUI thread only.

#include "History/HistoryRecord.h"
#include "Hotkeys/Hotkey.h"
#include "Base/RawEnum.h"

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct Feature {
    // The filter chips' groups; `all` is a filter value only, no feature has it.
    enum class Category { all, capture, record, annotate, video, organize, automate, privacy, ai };

    QString id;
    QString title;  // platform words already turned
    QString detail; // likewise
    QString symbol;
    QList<QColor> colors; // the icon's gradient and the card's tint
    Category category;
    std::optional<HotkeyAction> hotkey; // whose shortcut the card shows
    QString tryLabel;
    bool takesScreen; // the page hides the main window before the action
    std::function<void()> action;
};

FL_RAW_ENUM(Feature::Category, {Feature::Category::all, "All"}, {Feature::Category::capture, "Capture"},
            {Feature::Category::record, "Record"}, {Feature::Category::annotate, "Annotate"},
            {Feature::Category::video, "Video"}, {Feature::Category::organize, "Organize"},
            {Feature::Category::automate, "Automate"}, {Feature::Category::privacy, "Privacy"},
            {Feature::Category::ai, "AI"})

namespace FeatureCatalog {


// The 27 features in the order the explore page shows them.
const QList<Feature>& all();

// The first entry of `items` (newest first) of the kind, by extension: a
// PDF counts as an image, a GIF as neither image nor video.
std::optional<QString> firstOfKind(const QStringList& items, HistoryRecord::Kind kind);
// The newest history file of the kind, the folder listed off the GUI thread.
QCoro::Task<std::optional<QString>> latest(HistoryRecord::Kind kind);
// Opens the newest file of the kind in its editor, or says there is none.
QCoro::Task<> openLatest(HistoryRecord::Kind kind);
// Pins the newest screenshot (decoded off the GUI thread), or says there is none.
QCoro::Task<> pinLatest();
// Covers or uncovers the desktop icons and says which state it reached.
void toggleDesktopIcons();

} // namespace FeatureCatalog
