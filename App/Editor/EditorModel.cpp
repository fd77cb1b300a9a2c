#include "Editor/EditorModel.h"

#include "Editor/ColorPalette.h"
#include "Editor/ModelImage.h"
#include "Platform/HeifReader.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Platform/SystemColors.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QApplication>
#include <QImageReader>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

EditorModel::SmartHighlightPreparer& smartHighlightPreparer() {
    static EditorModel::SmartHighlightPreparer preparer = &EditorModel::recognizeWordBoxes;
    return preparer;
}

QImage modelImage(QImage image) { return ModelImage::of(std::move(image)); }

bool isBlur(const Annotation& a) { return a.tool == EditorTool::blur; }

} // namespace

QImage ModelImage::of(QImage image) {
    QImage out = ImageUtils::convertedToSRGB(image);
    image = QImage();
    if (out.format() != QImage::Format_ARGB32_Premultiplied) out.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (out.devicePixelRatio() != 1.0) out.setDevicePixelRatio(1.0);
    return out;
}

EditorModel::EditorModel(const QImage& image, double scale, QObject* parent)
    : QObject(parent),
      m_baseImage(modelImage(image)),
      m_scale(scale),
      m_color(SystemColors::red()),
      m_emoji(QStringLiteral("\U0001F600")),
      m_customColors(ColorPalette::load()) {
    // Another window (or another process) saved the palette: show it here.
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (key.isEmpty() || key == QLatin1String(ColorPalette::kStorageKey)) setCustomColors(ColorPalette::load());
    });
}

// A running word recognition is not cancelled: it holds the model weakly
// and finds it gone.
EditorModel::~EditorModel() = default;

template <typename T>
void EditorModel::assign(T& field, const T& value, Property property) {
    if (field == value) return;
    field = value;
    notify(property);
}

// --- document --------------------------------------------------------------

void EditorModel::setBaseImage(const QImage& image) {
    const QImage next = modelImage(image);
    if (next.cacheKey() == m_baseImage.cacheKey()) return;
    m_baseImage = next;
    notify(Property::baseImage);
    // The change handler: everything derived from the old pixels goes. Hits
    // of an earlier scan would put redactions in the wrong place.
    m_blurCache.clear();
    if (m_wordBoxTask) m_wordBoxTask->cancel();
    m_wordBoxTask.reset();
    m_wordBoxes.clear();
    if (!m_sensitiveHits.isEmpty()) setSensitiveHits({});
    setSensitiveScanned(false);
    if (m_tool == EditorTool::highlight) prepareSmartHighlight();
}

QSizeF EditorModel::imageSize() const { return QSizeF(m_baseImage.width(), m_baseImage.height()); }

QSizeF EditorModel::contentSize() const {
    const QSizeF s = imageSize();
    return {s.width() + 2 * m_padding, s.height() + 2 * m_padding};
}

void EditorModel::setAnnotations(const QList<Annotation>& annotations) {
    m_annotations = annotations;
    // Checked first: a list in order stays shared (undo steps hold it).
    if (!std::is_partitioned(m_annotations.cbegin(), m_annotations.cend(), isBlur))
        std::stable_partition(m_annotations.begin(), m_annotations.end(), isBlur);
    notify(Property::annotations);
}

bool EditorModel::replaceAnnotation(const Annotation& annotation) {
    for (Annotation& a : m_annotations)
        if (a.id == annotation.id) {
            a = annotation;
            notify(Property::annotations);
            return true;
        }
    return false;
}

void EditorModel::setPadding(double padding) { assign(m_padding, padding, Property::padding); }
void EditorModel::setCornerRadius(double radius) { assign(m_cornerRadius, radius, Property::cornerRadius); }
void EditorModel::setBackground(BackgroundStyle style) { assign(m_background, style, Property::background); }
void EditorModel::setWindowCapture(bool on) { assign(m_isWindowCapture, on, Property::isWindowCapture); }
void EditorModel::setWindowShadow(bool on) { assign(m_windowShadow, on, Property::windowShadow); }

void EditorModel::setBackdropImage(std::optional<QImage> image) {
    m_backdropImage = image ? std::optional<QImage>(modelImage(*image)) : std::nullopt;
    notify(Property::backdropImage);
}

void EditorModel::setCustomBackground(std::optional<QImage> image) {
    m_customBackground = image ? std::optional<QImage>(modelImage(*image)) : std::nullopt;
    notify(Property::customBackground);
}

void EditorModel::setNextCounter(qint64 n) { assign(m_nextCounter, n, Property::nextCounter); }
void EditorModel::setNextStep(qint64 n) { assign(m_nextStep, n, Property::nextStep); }

// --- interaction -----------------------------------------------------------

void EditorModel::setSelectedID(std::optional<QUuid> id) {
    // A gesture that reaches another annotation records a step for it too.
    if (id != m_selectedID) m_styleGestureRecorded = false;
    assign(m_selectedID, id, Property::selectedID);
}

