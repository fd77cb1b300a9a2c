#pragma once
// Helpers shared by the capture and delivery tests.

#include "History/HistoryManager.h"
#include "Overlay/QuickAccessHook.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QWidget>
#include <vector>

namespace CaptureTest {

// The text of the visible toast, or "".
inline QString toastText() {
    QWidget* panel = Toast::panel();
    return panel && panel->isVisible() ? panel->accessibleName() : QString();
}

inline QStringList historyFiles() {
    return QDir(HistoryManager::shared().directory()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// "WIDTHxHEIGHT" of an image file as ImageMagick reads it.
inline QString identifySize(const QString& path) {
    QProcess p;
    p.start("identify", {"-format", "%wx%h", path});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Records every Quick Access item the pipeline adds.
struct QuickAccessSpy {
    std::vector<QuickAccess::NewItem> items;
    QuickAccessSpy() {
        QuickAccess::setAddHook([this](const QuickAccess::NewItem& item) { items.push_back(item); });
    }
    ~QuickAccessSpy() { QuickAccess::restoreDefaultHook(); }
};

// Answers alerts from a script for the life of the object.
struct ScriptedAlerts {
    ScriptedAlertPresenter presenter;
    ScriptedAlerts() { AlertPresenter::setCurrent(&presenter); }
    ~ScriptedAlerts() { AlertPresenter::setCurrent(nullptr); }
};

// Settings every delivery test starts from: no sound device needed, no
// prompt, no auto-save.
inline void freshSettings() {
    Prefs::registerDefaults();
    Defaults::shared().set("saveDirectory", TestSupport::home() + "/Saved");
}

} // namespace CaptureTest
