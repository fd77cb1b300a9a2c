#pragma once
// Esc as a stop signal for a session that runs while the user works in
// other applications (a countdown, a scrolling capture). Esc typed into one
// of our own windows is consumed; Esc typed into any other application is
// only observed and stays that application's key, unless the watch takes
// it: then no application gets it while the watch lives (a scrolling
// capture, whose view would move at the key). Other keys pass on.

#include "Platform/KeyMonitor.h"

#include <QObject>
#include <functional>
#include <memory>

class EscapeWatch final : public QObject {
public:
    enum class Reach { observed, taken };
    // onEscape runs on the GUI thread at every Esc while the watch lives.
    // Taken: Esc is held for the whole desktop where the system lets it
    // (another program may hold it already; it is then observed).
    explicit EscapeWatch(std::function<void()> onEscape, Reach reach = Reach::observed);
    ~EscapeWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onEscape;
    std::unique_ptr<GlobalKeyMonitor> m_passive;
    bool m_taken = false;
    QMetaObject::Connection m_takenPresses;
};
