#pragma once
// The one place the settings change global shortcuts through. The
// shortcuts themselves stay in the defaults store, read by HotkeyManager;
// this model moves a combination away from whichever action held it,
// counts changes so views redraw, and knows which action's recorder is
// listening for keys. GUI thread only.

#include "Hotkeys/Hotkey.h"

#include <QObject>
#include <optional>

class HotkeyBindings : public QObject {
    Q_OBJECT
public:
    static HotkeyBindings& shared();

    // Grows by one after every change set() or restoreDefaults() makes.
    int revision() const { return m_revision; }
    // The action whose recorder is listening, if any.
    std::optional<HotkeyAction> recording() const { return m_recording; }
    // A recorder starting sets its action (taking over from another one).
    void setRecording(std::optional<HotkeyAction> action);

    // Gives the action the combination (none clears it, storing "none"),
    // first clearing every other action whose effective shortcut is the
    // same combination. Returns the last of those in action order, if any.
    std::optional<HotkeyAction> set(const std::optional<Hotkey>& hotkey, HotkeyAction action);
    // Forgets every stored shortcut, so each action has its default again.
    void restoreDefaults();
    // Ends the action's recording and registers the shortcuts again; does
    // nothing when another action (or none) is recording.
    void endRecording(HotkeyAction action);

signals:
    void revisionChanged(int revision);
    void recordingChanged();

private:
    HotkeyBindings() = default;
    void bump();

    int m_revision = 0;
    std::optional<HotkeyAction> m_recording;
};
