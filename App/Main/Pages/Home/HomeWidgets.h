#pragma once
// The smaller parts of the home page: a library number, the rotating tip
// banner and the card about AI agents.

#include "Main/Motion.h"
#include "Platform/Clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QStringList>

class CountingText;
class QRandomGenerator;
class SoftButton;
class StatusPill;

// The greeting over the page's headline, with the first connected agent's
// pill at the right. The pill comes and goes growing and fading on a
// spring.
class HomeHeader : public QWidget {
public:
    explicit HomeHeader(QWidget* parent = nullptr);
    // The first session's name; empty when none is connected.
    void setFirstSession(const QString& name);
    QString pillText() const { return m_pillText; }
    // The live pill, while it stands in place.
    StatusPill* pill() const { return m_pill; }
    // How far the pill has come in (0 gone, 1 in place).
    double pillPresence() const { return m_presence.value(); }
    static QString greetingNow();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePill();
    void frame();
    StatusPill* m_pill;
    QString m_pillText;
    QPixmap m_picture; // the pill while it moves
    SpringValue m_presence;
    FrameTicker* m_ticker;
};

// One number of the library: a gradient symbol, the number (its digits
// roll when it changes) and a label, on a glass tile.
class StatTile : public QWidget {
public:
    StatTile(QString label, QString symbol, QList<QColor> colors, QWidget* parent = nullptr);
    void setValue(qint64 value);
    qint64 value() const;
    QSize sizeHint() const override;
    // Wide enough for its label.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_symbol;
    QList<QColor> m_colors;
    CountingText* m_number;
};

// One tip at a time, moving on every 7 seconds on the clock (a press of the
// arrow shows the next one at once without restarting the period). The new
// text rises in from the bottom as the old one leaves at the top, both
// clipped to the capsule.
class TipCarousel : public QWidget {
public:
    // The first tip is drawn from `random` (the system's when none).
    explicit TipCarousel(QRandomGenerator* random = nullptr, QWidget* parent = nullptr);
    ~TipCarousel() override;
    int index() const { return m_index; }
    QString text() const;
    void advance();
    SoftButton* arrow() const { return m_arrow; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF textRect() const;
    int m_index;
    int m_previous = -1;
    SpringValue m_swap{Spring(0.5, 0.85), 1}; // 0: previous tip, 1: current
    SoftButton* m_arrow;
    TimerHandle m_timer;
    FrameTicker* m_ticker;
};

// The card about AI agents; a press anywhere shows the agents page. Its
// texts follow the connected sessions' names.
class AgentCard : public QAbstractButton {
public:
    explicit AgentCard(QWidget* parent = nullptr);
    void setSessions(QStringList names);
    QString title() const;
    QString body() const;
    QString footer() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_sessions;
};
