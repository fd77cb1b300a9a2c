#pragma once
// What to do once an app is connected: six sample requests as chips that
// copy themselves to the clipboard, and the card that counts and lists the
// tools an agent gets.

#include "Main/Motion.h"

#include <QAbstractButton>
#include <QWidget>
#include <vector>

class QLabel;

// A sample request; a click puts the bare request on the clipboard as its
// only content and shows a check mark for 1.4 s (a second click within that
// time copies again; the first click's timer still ends the check mark).
class PromptChip : public QAbstractButton {
    Q_OBJECT // found among its siblings by findChildren
public:
    static constexpr qint64 copiedMs = 1400;
    PromptChip(QString symbol, QString prompt, QWidget* parent = nullptr);
    const QString& prompt() const { return m_prompt; }
    bool isCopied() const { return m_copied; }
    // Where the symbol's change stands: 0 the request's own symbol, 1 the
    // check mark (between them one shrinks away, then the other grows in).
    double symbolSwap() const { return m_swap.value(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    void setCopied(bool copied);
    QRectF textRect(double width) const;
    QString m_symbol;
    QString m_prompt;
    bool m_copied = false;
    SpringValue m_swap{Springs::copied};
    FrameTicker* m_ticker;
};

class PromptIdeas : public QWidget {
public:
    struct Idea {
        const char* symbol;
        const char* prompt;
    };
    // The six requests the page offers, in order, as written (before the
    // platform's words).
    static const std::vector<Idea>& ideas();
    explicit PromptIdeas(QWidget* parent = nullptr);
    QList<PromptChip*> chips() const;
};

// "N tools your AI gets": a header that folds out the grid of every tool's
// title and name.
class CapabilitiesCard : public QWidget {
public:
    explicit CapabilitiesCard(QWidget* parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    // How far the list is unfolded: 0 folded, 1 open (on its spring).
    double openness() const { return m_open.value(); }
    QAbstractButton* headerButton() const { return m_header; }
    QWidget* toolGrid() const { return m_grid; }
    QString headerText() const;

private:
    bool m_expanded = false;
    SpringValue m_open{Spring{0.4, 0.85}}; // 0 folded, 1 open: the chevron and the list move together
    QAbstractButton* m_header;
    QWidget* m_grid;
};
