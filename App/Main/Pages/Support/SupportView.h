#pragma once
// The support page: a header, the two tabs ("Message us" and "Feature
// ideas"), the support center's one error banner and the selected tab's
// pane. The page holds no data: it shows the support center's state and
// calls its operations. Switching tabs destroys the other pane, so its
// typed text starts empty when it comes back.

#include "WebService/SupportCenter.h"

#include <QWidget>

class IdeasPane;
class MessagesPane;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

class SupportView : public QWidget {
public:
    enum class Tab { messages, ideas };

    explicit SupportView(SupportCenter& center, QWidget* parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QAbstractButton* tabButton(Tab tab) const;
    // The pane shown now; the other is none.
    MessagesPane* messagesPane() const;
    IdeasPane* ideasPane() const;
    // The banner's text, none while it is hidden.
    std::optional<QString> bannerText() const;
    QAbstractButton* dismissButton() const { return m_dismiss; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followError();

    SupportCenter& m_center;
    Tab m_tab = Tab::messages;
    QList<QAbstractButton*> m_tabs;
    QWidget* m_banner;
    QLabel* m_bannerText;
    QAbstractButton* m_dismiss;
    QVBoxLayout* m_column;
    QWidget* m_pane = nullptr;
};
