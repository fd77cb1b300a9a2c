#include "Recording/VideoEditor/LookSections.h"

#include "Editor/SegmentedControl.h"
#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"
#include "Platform/SystemSymbols.h"
#include "Recording/VideoEditorModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    const auto f = float(std::clamp(t, 0.0, 1.0));
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

} // namespace

// HighlightButton

HighlightButton::HighlightButton(QWidget* parent) : ThemeButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    Appearance::repaintOnChange(this);
}

bool HighlightButton::isAnimating() const { return ThemeButton::isAnimating() || m_highlight.isMoving(); }

void HighlightButton::setHighlighted(bool on) {
    if (on == isHighlighted() && m_shown) return;
    // The first state is taken at once; later changes ease.
    if (!m_shown || !isVisible()) m_highlight.jumpTo(on ? 1 : 0);
    else m_highlight.setTarget(on ? 1 : 0);
    m_shown = true;
    ticker()->restart();
    update();
}

// BackdropSwatch

BackdropSwatch::BackdropSwatch(std::optional<BackgroundStyle> style, QWidget* parent)
    : HighlightButton(parent), m_style(style) {
    const QString help = style ? BackgroundStyles::label(*style) : QStringLiteral("No background");
    setToolTip(help);
    setAccessibleName(help);
}

QRectF BackdropSwatch::swatchRect() const {
    return QRectF(rect()).adjusted(kRingOutset, kRingOutset, -kRingOutset, -kRingOutset);
}

void BackdropSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const bool dark = Brand::isDark();
    const QColor fg = Brand::primary(dark);
    const QRectF r = swatchRect();
    const QPainterPath shape = ThemePaint::continuousRect(r, 7);
    if (!m_style) {
        p.fillPath(shape, Brand::withOpacity(fg, 0.06));
        const double g = 13;
        p.drawImage(QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                    SystemSymbols::tinted(QStringLiteral("nosign"), int(g), Brand::secondary(dark), devicePixelRatioF()));
    } else {
        p.fillPath(shape, Brand::linear(BackgroundStyles::swatchColors(*m_style), r));
        if (BackgroundStyles::isGlass(*m_style))
            p.fillPath(ThemePaint::continuousRect(r.adjusted(5, 5, -5, -5), 7), QColor::fromRgbF(1, 1, 1, 0.22f));
    }
    const double h = highlight();
    const double width = 1 + 1.2 * h;
    p.setPen(QPen(mix(Brand::withOpacity(fg, 0.12), Brand::sky(), h), width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(QRectF(rect()), 8, width / 2));
}

// SwatchGrid

