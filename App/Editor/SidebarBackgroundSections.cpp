#include "Editor/SidebarBackgroundSections.h"

#include "Editor/EditorSidebar.h"
#include "Editor/SidebarWidgets.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Settings/PresetStore.h"
#include "Platform/Task.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {


QVBoxLayout* sectionColumn(QWidget* w, int spacing) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QFrame* horizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A gradient from the top-leading to the bottom-trailing corner.
QLinearGradient diagonal(const QRectF& r, const QList<QColor>& colours) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    for (int i = 0; i < colours.size(); ++i)
        g.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1), colours[i]);
    if (colours.size() == 1) g.setColorAt(1, colours[0]);
    return g;
}

// The quaternary label colour: the text colour, faint.
QColor quaternary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.1f);
    return c;
}

// One frame of the busy spinner on the cut-out button.
QIcon spinnerIcon(int angle, const QColor& colour, qreal dpr) {
    QPixmap pixmap(QSize(14, 14) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(1.5, 1.5, 11, 11), -angle * 16, 270 * 16);
    p.end();
    return QIcon(pixmap);
}

// One line of text, centred; a name wider than the label ends in "…"
// rather than being cut at both sides, and is whole in the tooltip.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, shown);
        const QString tip = shown == text() ? QString() : text();
        if (toolTip() != tip) setToolTip(tip);
    }
};

// A grid cell that takes every click in it, gaps included: the swatch over
// its label.
class SwatchCell : public QAbstractButton {
public:
    SwatchCell(BackgroundStyle style, QWidget* parent) : QAbstractButton(parent) {
        auto* c = sectionColumn(this, 3);
        swatch = new SwatchView(style, false, this);
        auto* label = new ElidedLabel(BackgroundStyles::label(style), this);
        label->setFont(SidebarLook::font(9));
        label->setAlignment(Qt::AlignHCenter);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, SidebarLook::secondary(p));
        label->setPalette(p);
        // One line: a long name is cut short rather than wrapped.
        label->setMinimumWidth(1);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        c->addWidget(swatch);
        c->addWidget(label);
        swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
        setToolTip(BackgroundStyles::label(style));
    }
    SwatchView* swatch = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// --- SwatchView -----------------------------------------------------------------

SwatchView::SwatchView(BackgroundStyle style, bool selected, QWidget* parent)
    : QWidget(parent), m_style(style), m_selected(selected) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SwatchView::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SwatchView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
    QPainterPath shape;
    shape.addRoundedRect(r, 7, 7);
    const QList<QColor> colours = BackgroundStyles::swatchColors(m_style);
    if (colours.isEmpty()) p.fillPath(shape, quaternary(palette()));
    else p.fillPath(shape, diagonal(r, colours));

    if (m_style == BackgroundStyle::none) {
        // A slashed circle in the secondary colour.
        const QColor ink = SidebarLook::secondary(palette());
        p.setPen(QPen(ink, 1.5));
        const QRectF c(r.center() - QPointF(7, 7), QSizeF(14, 14));
        p.drawEllipse(c);
        p.drawLine(QLineF(c.left() + 2.5, c.bottom() - 2.5, c.right() - 2.5, c.top() + 2.5));
    }
    if (BackgroundStyles::isGlass(m_style)) {
        p.fillPath(shape, QColor(255, 255, 255, 51));
        QColor white(255, 255, 255);
        white.setAlphaF(0.95f);
        const int glyph = 11;
        const QImage stars = SystemSymbols::tinted(QStringLiteral("sparkles"), glyph, white, devicePixelRatioF());
        if (!stars.isNull()) p.drawImage(QRectF(r.right() - 3 - glyph, r.top() + 3, glyph, glyph), stars);
    }

    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(0.15f);
    p.strokePath(shape, QPen(m_selected ? SidebarLook::accent() : ring, m_selected ? 2.5 : 1.0));
}

// --- BackgroundSwatchGrid -----------------------------------------------------

