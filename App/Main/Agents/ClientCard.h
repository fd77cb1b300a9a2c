#pragma once
// The card of one MCP client app on the agents page: its icon, name and
// state, the one button that fits the state, and the outcome of its last
// connect or disconnect. It never calls the installer: its buttons ask the
// page through connectRequested and disconnectRequested.

#include "Agent/AgentClient.h"
#include "Agent/AgentClientInstaller.h"

#include <QWidget>
#include <optional>

class GlowButton;
class QAbstractButton;
class QLabel;
class StatusPill;
class QVBoxLayout;
class NoteRow;

class ClientCard : public QWidget {
    Q_OBJECT
public:
    using Status = AgentClientInstaller::Status;
    struct Note {
        QString text;
        bool ok;
        bool operator==(const Note&) const = default;
    };

    explicit ClientCard(AgentClient client, QWidget* parent = nullptr);

    // Shows the state; nothing is redrawn when nothing changed.
    void setState(Status status, bool busy, std::optional<Note> note);
    AgentClient client() const { return m_client; }
    Status status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    const std::optional<Note>& note() const { return m_note; }
    QAbstractButton* button() const { return m_button; }
    QLabel* noteLabel() const { return m_noteText; }
    // How far the note's row has come in: 0 gone, 1 in place.
    double notePresence() const;
    StatusPill* pill() const { return m_pill; }
    bool isSpinning() const;
    // The text on the card's button.
    QString buttonLabel() const;
    // How many times a new state was shown (an unchanged one is not).
    int changeCount() const { return m_changes; }

    // What each state shows: the pill's text and the button's.
    static QString pillText(Status status);
    static QString buttonText(Status status);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void connectRequested(AgentClient client);
    void disconnectRequested(AgentClient client);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuildButton();
    void applyNote();

    AgentClient m_client;
    Status m_status = Status::notConnected;
    bool m_busy = false;
    std::optional<Note> m_note;
    bool m_hovering = false;
    int m_changes = 0;
    QVBoxLayout* m_column;
    StatusPill* m_pill;
    NoteRow* m_noteRow;
    QLabel* m_noteIcon;
    QLabel* m_noteText;
    QWidget* m_buttonRow;
    QAbstractButton* m_button = nullptr;
};
