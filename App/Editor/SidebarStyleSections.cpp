#include "Editor/SidebarStyleSections.h"

#include "Editor/CropAspect.h"
#include "Editor/FontChoices.h"
#include "Editor/SidebarWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QStringList kSizeLabels{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};
const std::array<TextStyle, 3> kTextStyles{TextStyle::plain, TextStyle::filled, TextStyle::outlined};
const std::array<BlurStyle, 2> kBlurStyles{BlurStyle::pixelate, BlurStyle::gaussian};
const std::array<CropAspect, 6> kCropAspects{CropAspect::free,     CropAspect::square, CropAspect::wide,
                                             CropAspect::standard, CropAspect::photo,  CropAspect::portrait};

template <typename T, size_t N>
int indexOf(const std::array<T, N>& values, T value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return int(i);
    return -1;
}

// Columns of an adaptive grid: as many cells of at least `minimum` as fit.
int adaptiveColumns(int width, int minimum, int spacing) {
    return std::max(1, (width + spacing) / (minimum + spacing));
}


} // namespace

const QStringList& SidebarStyleSections::emojiPalette() {
    static const QStringList palette{
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F914"),
        QStringLiteral("\U0001F605"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F64C"),
        QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"), QStringLiteral("\U0001F440"),
        QStringLiteral("\U0001F64F"), QStringLiteral("\U0001F525"), QStringLiteral("\u2705"),
        QStringLiteral("\u274C"),     QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u2B50\uFE0F"),
        QStringLiteral("\U0001F4A1"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F3AF"),
        QStringLiteral("\U0001F680"), QStringLiteral("\U0001F389"), QStringLiteral("\U0001F4CC"),
        QStringLiteral("\U0001F512"), QStringLiteral("\U0001F50D"), QStringLiteral("\u23F1\uFE0F"),
        QStringLiteral("\U0001F4B0"), QStringLiteral("\U0001F4C8"), QStringLiteral("\U0001F4C9"),
        QStringLiteral("\U0001F41B"), QStringLiteral("\u26A1\uFE0F"), QStringLiteral("\u2728"),
    };
    return palette;
}

QWidget* SidebarStyleSections::addSection(const QString& title) {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("section.") + title);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SidebarLook::sectionTitle(title, section));
    layout()->addWidget(section);
    m_sections << section;
    return section;
}

