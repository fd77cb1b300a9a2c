#pragma once
// The General tab's permissions card: one row per permission, "Allowed"
// or an "Allow…" button that asks for it. The four answers are read off
// the GUI thread every 2 s while the card exists (a camera check may block).

#include "Platform/Clock.h"
#include "Platform/PermissionProbe.h"

#include <QWidget>
#include <array>
#include <memory>

class QAbstractButton;
class QStackedWidget;

class PermissionsCard : public QWidget {
public:
    explicit PermissionsCard(QWidget* parent = nullptr);
    ~PermissionsCard() override;

    // Reads the four permissions again and shows them (once the read lands).
    void refresh();
    // Whether the row shows "Allowed" (else its "Allow…" button).
    bool showsAllowed(PermissionProbe::Kind kind) const;
    QAbstractButton* allowButton(PermissionProbe::Kind kind) const;
    // Increases each time a read has landed (for tests).
    int reads() const { return m_reads; }

private:
    void display(const PermissionProbe::Snapshot& snapshot);

    std::array<QStackedWidget*, 4> m_states{};
    std::array<QAbstractButton*, 4> m_buttons{};
    TimerHandle m_timer;
    bool m_reading = false;
    int m_reads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
