#include "Recording/VideoEditor/ExportBar.h"

#include "Editor/SidebarWidgets.h"
#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Platform/Appearance.h"
#include "Recording/VideoEditor/EditorExport.h"
#include "Recording/VideoEditor/InspectorControls.h"
#include "Recording/VideoEditor/ModelBinding.h"
#include "Recording/VideoEditorModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

using Resolution = VideoEditorModel::Resolution;

const QString kHEVCTip = QStringLiteral("HEVC files are roughly 40% smaller");
const QString kNoHEVCTip = QStringLiteral("HEVC starts at 1080p. Smaller sizes export as H.264");

// Disabled controls are drawn at this opacity.
constexpr double kBarDimmed = 0.45;

} // namespace

ExportBar::ExportBar(VideoEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);

    std::vector<std::pair<Resolution, QString>> sizes;
    for (Resolution r : VideoEditorModel::allResolutions()) sizes.emplace_back(r, VideoEditorModel::label(r));
    m_size = new SettingMenu<Resolution>(
        modelBinding<Resolution>(model, &VideoEditorModel::resolution, &VideoEditorModel::setResolution), sizes);
    m_size->setObjectName(QStringLiteral("exportSize"));
    m_size->setAccessibleName(QStringLiteral("Export size"));
    m_codec = new SettingMenu<RecordingCodec>(
        modelBinding<RecordingCodec>(model, &VideoEditorModel::codec, &VideoEditorModel::setCodec),
        {{RecordingCodec::h264, QStringLiteral("H.264")}, {RecordingCodec::hevc, QStringLiteral("HEVC (H.265)")}});
    m_codec->setObjectName(QStringLiteral("exportCodec"));
    m_codec->setAccessibleName(QStringLiteral("Codec"));
    auto* settings = new QHBoxLayout;
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(kItemSpacing);
    settings->addWidget(m_size);
    settings->addWidget(m_codec);
    settings->addStretch(1);

    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("exportActions"));
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(kItemSpacing);
    m_gif = new SoftButton(QStringLiteral("GIF"));
    m_gif->setObjectName(QStringLiteral("exportGIF"));
    m_spinner = new Spinner(16);
    m_spinner->hide();
    // The button is the bar's own child, laid over a stand-in of its
    // capsule's size, so its glow spills over the padding unclipped.
    m_export = new GlowButton(QStringLiteral("Export Video"), {Brand::blue(), Brand::sky()}, this);
    m_export->setObjectName(QStringLiteral("exportVideo"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    const QMargins glow = m_export->contentsMargins();
    m_exportSpot = new QWidget;
    m_exportSpot->setFixedSize(m_export->sizeHint().shrunkBy(glow));
    m_exportSpot->installEventFilter(this);
    actions->addWidget(m_gif, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(m_spinner, 0, Qt::AlignVCenter);
    actions->addWidget(m_exportSpot, 0, Qt::AlignVCenter);
    connect(m_gif, &QAbstractButton::clicked, this, [this] { m_model.exportGIF(); });
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model.exportMP4(); });
    // Window-wide; it follows the action row's state, not the focus.
    m_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    m_shortcut->setContext(Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
        if (m_actions->isEnabled() && !m_model.isExporting()) m_model.exportMP4();
    });

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(0, 0, 0, 0);
    m_source = new ThemeText({}, Brand::uiFont(10.5), ThemeText::Tone::secondary);
    m_exported = new ThemeText({}, Brand::uiFont(10.5, QFont::Medium), ThemeText::Tone::secondary);
    m_source->setObjectName(QStringLiteral("sourceSize"));
    m_exported->setObjectName(QStringLiteral("exportedSize"));
    sizeRow->addWidget(m_source);
    sizeRow->addWidget(m_exported);
    sizeRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    // One more point at the top for the hairline.
    column->setContentsMargins(kPadding, kPadding + 1, kPadding, kPadding);
    column->setSpacing(kRowSpacing);
    column->addLayout(settings);
    column->addWidget(m_actions);
    column->addLayout(sizeRow);

    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, [this] { update(); });
    follow();
}

QString ExportBar::sizeLine() const {
    return m_exported->isVisibleTo(this) ? m_source->text() + u' ' + m_exported->text() : m_source->text();
}

void ExportBar::follow() {
    const bool hevc = VideoEditorModel::supportsHEVC(m_model.resolution());
    m_codec->setEnabled(hevc);
    const QString tip = hevc ? kHEVCTip : kNoHEVCTip;
    if (m_codec->toolTip() != tip) m_codec->setToolTip(tip);

    const bool exporting = m_model.isExporting();
    m_actions->setEnabled(!exporting);
    m_spinner->setVisible(exporting);
    m_export->setEnabled(!exporting);
    dimWhileDisabled(m_actions, exporting, kBarDimmed);
    dimWhileDisabled(m_export, exporting, kBarDimmed);

    const QString source = QStringLiteral("Source ") + EditorExport::byteCount(m_model.sourceBytes());
    if (m_source->text() != source) m_source->setText(source);
    const std::optional<qint64> exported = m_model.exportedBytes();
    m_exported->setVisible(exported.has_value());
    if (exported) {
        const QString text = QStringLiteral("· exported ") + EditorExport::byteCount(*exported);
        if (m_exported->text() != text) m_exported->setText(text);
    }
}

bool ExportBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_exportSpot && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                    event->type() == QEvent::Show)) {
        const QRect spot(m_exportSpot->mapTo(this, QPoint()), m_exportSpot->size());
        m_export->setGeometry(spot.marginsAdded(m_export->contentsMargins()));
        m_export->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ExportBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = Brand::isDark();
    p.fillRect(rect(), GlassCard::materialColor(dark));
    p.fillRect(QRect(0, 0, width(), 1), Brand::withOpacity(Brand::primary(dark), 0.08));
}
