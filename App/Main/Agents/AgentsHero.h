#pragma once
// The agents page's hero: a dark card of its own (whatever the app's
// appearance) with the master switch for agent access, a "Live" pill while
// any agent is connected, and the connection diagram: three agents whose
// dashed lines flow into the app's mark, which glows and breathes.

#include "Main/Motion.h"

#include <QImage>
#include <QWidget>

class BrandSwitch;
class FrameTicker;
class QLabel;
class QPainter;
class StatusPill;

// The agents on the left, the app's mark on the right, and the dashed
// curves between them. The dashes march 40 points every 1.2 s and the
// glow breathes 1.8 s each way, from the clock, while the diagram is shown.
class ConnectionDiagram : public QWidget {
public:
    // 290 × 190 points, or down to 200 wide where the hero is narrow.
    static constexpr int kWidth = 290, kMinWidth = 200, kHeight = 190;
    explicit ConnectionDiagram(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    void setActive(bool active);
    void setLive(bool live);
    bool isActive() const { return m_active; }
    bool isLive() const { return m_live; }

    // The animation at a time since it started (seconds): the dash offset
    // along the curves, and the glow's scale.
    static double flowAt(double seconds);
    static double breatheAt(double seconds);
    // Where the nodes stand in a frame of this size.
    static QPointF agentCenter(int index, QSizeF size);
    static QPointF appCenter(QSizeF size);
    // The opacities the state asks for: lines, whole diagram, glow. A flip
    // of the switch moves the first two on the hero's spring.
    double lineOpacity() const { return 0.3 + 0.6 * activeness(); }
    double diagramOpacity() const { return 0.55 + 0.45 * activeness(); }
    double glowOpacity() const { return m_live ? 0.35 : 0.18; }
    bool isFlipping() const { return m_activeness.isMoving(); }
    bool isAnimating() const;
    int framesPainted() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double activeness() const { return m_activeness.isMoving() ? m_activeness.value() : m_activeness.target(); }
    double seconds() const;
    const QImage& glowImage(qreal dpr);

    bool m_active = true;
    SpringValue m_activeness; // 1 active, 0 not
    bool m_live = false;
    double m_start = -1; // the clock when first shown
    int m_frames = 0;
    QImage m_glow;
    FrameTicker* m_ticker;
};

class AgentsHero : public QWidget {
    Q_OBJECT
public:
    // The card is this tall, or taller when its texts need more room (a
    // wider font wraps the description onto more lines).
    static constexpr int minCardHeight = 260;
    explicit AgentsHero(QWidget* parent = nullptr);

    // Follows the switch (agent access on) and whether any agent is connected.
    void setAgentsOn(bool on);
    void setLive(bool live);
    bool isLive() const { return m_live; }
    // Whether the switch's last flip still moves the texts and the diagram.
    bool isFlipping() const;
    QString firstLine() const;
    QString secondLine() const;

    BrandSwitch* masterSwitch() const { return m_switch; }
    StatusPill* livePill() const { return m_pill; }
    ConnectionDiagram* diagram() const { return m_diagram; }
    // The card inside the widget (the rest is room for its shadow).
    QRectF cardRect() const;
    QSize sizeHint() const override;
    // The card as painted, shadow included, kept per size: the diagram
    // draws its part of it under its own frames.
    const QImage& cardPicture();

signals:
    void switchToggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTexts();
    void fitHeight();
    void paintCard(QPainter& p);
    const QImage& glows(QSize size, qreal dpr);

    bool m_on = true;
    int m_cardHeight = minCardHeight;
    bool m_live = false;
    BrandSwitch* m_switch;
    StatusPill* m_pill;
    QLabel* m_first;
    QLabel* m_second;
    ConnectionDiagram* m_diagram;
    QImage m_glows;
    QImage m_card;
};
