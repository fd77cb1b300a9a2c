#pragma once
// Typed access to the preferences. Every accessor reads the store afresh;
// nothing caches settings. Plain Bool, Int, Double and String settings are
// read straight from Defaults::shared() by the code that acts on them.

#include "Settings/SettingEnums.h"

#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <optional>

struct RememberedArea {
    QRectF rect;          // points, relative to the display's own frame
    quint32 displayID = 0;
    bool operator==(const RememberedArea&) const = default;
};

namespace Prefs {

// The table of registered defaults, in order (62 entries), and the five
// status-menu group keys.
QVariantMap defaultsTable();
QStringList defaultsKeyOrder();
QString menuBarGroupKey(MenuBarGroup group);
void registerDefaults();

QString saveDirectory();      // absolute path, tilde expanded
QString filenameTemplate();
QAOSize qaoSize();
GIFQuality gifQuality();
RecordingCodec recCodec();
RecordingResolution recMaxResolution();
ScrollAxis scrollAxis();
PostCaptureAction::Kind postAction();
PostCaptureAction::Scope postActionScope();
MenuBarIcon menuBarIcon();
MenuBarClick menuBarClick();
DockIconMode dockIcon();

std::optional<RememberedArea> lastArea();
void setLastArea(const std::optional<RememberedArea>& area);
std::optional<RememberedArea> lastRecordingArea();
void setLastRecordingArea(const std::optional<RememberedArea>& area);

// The stored text form of a remembered rectangle, and its reading.
QString formatRect(const QRectF& rect);
std::optional<QRectF> parseRect(const QString& text);

} // namespace Prefs
