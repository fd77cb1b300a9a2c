#pragma once
// The tour's last three pages: the global shortcuts, the choice about
// anonymous usage counts, and the way out to a first capture.

#include "Hotkeys/Hotkey.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <vector>

class EntranceEffect;
class KeyCap;

// Six shortcut cards; each key cap shows the action's shortcut in effect
// when it is drawn, or nothing when the user cleared it.
class ShortcutsStep : public QWidget {
public:
    explicit ShortcutsStep(QWidget* parent = nullptr);
    // The actions of the cards, in card order.
    static const std::vector<HotkeyAction>& actions();
    // The key cap's text of the action's card; empty when it shows none.
    QString capText(HotkeyAction action) const;
    QAbstractButton* settingsButton() const { return m_settings; }

private:
    std::vector<std::pair<HotkeyAction, KeyCap*>> m_caps;
    QAbstractButton* m_settings;
};

// Two choice cards bound to "shareStats"; showing the page sets "statsAsked".
class PrivacyStep : public QWidget {
public:
    explicit PrivacyStep(QWidget* parent = nullptr);
    QAbstractButton* shareCard() const { return m_share; }
    QAbstractButton* dontShareCard() const { return m_dontShare; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    QAbstractButton* m_share;
    QAbstractButton* m_dontShare;
};

// The last page: a check mark springing in, and two buttons that end the
// tour, then start an area capture or open the main window.
class ReadyStep : public QWidget {
public:
    // Closes the tour, then runs the continuation (when given) 0.25 s later.
    using Close = std::function<void(std::function<void()>)>;
    explicit ReadyStep(Close close, QWidget* parent = nullptr);
    // "Capture an Area": Return presses it.
    QAbstractButton* defaultButton() const { return m_capture; }
    QAbstractButton* openButton() const { return m_open; }
    EntranceEffect* checkEntrance() const { return m_check; }

private:
    QAbstractButton* m_capture;
    QAbstractButton* m_open;
    EntranceEffect* m_check;
};
