#pragma once
// The agents page's "Connected now" strip: one card per live agent session
// with its name, when it connected and how many requests it made, and a
// pulsing "Live" pill. Cards follow the server's session list and each
// session's changes.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class CountingText;
class MCPSession;
class QHBoxLayout;
class QLabel;
class ThemeText;

class LiveSessionCard : public QWidget {
public:
    LiveSessionCard(const std::shared_ptr<MCPSession>& session, QWidget* parent = nullptr);
    const MCPSession* session() const { return m_session.get(); }
    QString name() const;
    QString sinceText() const;
    // "N requests" ("1 request").
    QString requestsText() const;
    static QString requestsText(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    std::shared_ptr<MCPSession> m_session;
    QLabel* m_name;
    ThemeText* m_since;
    CountingText* m_count;
    ThemeText* m_requests;
};

class LiveSessionsSection : public QWidget {
public:
    explicit LiveSessionsSection(QWidget* parent = nullptr);
    // Follows the server's list: cards of gone sessions go (shrinking away),
    // new ones are added in order (growing in); the section hides when no
    // session is live and the last card has gone.
    void sync();
    // The cards of the live sessions, in order (not those shrinking away).
    QList<LiveSessionCard*> cards() const { return m_cards; }
    int leavingCount() const { return m_leaving; }

private:
    int leavingBefore(int index) const;
    QHBoxLayout* m_row;
    QList<LiveSessionCard*> m_cards;
    int m_leaving = 0;
    bool m_built = false; // sessions of the first sync stand in place
};
