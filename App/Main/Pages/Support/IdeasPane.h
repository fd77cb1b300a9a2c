#pragma once
// The support page's "Feature ideas" tab: the ideas the service lists,
// each with its vote button and status badge, and the form that suggests a
// new one. The form's texts and the last confirmation live only as long as
// the pane.

#include "WebService/SupportCenter.h"

#include <QWidget>
#include <optional>

class LazyColumn;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class SendButton;

// One idea: the vote button, the title with its badge, and the details.
class IdeaCard : public QWidget {
public:
    IdeaCard(SupportCenter& center, const FeatureIdea& idea, QWidget* parent = nullptr);
    void setIdea(const FeatureIdea& idea);
    const FeatureIdea& idea() const { return m_idea; }
    QAbstractButton* voteButton() const { return m_vote; }
    // The badge's text, none without one.
    std::optional<QString> badgeText() const;
    QColor badgeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SupportCenter& m_center;
    FeatureIdea m_idea;
    QAbstractButton* m_vote;
    QLabel* m_title;
    QWidget* m_badge;
    QLabel* m_details;
};

class IdeasPane : public QWidget {
public:
    explicit IdeasPane(SupportCenter& center, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* detailsEditor() const { return m_details; }
    SendButton* sendButton() const { return m_send; }
    // The confirmation shown under the button, none while there is none.
    std::optional<QString> note() const;
    bool showsEmptyText() const;
    // The text shown in place of an empty list, or empty while hidden.
    QString emptyText() const;
    LazyColumn* list() const { return m_list; }
    // The card of the idea at a list position, when built.
    IdeaCard* card(int index) const;

private:
    void followIdeas();
    void updateSend();
    void submit();

    SupportCenter& m_center;
    QList<FeatureIdea> m_shown;
    bool m_sending = false;

    QScrollArea* m_scroll;
    LazyColumn* m_list;
    QLabel* m_empty;
    QLineEdit* m_title;
    QPlainTextEdit* m_details;
    SendButton* m_send;
    QLabel* m_note;
};
