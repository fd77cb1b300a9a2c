#include "Recording/VideoEditor/PointerSection.h"

#include "Main/Brand.h"
#include "Recording/VideoEditorModel.h"

PointerSection::PointerSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Pointer"), QStringLiteral("cursorarrow.motionlines"), {Brand::mint(), Brand::sky()},
                       nullptr, parent),
      m_model(model) {
    m_size = new InspectorSlider(QStringLiteral("Size"), styleBinding(model, &StudioStyle::pointerScale), 0.6, 2.5,
                                 [](double v) { return QString::asprintf("%.1f\u00d7", v); });
    m_smoothing = new InspectorSlider(QStringLiteral("Smoothing"), styleBinding(model, &StudioStyle::pointerSmoothing),
                                      0, 1, [](double v) { return percent(v); });
    m_note = new InspectorNote(QStringLiteral("Turn on Studio mode in Settings, Recording to record with a pointer you "
                                              "can resize and smooth here."),
                               Brand::sky());
    m_ripples = new InspectorToggle(QStringLiteral("Click ripples"), QStringLiteral("No clicks were recorded"),
                                    styleBinding(model, &StudioStyle::clickRipples));
    addRow(m_size);
    addRow(m_smoothing);
    addRow(m_note);
    addRow(m_ripples);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void PointerSection::follow() {
    const bool studio = m_model.isStudioRecording();
    m_size->setVisible(studio);
    m_smoothing->setVisible(studio);
    m_note->setVisible(!studio);
    const bool clicks = !m_model.clicks().empty();
    m_ripples->detailText()->setVisible(!clicks);
    m_ripples->setEnabled(clicks);
}