std::optional<Annotation> EditorModel::selectedAnnotation() const {
    if (!m_selectedID) return std::nullopt;
    for (const Annotation& a : m_annotations)
        if (a.id == *m_selectedID) return a;
    return std::nullopt;
}

void EditorModel::setTool(EditorTool tool) {
    const bool changedTool = tool != m_tool;
    m_tool = tool;
    if (changedTool) notify(Property::tool);
    if (tool == EditorTool::highlight) prepareSmartHighlight();
}

void EditorModel::setDraft(std::optional<Annotation> draft) {
    m_draft = std::move(draft);
    notify(Property::draft);
}

void EditorModel::setCropAspect(CropAspect aspect) { assign(m_cropAspect, aspect, Property::cropAspect); }
void EditorModel::setEmoji(const QString& emoji) { assign(m_emoji, emoji, Property::emoji); }
void EditorModel::setSmartHighlight(bool on) { assign(m_smartHighlight, on, Property::smartHighlight); }
void EditorModel::setCustomColors(const QList<QColor>& colors) { assign(m_customColors, colors, Property::customColors); }

void EditorModel::setSensitiveHits(const QList<SensitiveHit>& hits) {
    m_sensitiveHits = hits;
    notify(Property::sensitiveHits);
}

void EditorModel::setScanningSensitive(bool on) { assign(m_scanningSensitive, on, Property::scanningSensitive); }
void EditorModel::setSensitiveScanned(bool on) { assign(m_sensitiveScanned, on, Property::sensitiveScanned); }
void EditorModel::setRemovingBackground(bool on) { assign(m_removingBackground, on, Property::removingBackground); }

// --- style -----------------------------------------------------------------

void EditorModel::setColor(const QColor& color) { assign(m_color, color, Property::color); }
void EditorModel::setUseBrandGradient(bool on) { assign(m_useBrandGradient, on, Property::useBrandGradient); }
void EditorModel::setBlurStyleSetting(BlurStyle style) { assign(m_blurStyle, style, Property::blurStyle); }
void EditorModel::setLineWidth(double width) { assign(m_lineWidth, width, Property::lineWidth); }
void EditorModel::setFontSize(double size) { assign(m_fontSize, size, Property::fontSize); }
void EditorModel::setOpacity(double opacity) { assign(m_opacity, opacity, Property::opacity); }
void EditorModel::setObjectShadow(bool on) { assign(m_objectShadow, on, Property::objectShadow); }
void EditorModel::setFontName(std::optional<QString> name) { assign(m_fontName, name, Property::fontName); }
void EditorModel::setTextStyle(TextStyle style) { assign(m_textStyle, style, Property::textStyle); }

Annotation EditorModel::makeAnnotation(EditorTool tool, QPointF p1, QPointF p2) const {
    Annotation a(tool, p1, p2, m_color);
    a.brandGradient = m_useBrandGradient;
    a.blurStyle = m_blurStyle;
    a.lineWidth = m_lineWidth;
    a.fontSize = m_fontSize;
    a.opacity = m_opacity;
    a.shadow = m_objectShadow;
    a.fontName = m_fontName;
    a.textStyle = m_textStyle;
    return a;
}

void EditorModel::updateSelected(const std::function<void(Annotation&)>& change) {
    if (!m_selectedID) return;
    const QUuid id = *m_selectedID;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_annotations.size() && index < 0; ++i)
        if (m_annotations.at(i).id == id) index = i;
    if (index < 0) return;
    if (!m_styleGesture || !m_styleGestureRecorded) pushUndo();
    if (m_styleGesture) m_styleGestureRecorded = true;
    // The snapshot shares the list; writing detaches ours.
    change(m_annotations[index]);
    notify(Property::annotations);
    m_blurCache.remove(id);
}

void EditorModel::beginStyleGesture() {
    m_styleGesture = true;
    m_styleGestureRecorded = false;
}

void EditorModel::endStyleGesture() {
    m_styleGesture = false;
    m_styleGestureRecorded = false;
}

// --- annotations, selection, undo ---------------------------------------------

void EditorModel::addAnnotation(const Annotation& annotation) {
    pushUndo();
    if (isBlur(annotation))
        m_annotations.insert(std::find_if_not(m_annotations.cbegin(), m_annotations.cend(), isBlur) -
                                 m_annotations.cbegin(),
                             annotation);
    else
        m_annotations.append(annotation);
    notify(Property::annotations);
    setSelectedID(annotation.id);
    Usage::count(QStringLiteral("editor.tool.") + toRaw(annotation.tool));
}

void EditorModel::duplicateSelected() {
    std::optional<Annotation> copy = selectedAnnotation();
    if (!copy) return;
    copy->id = QUuid::createUuid();
    copy->translate(16, 16);
    addAnnotation(*copy);
}

