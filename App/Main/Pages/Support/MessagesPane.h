#pragma once
// The support page's "Message us" tab: the thread with the support team,
// its bubbles built as they scroll into view, and the composer. The draft
// lives only as long as the pane; the reply address is kept in the user
// defaults. While shown, the thread is refreshed (and read) every minute.

#include "Platform/Clock.h"
#include "WebService/SupportCenter.h"

#include <QWidget>

class LazyColumn;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class SendButton;

class MessagesPane : public QWidget {
public:
    explicit MessagesPane(SupportCenter& center, QWidget* parent = nullptr);
    ~MessagesPane() override;

    static inline const QString kEmailKey = QStringLiteral("supportEmail");
    static constexpr qint64 kRefreshMs = 60'000;

    QPlainTextEdit* editor() const { return m_editor; }
    QLineEdit* emailField() const { return m_email; }
    SendButton* sendButton() const { return m_send; }
    QString composerTitle() const;
    bool showsEmptyState() const;
    bool isSending() const { return m_sending; }
    LazyColumn* thread() const { return m_thread; }
    QScrollArea* threadScroll() const { return m_scroll; }
    // Whether the last message's bubble is built and wholly in view.
    bool lastBubbleVisible() const;

private:
    void followMessages();
    void followCanSend();
    void updateSend();
    void send();

    SupportCenter& m_center;
    QList<SupportMessage> m_shown;
    bool m_sending = false;
    TimerHandle m_refresh;

    QScrollArea* m_scroll;
    LazyColumn* m_thread;
    QWidget* m_empty;
    QLabel* m_title;
    QWidget* m_writable;
    QLabel* m_waiting;
    QPlainTextEdit* m_editor;
    QLineEdit* m_email;
    SendButton* m_send;
};
