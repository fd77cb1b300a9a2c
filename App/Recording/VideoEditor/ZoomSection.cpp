#include "Recording/VideoEditor/ZoomSection.h"

#include "Main/Brand.h"
#include "Main/ThemeButtons.h"
#include "Recording/VideoEditor/LookSections.h"
#include "Recording/VideoEditorModel.h"

#include <QHBoxLayout>

namespace {

// A binding to one published field of the model, refreshed when that field
// changes (the model also publishes every step of the playhead).
template <typename T>
Binding<T> modelBinding(VideoEditorModel& model, std::function<T()> get, std::function<void(const T&)> set) {
    return Binding<T>{get, set, [m = &model, get](QObject* context, std::function<void()> refresh) {
                          QObject::connect(m, &VideoEditorModel::changed, context,
                                           [get, refresh = std::move(refresh), seen = get()]() mutable {
                                               const T now = get();
                                               if (now == seen) return;
                                               seen = now;
                                               refresh();
                                           });
                      }};
}

} // namespace

QString ZoomSection::moveCount(qsizetype moves) {
    if (moves == 0) return QStringLiteral("No moves");
    return QString::asprintf("%lld", qlonglong(moves)) + QStringLiteral(" move") +
           (moves == 1 ? QString() : QStringLiteral("s"));
}

QString ZoomSection::emptyNote(bool hasClicks, bool hasTimeline, bool clicksTracked) {
    if (hasClicks) return QStringLiteral("No moves. Press Rebuild, or park the playhead and add one.");
    if (!hasTimeline)
        return QStringLiteral("This recording has no click track. It was made before auto zoom existed, or it was a "
                              "window recording. Park the playhead and press Add at Playhead to place zooms yourself.");
    if (clicksTracked)
        return QStringLiteral("No clicks happened inside the recorded area. Park the playhead and press Add at "
                              "Playhead to place a zoom yourself.");
    // Clicks go unseen here only when the X server lacks the input extension
    // that reports them; no permission would change that.
    return QStringLiteral("No clicks could be recorded: this X server does not report clicks. You can still add zooms "
                          "by hand.");
}

ZoomSection::ZoomSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Zoom"), QStringLiteral("plus.magnifyingglass"), {Brand::amber(), Brand::coral()},
                       new InspectorSwitch(modelBinding<bool>(
                           model, [m = &model] { return m->zoomEnabled(); },
                           [m = &model](const bool& on) { m->setZoomEnabled(on); })),
                       parent),
      m_model(model) {
    m_enabled = static_cast<InspectorSwitch*>(trailing());
    m_enabled->setAccessibleName(QStringLiteral("Zoom"));
    m_offText = inspectorCaption(QStringLiteral("Zoom smoothly toward each click."), 11);
    m_offText->setWordWrap(true);
    m_follow = new InspectorToggle(QStringLiteral("Follow the pointer"),
                                   QStringLiteral("Pan with the pointer while zoomed in"),
                                   styleBinding(model, &StudioStyle::followPointer));
    // Only what the user sets makes the moves again, not the value shown first.
    m_level = new InspectorSlider(
        QStringLiteral("Level"),
        modelBinding<double>(model, [m = &model] { return m->zoomLevel(); },
                             [m = &model](const double& v) {
                                 m->setZoomLevel(v);
                                 m->rebuildZoom();
                             }),
        1.2, 3.0, [](double v) { return QString::asprintf("%.1f\u00d7", v); });
    m_hold = new InspectorSlider(
        QStringLiteral("Hold"),
        modelBinding<double>(model, [m = &model] { return m->zoomHold(); },
                             [m = &model](const double& v) {
                                 m->setZoomHold(v);
                                 m->rebuildZoom();
                             }),
        0.4, 5.0, [](double v) { return QString::asprintf("%.1fs", v); });

    m_buttons = new QWidget;
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_add = new SoftButton(QStringLiteral("Add at Playhead"));
    m_rebuild = new SoftButton(QStringLiteral("Rebuild"));
    m_count = inspectorCaption({}, 11);
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addWidget(m_rebuild, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_model.addZoomAtPlayhead(); });
    connect(m_rebuild, &QAbstractButton::clicked, this, [this] { m_model.rebuildZoom(); });

    m_note = new InspectorNote({}, Brand::amber());
    for (QWidget* w : {static_cast<QWidget*>(m_offText), static_cast<QWidget*>(m_follow),
                       static_cast<QWidget*>(m_level), static_cast<QWidget*>(m_hold), m_buttons,
                       static_cast<QWidget*>(m_note)})
        addRow(w);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void ZoomSection::follow() {
    const bool on = m_model.zoomEnabled();
    const bool clicks = !m_model.clicks().empty();
    const qsizetype moves = qsizetype(m_model.zoomTrack().keyframes.size());
    m_offText->setVisible(!on);
    m_follow->setVisible(on && FrameSection::hasPointerPath(m_model));
    m_level->setVisible(on);
    m_hold->setVisible(on);
    m_buttons->setVisible(on);
    m_rebuild->setEnabled(clicks);
    const QString help =
        clicks ? QStringLiteral("Make the moves again from the clicks") : QStringLiteral("This recording has no clicks");
    if (m_rebuild->toolTip() != help) m_rebuild->setToolTip(help);
    const QString count = moveCount(moves);
    if (m_count->text() != count) m_count->setText(count);
    m_note->setVisible(on && moves == 0);
    if (moves == 0) {
        const QString note = emptyNote(clicks, m_model.hasTimeline(), m_model.clicksTracked());
        if (note != m_note->text()) m_note->setText(note);
    }
}