BackgroundSwatchGrid::BackgroundSwatchGrid(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    // Adaptive columns of at least 62 points, 8 apart.
    const int columns = std::max(1, (EditorSidebar::kContentWidth + 8) / (62 + 8));
    const auto& styles = BackgroundStyles::pickerCases();
    for (size_t i = 0; i < styles.size(); ++i) {
        auto* cell = new SwatchCell(styles[i], this);
        cell->setObjectName(QStringLiteral("swatch.") + toRaw(styles[i]));
        grid->addWidget(cell, int(i) / columns, int(i) % columns);
        m_cells << cell;
        m_swatches << cell->swatch;
        const BackgroundStyle style = styles[i];
        connect(cell, &QAbstractButton::clicked, this, [this, style] { emit chosen(style); });
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
}

void BackgroundSwatchGrid::setColumns(int columns) {
    auto* grid = static_cast<QGridLayout*>(layout());
    columns = std::max(1, columns);
    for (QAbstractButton* cell : m_cells) grid->removeWidget(cell);
    for (int c = 0; c < grid->columnCount(); ++c) grid->setColumnStretch(c, 0);
    for (int i = 0; i < m_cells.size(); ++i) grid->addWidget(m_cells[i], i / columns, i % columns);
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
}

void BackgroundSwatchGrid::setSelection(BackgroundStyle style) {
    for (SwatchView* s : m_swatches) s->setSelected(s->style() == style);
}

QAbstractButton* BackgroundSwatchGrid::cell(BackgroundStyle style) const {
    for (int i = 0; i < m_swatches.size(); ++i)
        if (m_swatches[i]->style() == style) return m_cells[i];
    return nullptr;
}

SwatchView* BackgroundSwatchGrid::swatch(BackgroundStyle style) const {
    for (SwatchView* s : m_swatches)
        if (s->style() == style) return s;
    return nullptr;
}

// --- PresetChip ---------------------------------------------------------------

PresetChip::PresetChip(const BeautifyPreset& preset, QWidget* parent) : QAbstractButton(parent), m_preset(preset) {
    setText(preset.name);
    setToolTip(QStringLiteral("Apply ") + preset.name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QList<QColor> PresetChip::colors(const BeautifyPreset& preset) {
    return BackgroundStyles::swatchColors(fromRaw<BackgroundStyle>(preset.style).value_or(BackgroundStyle::glassTarnwick));
}

QSize PresetChip::sizeHint() const {
    const QFontMetrics fm(SidebarLook::font(10.5));
    return {7 + 14 + 5 + fm.horizontalAdvance(text()) + 7, std::max(14, fm.height()) + 8};
}

void PresetChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor face = palette().color(QPalette::WindowText);
    face.setAlphaF(isDown() ? 0.12f : 0.06f);
    QPainterPath pill;
    pill.addRoundedRect(r, 6, 6);
    p.fillPath(pill, face);

    const QRectF square(7, (r.height() - 14) / 2, 14, 14);
    const QList<QColor> colours = colors(m_preset);
    if (!colours.isEmpty()) {
        QPainterPath sq;
        sq.addRoundedRect(square, 3, 3);
        p.fillPath(sq, diagonal(square, colours));
    }
    const QFont font = SidebarLook::font(10.5);
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    const QRectF textRect(square.right() + 5, 0, r.width() - square.right() - 5 - 7, r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

// --- SidebarBackgroundSections ------------------------------------------------

void SidebarBackgroundSections::chooseSwatch(EditorModel& model, BackgroundStyle style) {
    model.setBackground(style);
    if (style != BackgroundStyle::none && model.padding() == 0) {
        model.setPadding(64);
        if (model.cornerRadius() == 0) model.setCornerRadius(14);
    }
}

void SidebarBackgroundSections::chooseWindowBackground(EditorModel& model, BackgroundStyle style) {
    model.setBackground(style);
    if (style != BackgroundStyle::none && model.padding() == 0) model.setPadding(64);
}

SidebarBackgroundSections::SidebarBackgroundSections(std::shared_ptr<EditorModel> model, PresetStore& presets,
                                                     QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_store(presets) {
    QVBoxLayout* stack = sectionColumn(this, EditorSidebar::kSectionSpacing);
    stack->addWidget(horizontalDivider(this));
    stack->addWidget(buildWindowBlock());
    stack->addWidget(buildBackground());
    stack->addWidget(buildSliders());
    stack->addWidget(horizontalDivider(this));
    stack->addWidget(buildPresets());

    connect(m_model.get(), &EditorModel::changed, this, &SidebarBackgroundSections::refresh);
    connect(&m_store, &PresetStore::presetsChanged, this, &SidebarBackgroundSections::rebuildPresetChips);
    refreshWindowBlock();
    refreshCutOut();
    m_swatches->setSelection(m_model->background());
    m_padding->setValue(m_model->padding());
    m_corners->setValue(m_model->cornerRadius());
}

QWidget* SidebarBackgroundSections::buildWindowBlock() {
    m_windowBlock = new QWidget(this);
    m_windowBlock->setObjectName(QStringLiteral("section.Window"));
    QVBoxLayout* c = sectionColumn(m_windowBlock, 8);
    m_windowTitle = SidebarLook::sectionTitle(QStringLiteral("Window"), m_windowBlock);
    c->addWidget(m_windowTitle);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_desktop = new ChipButton(QStringLiteral("Desktop"), QStringLiteral("menubar.dock.rectangle"), m_windowBlock);
    m_transparent = new ChipButton(QStringLiteral("Transparent"), QStringLiteral("square.dashed"), m_windowBlock);
    m_image = new ChipButton(QStringLiteral("Image…"), QStringLiteral("photo"), m_windowBlock);
    m_image->setToolTip(QStringLiteral("Use any picture as the background"));
    for (ChipButton* chip : {m_desktop, m_transparent, m_image}) chips->addWidget(chip, 1);
    c->addLayout(chips);
    EditorModel* m = m_model.get();
    connect(m_desktop, &ChipButton::clicked, this, [m] { chooseWindowBackground(*m, BackgroundStyle::desktop); });
    connect(m_transparent, &ChipButton::clicked, this, [m] { chooseWindowBackground(*m, BackgroundStyle::none); });
    connect(m_image, &ChipButton::clicked, this, [m] { detach(m->chooseCustomBackground()); });

    m_shadow = SidebarLook::toggle(QStringLiteral("Window shadow"), m_windowBlock);
    c->addWidget(m_shadow);
    connect(m_shadow, &QCheckBox::clicked, this, [m](bool on) { m->setWindowShadow(on); });
    m_hint = SidebarLook::caption(QString(), m_windowBlock);
    c->addWidget(m_hint);
    return m_windowBlock;
}

QWidget* SidebarBackgroundSections::buildBackground() {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("section.Background"));
    QVBoxLayout* c = sectionColumn(section, 8);
    c->addWidget(SidebarLook::sectionTitle(QStringLiteral("Background"), section));
    m_cutOut = new QPushButton(section);
    m_cutOut->setObjectName(QStringLiteral("cutOut"));
    m_cutOut->setFont(SidebarLook::font(11));
    m_cutOut->setAutoDefault(false);
    m_cutOut->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_cutOut->setToolTip(platformText(
        QStringLiteral("Cut out the person, product or object on this Mac, then pick a new background")));
    c->addWidget(m_cutOut);
    EditorModel* m = m_model.get();
    connect(m_cutOut, &QPushButton::clicked, this, [m] { m->removeBackground(); });
    // The spinner turns while a cut-out runs.
    m_cutOutSpin = new QTimer(m_cutOut);
    m_cutOutSpin->setInterval(80);
    connect(m_cutOutSpin, &QTimer::timeout, this, [this, angle = 0]() mutable {
        angle = (angle + 30) % 360;
        m_cutOut->setIcon(spinnerIcon(angle, SidebarLook::secondary(palette()), devicePixelRatioF()));
    });

    m_swatches = new BackgroundSwatchGrid(section);
    c->addWidget(m_swatches);
    connect(m_swatches, &BackgroundSwatchGrid::chosen, this, [m](BackgroundStyle s) { chooseSwatch(*m, s); });
    return section;
}

QWidget* SidebarBackgroundSections::buildSliders() {
    auto* box = new QWidget(this);
    QVBoxLayout* c = sectionColumn(box, 10);
    // Fine steps: a tenth of a pixel.
    m_padding = new LabeledSlider(QStringLiteral("Padding"), 0, 240, 2400, SliderFormat::number, box);
    m_corners = new LabeledSlider(QStringLiteral("Corners"), 0, 80, 800, SliderFormat::number, box);
    m_padding->setObjectName(QStringLiteral("padding"));
    m_corners->setObjectName(QStringLiteral("corners"));
    c->addWidget(m_padding);
    c->addWidget(m_corners);
    EditorModel* m = m_model.get();
    connect(m_padding, &LabeledSlider::edited, this, [m](double v) { m->setPadding(v); });
    connect(m_corners, &LabeledSlider::edited, this, [m](double v) { m->setCornerRadius(v); });
    return box;
}

QWidget* SidebarBackgroundSections::buildPresets() {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("section.Presets"));
    QVBoxLayout* c = sectionColumn(section, 8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(SidebarLook::sectionTitle(QStringLiteral("Presets"), section));
    header->addStretch(1);
    m_addPreset = new QToolButton(section);
    m_addPreset->setObjectName(QStringLiteral("addPreset"));
    m_addPreset->setIcon(SystemSymbols::icon(QStringLiteral("plus.circle")));
    m_addPreset->setAutoRaise(true);
    m_addPreset->setToolTip(QStringLiteral("Save current background, padding & corners as a preset"));
    header->addWidget(m_addPreset);
    c->addLayout(header);

    // The popover: a small popup under the button.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("savePresetPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* pc = new QVBoxLayout(m_popover);
    pc->setContentsMargins(14, 14, 14, 14);
    pc->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("New preset"), m_popover);
    heading->setFont(SidebarLook::font(13, QFont::DemiBold));
    m_presetName = new QLineEdit(m_popover);
    m_presetName->setPlaceholderText(QStringLiteral("Name"));
    m_presetName->setFixedWidth(160);
    m_confirm = new QPushButton(QStringLiteral("Save"), m_popover);
    m_confirm->setAutoDefault(false);
    pc->addWidget(heading, 0, Qt::AlignHCenter);
    pc->addWidget(m_presetName, 0, Qt::AlignHCenter);
    pc->addWidget(m_confirm, 0, Qt::AlignHCenter);
    connect(m_addPreset, &QToolButton::clicked, this, [this] {
        m_presetName->clear();
        m_popover->adjustSize();
        const QPoint below = m_addPreset->mapToGlobal(QPoint(m_addPreset->width() / 2, m_addPreset->height()));
        m_popover->move(below.x() - m_popover->width() / 2, below.y() + 4);
        m_popover->show();
        m_presetName->setFocus();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        const EditorModel& m = *m_model;
        // The name exactly as typed; the store names an empty one.
        m_store.add(m_presetName->text(), toRaw(m.background()), m.padding(), m.cornerRadius());
        m_popover->hide();
    });

    m_presetGrid = new QWidget(section);
    auto* grid = new QGridLayout(m_presetGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    c->addWidget(m_presetGrid);
    rebuildPresetChips();
    return section;
}

QList<PresetChip*> SidebarBackgroundSections::presetChips() const {
    return m_presetGrid->findChildren<PresetChip*>(QString(), Qt::FindDirectChildrenOnly);
}

void SidebarBackgroundSections::rebuildPresetChips() {
    auto* grid = static_cast<QGridLayout*>(m_presetGrid->layout());
    for (PresetChip* chip : presetChips()) delete chip;
    // Adaptive columns of at least 104 points, 6 apart.
    const int columns = std::max(1, (EditorSidebar::kContentWidth + 6) / (104 + 6));
    int i = 0;
    for (const BeautifyPreset& preset : m_store.presets()) {
        auto* chip = new PresetChip(preset, m_presetGrid);
        grid->addWidget(chip, i / columns, i % columns);
        EditorModel* m = m_model.get();
        connect(chip, &PresetChip::clicked, this, [m, preset] { m->applyPreset(preset); });
        ++i;
    }
    for (int col = 0; col < columns; ++col) grid->setColumnStretch(col, 1);
}

void SidebarBackgroundSections::refresh(EditorModel::Property property) {
    using P = EditorModel::Property;
    switch (property) {
    case P::padding: m_padding->setValue(m_model->padding()); break;
    case P::cornerRadius: m_corners->setValue(m_model->cornerRadius()); break;
    case P::background:
        m_swatches->setSelection(m_model->background());
        refreshWindowBlock();
        break;
    case P::isWindowCapture: case P::backdropImage: case P::windowShadow: refreshWindowBlock(); break;
    case P::removingBackground: refreshCutOut(); break;
    default: break;
    }
}

void SidebarBackgroundSections::refreshWindowBlock() {
    const EditorModel& m = *m_model;
    m_windowBlock->setVisible(m.isWindowCapture());
    const bool backdrop = m.backdropImage().has_value();
    m_windowTitle->setText((backdrop ? QStringLiteral("Window") : QStringLiteral("Cut-out")).toUpper());
    m_shadow->setText(backdrop ? QStringLiteral("Window shadow") : QStringLiteral("Shadow"));
    m_hint->setText(backdrop ? QStringLiteral("The desktop behind the window was captured too. Swap it any time.")
                             : QStringLiteral("Transparent around the subject. Pick a background below, or keep it clear."));
    m_desktop->setEnabled(backdrop);
    m_desktop->setSelected(m.background() == BackgroundStyle::desktop);
    m_transparent->setSelected(m.background() == BackgroundStyle::none);
    m_image->setSelected(m.background() == BackgroundStyle::customImage);
    const QSignalBlocker block(m_shadow);
    m_shadow->setChecked(m.windowShadow());
}

void SidebarBackgroundSections::refreshCutOut() {
    const bool running = m_model->removingBackground();
    m_cutOut->setEnabled(!running);
    if (running) {
        m_cutOut->setText(QStringLiteral("Removing…"));
        m_cutOut->setIcon(spinnerIcon(0, SidebarLook::secondary(palette()), devicePixelRatioF()));
        m_cutOutSpin->start();
    } else {
        m_cutOutSpin->stop();
        m_cutOut->setText(QStringLiteral("Remove Background"));
        m_cutOut->setIcon(SystemSymbols::icon(QStringLiteral("person.and.background.dotted")));
    }
}
