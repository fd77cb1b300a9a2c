#pragma once
// The editor's stage: the movie's player view on a dark rounded card, and a
// "Studio" badge at its top-left corner for a studio recording. The badge
// lets the mouse through to the player beneath it.

#include <QWidget>

class PlayerView;
class StatusPill;
class VideoEditorModel;

class VideoStage : public QWidget {
public:
    static constexpr int kRadius = 18;
    static constexpr int kPlayerInset = 10;
    static constexpr int kPlayerRadius = 10;
    static constexpr int kBadgeInset = 18;

    explicit VideoStage(VideoEditorModel& model, QWidget* parent = nullptr);

    PlayerView* playerView() const { return m_player; }
    StatusPill* badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBadge();

    VideoEditorModel& m_model;
    PlayerView* m_player;
    StatusPill* m_badge;
    QWidget* m_border;
};
