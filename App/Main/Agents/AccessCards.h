#pragma once
// The agents page's access cards: what agents can see, what they may do,
// the approved apps and the activity log. They keep no state: each reads
// and writes AgentAccess, which stores every change.

#include "Agent/AgentAccess.h"

#include <QWidget>
#include <vector>

class AgentServer;
class QVBoxLayout;
class ThemeText;

namespace AccessCards {

QWidget* visibilityCard(AgentAccess& access, QWidget* parent = nullptr);
QWidget* permissionsCard(AgentAccess& access, QWidget* parent = nullptr);
// The explanation under the image-sharing picker.
QString sharingExplanation(AgentAccess::ImageSharing sharing);
// The symbol of a tool in the activity log: the first of the table's words
// the tool's name contains ("transcribe_recording": "record.circle").
QString toolSymbol(const QString& tool);
// Revokes an approved app: its approval goes, and its live sessions that
// were refused ask again at their next call.
void revoke(AgentAccess& access, AgentServer& server, const QString& key);

} // namespace AccessCards

// The approved apps, each with a Revoke button; hidden while there are none.
class ApprovedAppsCard : public QWidget {
public:
    ApprovedAppsCard(AgentAccess& access, AgentServer& server, QWidget* parent = nullptr);
    int rowCount() const { return int(m_shown.size()); }

private:
    void rebuild();
    AgentAccess& m_access;
    AgentServer& m_server;
    QVBoxLayout* m_rows;
    std::vector<AgentAccess::ApprovedClient> m_shown;
};

// One entry of the activity log.
class ActivityRow : public QWidget {
public:
    ActivityRow(const AgentAccess::ActivityEntry& entry, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QString summaryText() const;
    QWidget* outcomeDot() const { return m_dot; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_symbol;
    QString m_summary;
    ThemeText* m_summaryLabel;
    QWidget* m_dot;
};

// The newest 40 entries of the log with a Clear button, or the empty row.
class ActivityCard : public QWidget {
public:
    static constexpr int maxRows = 40;
    explicit ActivityCard(AgentAccess& access, QWidget* parent = nullptr);
    QList<ActivityRow*> rows() const;
    QWidget* clearButton() const { return m_clear; }
    bool showsEmptyRow() const;

private:
    void rebuild();
    AgentAccess& m_access;
    QWidget* m_clear;
    QWidget* m_empty;
    QWidget* m_list;
};
