#pragma once
// What was on screen when a capture was taken: the app and window it came
// from, a name the user chose, and the value for the {counter} token.

#include <QString>
#include <QtGlobal>
#include <optional>

struct CaptureContext {
    std::optional<QString> appName;      // the app that owned the captured or frontmost window
    std::optional<QString> windowTitle;  // that window's title
    std::optional<QString> explicitName; // when set and not empty, replaces the template
    std::optional<qint64> counter;       // the {counter} value; none reads captureCounter

    // The window the user is looking at: the frontmost normal window of
    // another process, else the focused application with no window title
    // (none when that is this one: its windows are never captured).
    static CaptureContext frontmost();
    // The app and title of one window; every field none when it is gone.
    static CaptureContext forWindow(quint32 id);

    bool operator==(const CaptureContext&) const = default;
};
