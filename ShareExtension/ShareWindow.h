#pragma once
// The share's small window: 300 x 88 with one centred line, "Opening in
// Framelux…" while the hand-off runs, then a failure's message.

#include <QRasterWindow>
#include <QString>

class ShareWindow : public QRasterWindow {
    Q_OBJECT
public:
    static QString openingText();
    explicit ShareWindow(const QString& text = openingText());
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};
