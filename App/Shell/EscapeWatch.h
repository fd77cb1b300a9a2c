#pragma once
// Esc as a stop signal for a session that runs while the user works in
// other applications (a countdown, a scrolling capture). Esc typed into one
// of our own windows is consumed; Esc typed into any other application is
// only observed and stays that application's key. Other keys pass on.

#include "Platform/KeyMonitor.h"

#include <QObject>
#include <functional>
#include <memory>

class EscapeWatch final : public QObject {
public:
    // onEscape runs on the GUI thread at every Esc while the watch lives.
    explicit EscapeWatch(std::function<void()> onEscape);
    ~EscapeWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEscape;
    std::unique_ptr<GlobalKeyMonitor> m_passive;
};