SwatchGrid::SwatchGrid(int columns, int spacing, QWidget* parent)
    : QWidget(parent), m_columns(std::max(1, columns)), m_spacing(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SwatchGrid::add(BackdropSwatch* swatch) {
    swatch->setParent(this);
    m_swatches.append(swatch);
    place();
    updateGeometry();
}

// The rings of the outer swatches reach into the grid's margin.
double SwatchGrid::cellSide() const {
    const double inner = width() - 2 * BackdropSwatch::kRingOutset;
    return std::max(10.0, (inner - (m_columns - 1) * m_spacing) / m_columns);
}

int SwatchGrid::heightForWidth(int width) const {
    const double inner = width - 2 * BackdropSwatch::kRingOutset;
    const double cell = std::max(10.0, (inner - (m_columns - 1) * m_spacing) / m_columns);
    const int rows = int((m_swatches.size() + m_columns - 1) / m_columns);
    return int(std::ceil(rows * cell + std::max(0, rows - 1) * m_spacing)) + 2 * BackdropSwatch::kRingOutset;
}

QSize SwatchGrid::sizeHint() const { return {276, heightForWidth(276)}; }

void SwatchGrid::resizeEvent(QResizeEvent*) { place(); }

void SwatchGrid::place() {
    const double cell = cellSide();
    const int o = BackdropSwatch::kRingOutset;
    for (int i = 0; i < m_swatches.size(); ++i) {
        const double x = o + (i % m_columns) * (cell + m_spacing), y = o + (i / m_columns) * (cell + m_spacing);
        m_swatches[i]->setGeometry(QRectF(x - o, y - o, cell + 2 * o, cell + 2 * o).toRect());
    }
}

// BackgroundSection

BackgroundSection::BackgroundSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Background"), QStringLiteral("photo.fill"), {Brand::blue(), Brand::sky()},
                       nullptr, parent),
      m_model(model), m_grid(new SwatchGrid(kColumns, kSpacing)) {
    std::vector<std::optional<BackgroundStyle>> styles{std::nullopt};
    for (BackgroundStyle s : BackgroundStyles::pickerCases())
        if (s != BackgroundStyle::none) styles.emplace_back(s);
    for (const std::optional<BackgroundStyle>& s : styles) {
        auto* swatch = new BackdropSwatch(s);
        connect(swatch, &QAbstractButton::clicked, this, [this, s] {
            StudioStyle style = m_model.style();
            style.background = s ? std::optional<QString>(toRaw(*s)) : std::nullopt;
            m_model.setStyle(style);
        });
        m_grid->add(swatch);
    }
    addRow(m_grid);
    m_padding = new InspectorSlider(QStringLiteral("Padding"), styleBinding(model, &StudioStyle::padding), 0, 0.2,
                                    [](double v) { return percent(v); });
    m_corners = new InspectorSlider(QStringLiteral("Corners"), styleBinding(model, &StudioStyle::cornerRadius), 0,
                                    0.05, [](double v) { return percent(v / 0.05); });
    m_shadow = new InspectorToggle(QStringLiteral("Shadow"), std::nullopt, styleBinding(model, &StudioStyle::shadow));
    addRow(m_padding);
    addRow(m_corners);
    addRow(m_shadow);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void BackgroundSection::follow() {
    const std::optional<QString>& id = m_model.style().background;
    for (BackdropSwatch* s : m_grid->swatches())
        s->setHighlighted(s->style() ? id == toRaw(*s->style()) : !id.has_value());
    for (QWidget* row : {static_cast<QWidget*>(m_padding), static_cast<QWidget*>(m_corners),
                         static_cast<QWidget*>(m_shadow)})
        row->setVisible(id.has_value());
}

// ShapeTile

namespace {

QString shapeLabel(VideoShape shape) {
    switch (shape) {
    case VideoShape::original: return QStringLiteral("Original");
    case VideoShape::wide: return QStringLiteral("16:9");
    case VideoShape::vertical: return QStringLiteral("Vertical");
    case VideoShape::square: return QStringLiteral("Square");
    }
    return {};
}

} // namespace

ShapeTile::ShapeTile(VideoShape shape, std::function<QSizeF()> glyph, QWidget* parent)
    : HighlightButton(parent), m_shape(shape), m_glyph(std::move(glyph)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label());
}

QString ShapeTile::label() const { return shapeLabel(m_shape); }

QSize ShapeTile::sizeHint() const {
    const QFontMetricsF fm(Brand::uiFont(10.5, QFont::DemiBold));
    return {60, int(std::ceil(8 + 28 + 6 + fm.height() + 8))};
}

void ShapeTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const bool dark = Brand::isDark();
    const QColor fg = Brand::primary(dark);
    const double h = highlight();
    const QRectF r(rect());
    p.fillPath(ThemePaint::continuousRect(r, 10),
               mix(Brand::withOpacity(fg, 0.04), Brand::withOpacity(Brand::blue(), 0.14), h));
    if (h > 0) {
        p.setPen(QPen(Brand::withOpacity(Brand::sky(), 0.7 * h), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ThemePaint::continuousRectInset(r, 10, 0.6));
    }
    const QSizeF g = glyphSize();
    const QRectF glyph(r.center().x() - g.width() / 2, 8 + (28 - g.height()) / 2, g.width(), g.height());
    if (h > 0) p.fillPath(ThemePaint::continuousRect(glyph, 4), Brand::withOpacity(Brand::blue(), 0.3 * h));
    p.setPen(QPen(mix(Brand::secondary(dark), Brand::sky(), h), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(glyph, 4, 0.9));
    p.setFont(Brand::uiFont(10.5, isHighlighted() ? QFont::DemiBold : QFont::Normal));
    p.setPen(fg);
    p.drawText(QRectF(0, 8 + 28 + 6, width(), height() - 42 - 8), Qt::AlignHCenter | Qt::AlignTop, label());
}

// FrameSection

QSizeF FrameSection::originalGlyph(QSize videoSize) {
    double a = videoSize.width() > 1 && videoSize.height() > 0 ? double(videoSize.width()) / videoSize.height() : 1.6;
    if (!std::isfinite(a) || a <= 0) a = 1.6;
    return a >= 1 ? QSizeF(26, 26 / a) : QSizeF(26 * a, 26);
}

bool FrameSection::hasPointerPath(const VideoEditorModel& model) {
    return model.timeline() && !model.timeline()->cursor.empty();
}

FrameSection::FrameSection(VideoEditorModel& model, QWidget* parent)
    : InspectorSection(QStringLiteral("Frame"), QStringLiteral("aspectratio.fill"), {Brand::violet(), Brand::sky()},
                       nullptr, parent),
      m_model(model) {
    auto* tilesRow = new QWidget;
    auto* row = new QHBoxLayout(tilesRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const std::pair<VideoShape, QSizeF> shapes[] = {{VideoShape::original, {}},
                                                    {VideoShape::wide, {28, 16}},
                                                    {VideoShape::vertical, {15, 26}},
                                                    {VideoShape::square, {22, 22}}};
    for (const auto& [shape, size] : shapes) {
        std::function<QSizeF()> glyph = [size] { return size; };
        if (shape == VideoShape::original) glyph = [m = &model] { return originalGlyph(m->videoSize()); };
        auto* tile = new ShapeTile(shape, glyph);
        connect(tile, &QAbstractButton::clicked, this, [this, shape] {
            StudioStyle style = m_model.style();
            style.shape = shape;
            m_model.setStyle(style);
        });
        m_tiles.append(tile);
        row->addWidget(tile, 1);
    }
    addRow(tilesRow);
    m_framing = new SegmentedControl({QStringLiteral("Fit"), QStringLiteral("Fill and follow")}, Brand::uiFont(11.5));
    connect(m_framing, &SegmentedControl::activated, this, [this](int index) {
        StudioStyle style = m_model.style();
        style.framing = index == 0 ? VideoFraming::fit : VideoFraming::follow;
        m_model.setStyle(style);
    });
    m_note = new InspectorNote({}, Brand::sky());
    addRow(m_framing);
    addRow(m_note);
    connect(&model, &VideoEditorModel::changed, this, [this] { follow(); });
    follow();
}

void FrameSection::follow() {
    const StudioStyle& style = m_model.style();
    for (ShapeTile* tile : m_tiles) tile->setHighlighted(tile->shape() == style.shape);
    // The "Original" glyph follows the movie's size.
    if (m_model.videoSize() != m_seenVideoSize) {
        m_seenVideoSize = m_model.videoSize();
        m_tiles.front()->update();
    }
    const bool framed = style.shape != VideoShape::original;
    const bool path = hasPointerPath(m_model);
    m_framing->setVisible(framed);
    m_framing->setEnabled(path);
    m_framing->setCurrent(style.framing == VideoFraming::fit ? 0 : 1);
    QString note;
    if (!path) note = QStringLiteral("This recording has no pointer path, so it is fitted into the frame.");
    else if (style.framing == VideoFraming::follow)
        note = QStringLiteral("The recording fills the frame and pans to keep the pointer in view.");
    if (note != m_note->text()) m_note->setText(note);
    m_note->setVisible(framed && !note.isEmpty());
}
