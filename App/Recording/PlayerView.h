#pragma once
// The view of a movie player: the picture fitted on black, and a strip of
// controls along the bottom (play and pause, a scrubber that seeks exactly,
// the time gone and the time left), shown while the pointer is over the view
// or the movie is paused and hidden 2 s after the pointer stops while it
// plays. A click on the picture or Space plays and pauses; playing at the
// end starts again from the beginning. Sound is the owner's business: there
// is no volume control.

#include "Platform/Clock.h"

#include <QWidget>

class MoviePlayer;

class PlayerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHideControlsMs = 2000;

    explicit PlayerView(MoviePlayer* player, QWidget* parent = nullptr);

    // Where the picture is drawn, and the strip's parts (view coordinates).
    QRect pictureRect() const;
    QRect controlsRect() const;
    QRect playButtonRect() const;
    QRect scrubberRect() const;
    bool controlsShown() const { return m_controlsShown; }

    // "m:ss.t", truncated to tenths.
    static QString timeString(double seconds);

signals:
    // A seek the scrubber asked for has ended: shown (true) or overtaken.
    void scrubbed(double seconds, bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void togglePlayback();
    void scrubTo(int x);
    void pointerMoved();
    void updateControls();
    void requestOutputSize();
    void paintControls(QPainter& p);

    MoviePlayer* m_player;
    bool m_controlsShown = true;
    bool m_hovered = false;
    bool m_scrubbing = false;
    TimerHandle m_hideTimer;
};
