#pragma once
// Small pieces the support page's panes share: the glowing send button
// with its spinner, and the status words of a feature idea.

#include "Main/ThemeButtons.h"

#include <QColor>
#include <QString>
#include <optional>

class QGraphicsOpacityEffect;

// A call-to-action capsule that shows a small spinner before its text while
// busy, and is drawn at half strength while disabled.
class SendButton : public GlowButton {
public:
    SendButton(const QString& text, QList<QColor> colors, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool isAnimating() const override { return m_busy || GlowButton::isAnimating(); }

private:
    bool m_busy = false;
    QGraphicsOpacityEffect* m_dim;
};

// What an idea's status means on screen; the comparison is exact.
struct IdeaStatus {
    std::optional<QString> badge; // none: no badge
    QColor color;
    bool votingOpen = false;
    static IdeaStatus of(const QString& status);
};

// The number of characters as the user sees them (grapheme clusters).
int graphemeCount(const QString& text);
// The text without spaces and tabs at either end (newlines stay).
QString trimSpacesAndTabs(const QString& text);
