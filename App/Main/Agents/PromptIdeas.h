#pragma once
// What to do once an app is connected: six sample requests as chips that
// copy themselves to the clipboard, and the card that counts and lists the
// tools an agent gets.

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
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    QRectF textRect(double width) const;
    QString m_symbol;
    QString m_prompt;
    bool m_copied = false;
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
    QAbstractButton* headerButton() const { return m_header; }
    QWidget* toolGrid() const { return m_grid; }
    QString headerText() const;

private:
    bool m_expanded = false;
    QAbstractButton* m_header;
    QWidget* m_grid;
};
