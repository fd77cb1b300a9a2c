#pragma once
// The eight capture tiles of the home page, in their order on the page.

#include "Hotkeys/Hotkey.h"

#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct CaptureAction {
    QString id;
    QString title;
    QString subtitle;
    QString symbol;
    QList<QColor> colors; // the icon's gradient and the tile's tint
    std::optional<HotkeyAction> hotkey;
    std::function<void()> run; // on the GUI thread

    static const QList<CaptureAction>& all();
};