SidebarStyleSections::SidebarStyleSections(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(EditorSidebar::kSectionSpacing);
    EditorModel* m = m_model.get();

    // Size.
    QWidget* size = addSection(QStringLiteral("Size"));
    m_size = new SegmentedControl(kSizeLabels, SidebarLook::font(11), size);
    size->layout()->addWidget(m_size);
    connect(m_size, &SegmentedControl::activated, this, [m](int index) {
        const double w = EditorSidebar::kSizeWidths[size_t(index)];
        m->setLineWidth(w);
        m->setFontSize(7 * w);
        m->updateSelected([w](Annotation& a) {
            a.lineWidth = w;
            a.fontSize = 7 * w;
        });
    });

    // Object.
    QWidget* object = addSection(QStringLiteral("Object"));
    m_opacity = new LabeledSlider(QStringLiteral("Opacity"), 0.1, 1.0, 900, SliderFormat::percent, object);
    m_shadow = SidebarLook::toggle(QStringLiteral("Drop shadow"), object);
    object->layout()->addWidget(m_opacity);
    object->layout()->addWidget(m_shadow);
    connect(m_opacity, &LabeledSlider::edited, this, [m](double v) {
        m->setOpacity(v);
        m->updateSelected([v](Annotation& a) { a.opacity = v; });
    });
    // One drag of the handle is one undo step.
    connect(m_opacity, &LabeledSlider::gestureStarted, this, [m] { m->beginStyleGesture(); });
    connect(m_opacity, &LabeledSlider::gestureEnded, this, [m] { m->endStyleGesture(); });
    connect(m_shadow, &QCheckBox::clicked, this, [m](bool on) {
        m->setObjectShadow(on);
        m->updateSelected([on](Annotation& a) { a.shadow = on; });
    });

    // Text.
    QWidget* text = addSection(QStringLiteral("Text"));
    m_font = new QComboBox(text);
    m_font->setFont(SidebarLook::font(11));
    for (const FontChoices::Choice& c : FontChoices::available()) m_font->addItem(c.label);
    m_textStyle = new SegmentedControl({QStringLiteral("Plain"), QStringLiteral("Filled"), QStringLiteral("Outline")},
                                       SidebarLook::font(11), text);
    text->layout()->addWidget(m_font);
    text->layout()->addWidget(m_textStyle);
    connect(m_font, &QComboBox::activated, this, [m](int index) {
        const auto& choices = FontChoices::available();
        if (index < 0 || size_t(index) >= choices.size()) return;
        const std::optional<QString> f = choices[size_t(index)].postScriptName;
        m->setFontName(f);
        m->updateSelected([f](Annotation& a) {
            if (a.tool == EditorTool::text) a.fontName = f;
        });
    });
    connect(m_textStyle, &SegmentedControl::activated, this, [m](int index) {
        const TextStyle s = kTextStyles[size_t(index)];
        m->setTextStyle(s);
        m->updateSelected([s](Annotation& a) {
            if (a.tool == EditorTool::text) a.textStyle = s;
        });
    });

    // Emoji.
    QWidget* emoji = addSection(QStringLiteral("Emoji"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    const int columns = adaptiveColumns(EditorSidebar::kContentWidth, 30, 4);
    const QFont emojiFont = FontChoices::emojiFont(17);
    for (int i = 0; i < emojiPalette().size(); ++i) {
        const QString e = emojiPalette()[i];
        auto* b = new QToolButton(emoji);
        b->setText(e);
        b->setFont(emojiFont);
        b->setFixedSize(28, 26);
        b->setAutoRaise(true);
        b->setToolTip(QString());
        grid->addWidget(b, i / columns, i % columns, Qt::AlignCenter);
        m_emojiButtons << b;
        connect(b, &QToolButton::clicked, this, [m, e] {
            m->setEmoji(e);
            m->setTool(EditorTool::emoji);
            m->updateSelected([e](Annotation& a) {
                if (a.tool == EditorTool::emoji) a.text = e;
            });
        });
    }
    static_cast<QVBoxLayout*>(emoji->layout())->addLayout(grid);
    emoji->layout()->addWidget(SidebarLook::caption(QStringLiteral("Pick one, then click the image to place it."), emoji));

    // Highlighter.
    QWidget* highlighter = addSection(QStringLiteral("Highlighter"));
    m_snap = SidebarLook::toggle(QStringLiteral("Snap to words"), highlighter);
    highlighter->layout()->addWidget(m_snap);
    highlighter->layout()->addWidget(SidebarLook::caption(QStringLiteral("Drag over text, or just click a word."), highlighter));
    connect(m_snap, &QCheckBox::clicked, this, [m](bool on) {
        m->setSmartHighlight(on);
        if (on) m->prepareSmartHighlight();
    });

    // Crop ratio.
    QWidget* crop = addSection(QStringLiteral("Crop ratio"));
    QStringList ratios;
    for (CropAspect a : kCropAspects) ratios << CropAspects::label(a);
    m_cropAspect = new SegmentedControl(ratios, SidebarLook::font(11), crop);
    crop->layout()->addWidget(m_cropAspect);
    crop->layout()->addWidget(SidebarLook::caption(QStringLiteral("Edges snap to the image border."), crop));
    connect(m_cropAspect, &SegmentedControl::activated, this,
            [m](int index) { m->setCropAspect(kCropAspects[size_t(index)]); });

    // Numbering.
    QWidget* numbering = addSection(QStringLiteral("Numbering"));
    m_nextCounter = new NumberRow(QStringLiteral("Next counter"), numbering);
    m_nextStep = new NumberRow(QStringLiteral("Next step"), numbering);
    numbering->layout()->addWidget(m_nextCounter);
    numbering->layout()->addWidget(m_nextStep);
    connect(m_nextCounter, &NumberRow::edited, this, [m](qint64 n) { m->setNextCounter(std::max<qint64>(1, n)); });
    connect(m_nextStep, &NumberRow::edited, this, [m](qint64 n) { m->setNextStep(std::max<qint64>(1, n)); });

    // Blur style.
    QWidget* blur = addSection(QStringLiteral("Blur style"));
    m_blurStyle = new SegmentedControl({QStringLiteral("Pixelate"), QStringLiteral("Blur")}, SidebarLook::font(11), blur);
    blur->layout()->addWidget(m_blurStyle);
    blur->layout()->addWidget(SidebarLook::caption(QStringLiteral("Drag over the part of the image you want to hide."), blur));
    connect(m_blurStyle, &SegmentedControl::activated, this,
            [m](int index) { m->setBlurStyle(kBlurStyles[size_t(index)]); });

    connect(m, &EditorModel::changed, this, &SidebarStyleSections::refresh);
    refreshAll();
}

QWidget* SidebarStyleSections::section(const QString& title) const {
    for (QWidget* s : m_sections)
        if (s->objectName() == QStringLiteral("section.") + title) return s;
    return nullptr;
}

void SidebarStyleSections::setVisibility(const EditorSidebar::Visibility& v) {
    section(QStringLiteral("Text"))->setVisible(v.text);
    section(QStringLiteral("Emoji"))->setVisible(v.emoji);
    section(QStringLiteral("Highlighter"))->setVisible(v.highlighter);
    section(QStringLiteral("Crop ratio"))->setVisible(v.cropRatio);
    section(QStringLiteral("Blur style"))->setVisible(v.blurStyle);
}

void SidebarStyleSections::refresh(EditorModel::Property property) {
    using P = EditorModel::Property;
    switch (property) {
    case P::selectedID: case P::annotations: case P::lineWidth: case P::fontSize: case P::opacity:
    case P::objectShadow: case P::fontName: case P::textStyle: case P::emoji: case P::smartHighlight:
    case P::cropAspect: case P::nextCounter: case P::nextStep: case P::blurStyle:
        refreshAll();
        break;
    default:
        break;
    }
}

void SidebarStyleSections::refreshAll() {
    const EditorModel& m = *m_model;
    const std::optional<Annotation> selected = m.selectedAnnotation();

    m_size->setCurrent(EditorSidebar::sizeOption(selected ? selected->lineWidth : m.lineWidth()));
    m_opacity->setValue(selected ? selected->opacity : m.opacity());
    {
        const QSignalBlocker block(m_shadow);
        m_shadow->setChecked(selected ? selected->shadow : m.objectShadow());
    }

    // The selected annotation's own font when it names one, else the default.
    const std::optional<QString> font = selected && selected->fontName ? selected->fontName : m.fontName();
    int fontIndex = -1;
    const auto& choices = FontChoices::available();
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].postScriptName == font) fontIndex = int(i);
    if (m_font->currentIndex() != fontIndex) {
        const QSignalBlocker block(m_font);
        m_font->setCurrentIndex(fontIndex);
    }
    m_textStyle->setCurrent(indexOf(kTextStyles, selected ? selected->textStyle : m.textStyle()));

    for (QToolButton* b : m_emojiButtons) {
        const bool current = b->text() == m.emoji();
        if (b->property("current").toBool() == current && b->property("styled").toBool()) continue;
        b->setProperty("current", current);
        b->setProperty("styled", true);
        QColor fill = SidebarLook::accent();
        fill.setAlphaF(0.28f);
        b->setStyleSheet(current ? QStringLiteral("QToolButton { border: none; border-radius: 5px; background: rgba(%1,%2,%3,%4); }")
                                       .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alpha())
                                 : QStringLiteral("QToolButton { border: none; border-radius: 5px; background: transparent; }"));
    }

    {
        const QSignalBlocker block(m_snap);
        m_snap->setChecked(m.smartHighlight());
    }
    m_cropAspect->setCurrent(indexOf(kCropAspects, m.cropAspect()));
    m_nextCounter->setValue(m.nextCounter());
    m_nextStep->setValue(m.nextStep());
    m_blurStyle->setCurrent(indexOf(kBlurStyles, m.blurStyle()));
}
