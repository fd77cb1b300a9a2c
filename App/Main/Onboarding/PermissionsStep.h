#pragma once
// The tour's permissions page: a row per permission, allowed or missing,
// read again every 1.5 s while the page is shown. The reads run off the GUI
// thread (opening a camera device can block). This desktop asks no
// consent, so a row is never undecided, and no restart is ever needed
// after allowing one.

#include "Platform/Clock.h"
#include "Platform/PermissionProbe.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

class QAbstractButton;
class QLabel;

class PermissionsStep : public QWidget {
public:
    static constexpr qint64 kIntervalMs = 1500;

    explicit PermissionsStep(QWidget* parent = nullptr);
    ~PermissionsStep() override;

    // The answers last read; none before the first read has finished.
    const std::optional<PermissionProbe::Snapshot>& snapshot() const { return m_snapshot; }
    // What a row shows now: "Allowed", "Allow" or "" before the first read.
    QString rowState(PermissionProbe::Kind kind) const;
    bool showsRequiredBadge() const;
    // What the row shows of its state: the "Allowed" label or the "Allow" button.
    QWidget* stateWidget(PermissionProbe::Kind kind) const;
    // The row's "Allow" button, or none while allowed.
    QAbstractButton* allowButton(PermissionProbe::Kind kind) const;
    // Reads the four answers again (at once; the timer does it every 1.5 s).
    void refresh();

private:
    struct Row {
        PermissionProbe::Kind kind;
        QWidget* trailing = nullptr; // holds the current "Allowed" label or "Allow" button
        QAbstractButton* allow = nullptr;
        QWidget* allowed = nullptr;
        QWidget* reason = nullptr; // why it is still missing, after "Allow" was clicked
        bool asked = false;
    };
    static QCoro::Task<> read(QPointer<PermissionsStep> step);
    void apply(const PermissionProbe::Snapshot& snapshot);
    void followReasons();
    QWidget* buildRow(Row& row, const char* symbol, const QString& title, const QString& detail, QList<QColor> colors);

    std::array<Row, 4> m_rows;
    QLabel* m_badge = nullptr;
    std::optional<PermissionProbe::Snapshot> m_snapshot;
    bool m_reading = false;
    bool m_readAgain = false; // asked for while a read ran: it may have read too early
    TimerHandle m_timer;
};
