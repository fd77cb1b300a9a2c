#pragma once
#include <QObject>

// Registers the global shortcuts and dispatches their presses.
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    static HotkeyManager& shared();
    void registerAll();
};
