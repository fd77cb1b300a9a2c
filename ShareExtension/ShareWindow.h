#pragma once
// The share's small window: one centred line, "Opening in Framelux…" while
// the hand-off runs, then what went wrong: a headline in bold and, below
// it, a line per file that was not opened with the reason. The window grows
// to hold the lines (a long line is shortened in its middle).

#include <QRasterWindow>
#include <QString>

class ShareWindow : public QRasterWindow {
    Q_OBJECT
public:
    static QString openingText();
    // Lines are separated by newlines; the first is the headline.
    explicit ShareWindow(const QString& text = openingText());
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void fit();
    QString m_text;
};
