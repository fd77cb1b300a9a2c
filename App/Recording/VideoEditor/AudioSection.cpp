#include "Recording/VideoEditor/AudioSection.h"

#include "Main/Brand.h"
#include "Recording/VideoEditor/ModelBinding.h"
#include "Recording/VideoEditorModel.h"

#include <QGraphicsOpacityEffect>

namespace {

// Disabled rows are drawn at this opacity.
constexpr double kAudioDimmed = 0.4;

void setActive(QWidget* row, bool active) {
    row->setEnabled(active);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(row);
        row->setGraphicsEffect(effect);
    }
    effect->setOpacity(active ? 1.0 : kAudioDimmed);
    effect->setEnabled(!active);
}

} // namespace

AudioSection::AudioSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Audio"), QStringLiteral("speaker.wave.2.fill"), {Brand::blue(), Brand::violet()},
                       nullptr, parent),
      m_model(model) {
    m_mute = new InspectorToggle(QStringLiteral("Mute"), std::nullopt,
                                 modelBinding<bool>(model, &VideoEditorModel::mute, &VideoEditorModel::setMute));
    m_volume = new InspectorSlider(QStringLiteral("Volume"),
                                   modelBinding<double>(model, &VideoEditorModel::volume, &VideoEditorModel::setVolume),
                                   0, 2, percent);
    m_mono = new InspectorToggle(QStringLiteral("Mono"), QStringLiteral("Same sound in both ears"),
                                 modelBinding<bool>(model, &VideoEditorModel::monoAudio, &VideoEditorModel::setMonoAudio));
    addRow(m_mute);
    addRow(m_volume);
    addRow(m_mono);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void AudioSection::follow() {
    const bool active = !m_model.mute();
    if (m_volume->isEnabled() == active && m_volume->graphicsEffect()) return;
    setActive(m_volume, active);
    setActive(m_mono, active);
}
