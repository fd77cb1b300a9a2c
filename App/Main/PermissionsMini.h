#pragma once
// The sidebar's setup card: while screen capture or accessibility is
// missing, a line per missing permission with a "Grant" button. It reads
// both again every 3 s until both pass, then shows nothing and stops; a
// new card (the next window) reads them afresh.

#include "Platform/Clock.h"
#include "Platform/PermissionProbe.h"

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;

class PermissionsMini : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kIntervalMs = 3000;

    explicit PermissionsMini(QWidget* parent = nullptr);
    ~PermissionsMini() override;
    bool screen() const { return m_screen; }
    bool accessibility() const { return m_accessibility; }
    // The permission lines shown now, in order ("Screen Recording", "Accessibility").
    QStringList lines() const;
    QAbstractButton* grantButton(PermissionProbe::Kind kind) const;
    bool isWatching() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void read();
    void rebuild();

    bool m_screen = true, m_accessibility = true;
    QVBoxLayout* m_column;
    QAbstractButton* m_screenLine = nullptr;
    QAbstractButton* m_accessibilityLine = nullptr;
    TimerHandle m_timer;
};