void EditorModel::deleteSelected() {
    if (!m_selectedID) return;
    pushUndo();
    const QUuid id = *m_selectedID;
    m_annotations.removeIf([&](const Annotation& a) { return a.id == id; });
    notify(Property::annotations);
    setSelectedID(std::nullopt);
    recalcBadgeCounters();
}

EditorSnapshot EditorModel::snapshot() const {
    return {m_annotations, m_baseImage, m_padding, m_cornerRadius, m_background, m_isWindowCapture};
}

void EditorModel::restore(const EditorSnapshot& s) {
    setAnnotations(s.annotations);
    setBaseImage(s.baseImage);
    setPadding(s.padding);
    setCornerRadius(s.cornerRadius);
    setBackground(s.background);
    setWindowCapture(s.isWindowCapture);
    setSelectedID(std::nullopt);
}

void EditorModel::pushUndo() {
    if (!keepsUndo) return;
    if (m_undoStack.size() >= kUndoLimit) m_undoStack.removeFirst();
    m_undoStack.append(snapshot());
    m_redoStack.clear();
}

void EditorModel::undo() {
    if (m_undoStack.isEmpty()) return;
    const EditorSnapshot step = m_undoStack.takeLast();
    m_redoStack.append(snapshot());
    restore(step);
    recalcBadgeCounters();
}

void EditorModel::redo() {
    if (m_redoStack.isEmpty()) return;
    const EditorSnapshot step = m_redoStack.takeLast();
    m_undoStack.append(snapshot());
    restore(step);
    recalcBadgeCounters();
}

void EditorModel::recalcBadgeCounters() {
    std::optional<qint64> counter, step;
    for (const Annotation& a : m_annotations) {
        if (a.tool == EditorTool::counter) counter = std::max(counter.value_or(a.number), a.number);
        if (a.tool == EditorTool::step) step = std::max(step.value_or(a.number), a.number);
    }
    setNextCounter(counter ? *counter + 1 : 1);
    setNextStep(step ? *step + 1 : 1);
}

void EditorModel::saveCurrentColor() {
    QList<QColor> colors = ColorPalette::load();
    for (const QColor& saved : colors)
        if (ColorPalette::colorsMatch(saved, m_color)) {
            setCustomColors(colors);
            return;
        }
    colors.prepend(m_color);
    if (colors.size() >= 13) colors.removeLast();
    setCustomColors(colors);
    ColorPalette::save(colors);
}

void EditorModel::removeCustomColor(const QColor& color) {
    QList<QColor> colors = ColorPalette::load();
    colors.removeIf([&](const QColor& saved) { return ColorPalette::colorsMatch(saved, color); });
    setCustomColors(colors);
    ColorPalette::save(colors);
}

// --- custom background -------------------------------------------------------

std::optional<QImage> EditorModel::readPicture(const QString& path) {
    // Oversized pictures are refused before any pixels are allocated: at
    // most 20000 pixels a side and 1 GB of decoded pixels.
    constexpr int kAllocationLimitMB = 1024;
    QImage image;
    if (HeifReader::looksLikeHeif(path)) {
        image = HeifReader::read(path, {}, qint64(kAllocationLimitMB) << 20);
    } else {
        SafeFiles::RegularFile file(path);
        if (!file.openForReading()) return std::nullopt;
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(kAllocationLimitMB);
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide)) return std::nullopt;
        if (!reader.read(&image)) return std::nullopt;
    }
    if (image.isNull() || image.width() > kMaxImageSide || image.height() > kMaxImageSide) return std::nullopt;
    return modelImage(std::move(image));
}

QCoro::Task<> EditorModel::chooseCustomBackground() {
    QPointer<EditorModel> self(this);
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::openFiles;
    request.title = QStringLiteral("Pick a background image");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.gif)")};
    request.multiple = false;
    if (QWidget* w = QApplication::activeWindow()) w->activateWindow();
    const QStringList chosen = co_await FileDialogPresenter::current().present(request);
    if (chosen.isEmpty()) co_return;
    const std::optional<QImage> picture = readPicture(chosen.first());
    if (!picture) {
        Toast::show(QStringLiteral("Could not read that image"), 2.2);
        co_return;
    }
    if (!self) co_return;
    self->pushUndo();
    self->setCustomBackground(picture);
    self->setBackground(BackgroundStyle::customImage);
    if (self->padding() == 0) self->setPadding(64);
}

// --- smart highlight ---------------------------------------------------------

void EditorModel::setSmartHighlightPreparer(SmartHighlightPreparer preparer) {
    smartHighlightPreparer() = std::move(preparer);
}

void EditorModel::prepareSmartHighlight() {
    if (!m_smartHighlight || !m_wordBoxes.isEmpty() || m_wordBoxTask) return;
    if (const auto& prepare = smartHighlightPreparer()) prepare(*this);
}
