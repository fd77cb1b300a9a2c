#include "Recording/VideoEditor/VideoEditorView.h"

#include "Main/AuroraBackdrop.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditor/VideoStage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QWidget* makeSlot(QWidget* parent) {
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

void fillSlot(QWidget* slot, QWidget* content) {
    QLayout* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    if (content) layout->addWidget(content);
}

} // namespace

VideoEditorView::VideoEditorView(VideoEditorModel& model, QWidget* parent)
    : QWidget(parent), m_backdrop(new AuroraBackdrop(0.45, this)), m_stage(new VideoStage(model, this)),
      m_timelineSlot(makeSlot(this)), m_inspectorSlot(makeSlot(this)) {
    setMinimumSize(kMinimumSize);
    m_backdrop->lower();
    // The backdrop glides while the movie plays and holds while it is paused:
    // a paused editor draws nothing (its glide would draw the whole window
    // again, eight times a second).
    MoviePlayer* player = &model.player();
    m_backdrop->setHeld(player->rate() == 0);
    connect(player, &MoviePlayer::rateChanged, m_backdrop, [this](double rate) { m_backdrop->setHeld(rate == 0); });
    m_timelineSlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_inspectorSlot->setFixedWidth(kInspectorWidth);
    m_inspectorSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(16, 16, 12, 16);
    left->setSpacing(kColumnSpacing);
    left->addWidget(m_stage, 1);
    left->addWidget(m_timelineSlot, 0);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(left, 1);
    row->addWidget(m_inspectorSlot, 0);
}

void VideoEditorView::setTimelineCard(QWidget* content) { fillSlot(m_timelineSlot, content); }

void VideoEditorView::setInspector(QWidget* content) { fillSlot(m_inspectorSlot, content); }

QString VideoEditorView::timeString(double seconds) { return PlayerView::timeString(seconds); }

void VideoEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
}
