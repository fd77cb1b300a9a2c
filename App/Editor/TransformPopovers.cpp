#include "Editor/TransformPopovers.h"

#include "Editor/EditorModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace PopoverFields {

QWidget* amountRow(const QString& label, NumberField* field, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(label, row);
    title->setFont(PopoverStyle::font(11));
    title->setFixedWidth(52);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setParent(row);
    field->setFixedWidth(62);
    auto* unit = new QLabel(QStringLiteral("px"), row);
    unit->setFont(PopoverStyle::font(10));
    QPalette p = unit->palette();
    p.setColor(QPalette::WindowText, PopoverStyle::secondary(parent));
    unit->setPalette(p);
    layout->addWidget(title);
    layout->addWidget(field);
    layout->addWidget(unit);
    layout->addStretch(1);
    return row;
}

SegmentedControl* fillPicker(QWidget* parent) {
    QStringList labels;
    for (CanvasFill f : allCases<CanvasFill>()) labels << CanvasFills::label(f);
    auto* picker = new SegmentedControl(labels, PopoverStyle::font(11), parent);
    picker->setCurrent(0);
    return picker;
}

QWidget* fillRow(SegmentedControl* picker, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Fill"), row));
    picker->setParent(row);
    layout->addWidget(picker, 1);
    return row;
}

} // namespace PopoverFields

// --- resize ---------------------------------------------------------------------------

ResizePopover::ResizePopover(std::shared_ptr<EditorModel> model, QWidget* parent)
    : ToolbarPopover(240, parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("resizePopover"));
    addTitle(QStringLiteral("Resize"));
    m_current = addCaption(QString());

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    m_field = new NumberField(NumberField::Kind::integer, 0, this);
    m_field->setPlaceholderText(QStringLiteral("Width"));
    m_field->setFixedWidth(80);
    m_preview = new QLabel(this);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    m_preview->setFont(digits);
    QPalette p = m_preview->palette();
    p.setColor(QPalette::WindowText, PopoverStyle::secondary(this));
    m_preview->setPalette(p);
    sizeRow->addWidget(m_field);
    sizeRow->addWidget(m_preview, 1);
    rows()->addLayout(sizeRow);

    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(6);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    for (int percent : kPresets) {
        auto* b = new QPushButton(QString::number(percent) + QLatin1Char('%'), this);
        b->setFont(small);
        b->setAutoDefault(false);
        b->setMinimumWidth(0);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, [this, percent] { setWidth(presetWidth(percent)); });
        m_presets << b;
        presetRow->addWidget(b);
    }
    presetRow->addStretch(1);
    rows()->addLayout(presetRow);

    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    PopoverStyle::makeProminent(m_apply);
    rows()->addWidget(m_apply, 0, Qt::AlignLeft);

    connect(m_field, &NumberField::valueChanged, this, [this](double v) {
        m_width = v;
        refresh();
    });
    connect(m_apply, &QPushButton::clicked, this, &ResizePopover::apply);
    refresh();
}

void ResizePopover::aboutToPresent() {
    const QImage& image = m_model->baseImage();
    m_current->setText(QStringLiteral("Current: %1 × %2 px").arg(image.width()).arg(image.height()));
    setWidth(image.width());
}

void ResizePopover::setWidth(double width) {
    m_width = width;
    m_field->setValue(width);
    refresh();
}

double ResizePopover::previewHeight() const {
    const QImage& image = m_model->baseImage();
    if (image.width() <= 0) return 0;
    // Exact for every width an integer field can hold: the product of a
    // height (under 2^31) and a width is at most 2^94, which a long double
    // holds to far more than the digits shown.
    return double(std::trunc(static_cast<long double>(image.height()) * m_width / image.width()));
}

double ResizePopover::presetWidth(int percent) const {
    return std::trunc(double(m_model->baseImage().width()) * percent / 100.0);
}

QPushButton* ResizePopover::presetButton(int percent) const {
    for (size_t i = 0; i < std::size(kPresets); ++i)
        if (kPresets[i] == percent) return m_presets.value(qsizetype(i));
    return nullptr;
}

void ResizePopover::refresh() {
    m_preview->setText(QStringLiteral("× ") + m_field->format(previewHeight()) + QStringLiteral(" px"));
    m_apply->setEnabled(m_width >= kMinimumWidth);
}

void ResizePopover::apply() {
    if (m_width < kMinimumWidth) return;
    m_model->resizeImage(m_width);
    dismiss();
}

// --- expand canvas ------------------------------------------------------------------------

ExpandCanvasPopover::ExpandCanvasPopover(std::shared_ptr<EditorModel> model, QWidget* parent)
    : ToolbarPopover(268, parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("expandCanvasPopover"));
    addTitle(QStringLiteral("Expand canvas"));
    addCaption(QStringLiteral("Adds empty space around the image, handy for notes beside a screenshot."));

    m_sides = new SegmentedControl({QStringLiteral("All sides"), QStringLiteral("Per side")}, PopoverStyle::font(11), this);
    m_sides->setCurrent(0);
    rows()->addWidget(m_sides);

    m_all = new NumberField(NumberField::Kind::real, 80, this);
    m_uniformRow = PopoverFields::amountRow(QStringLiteral("Amount"), m_all, this);
    rows()->addWidget(m_uniformRow);

    m_perSideRows = new QWidget(this);
    auto* grid = new QVBoxLayout(m_perSideRows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const char* names[] = {"Top", "Left", "Bottom", "Right"};
    for (int i = 0; i < 4; ++i) m_side[i] = new NumberField(NumberField::Kind::real, 80, this);
    // Top beside Bottom, then Left beside Right.
    for (auto [a, b] : {std::pair{0, 2}, std::pair{1, 3}}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(PopoverFields::amountRow(QLatin1String(names[a]), m_side[a], m_perSideRows));
        line->addWidget(PopoverFields::amountRow(QLatin1String(names[b]), m_side[b], m_perSideRows));
        grid->addLayout(line);
    }
    m_perSideRows->hide();
    rows()->addWidget(m_perSideRows);

    m_fill = PopoverFields::fillPicker(this);
    rows()->addWidget(PopoverFields::fillRow(m_fill, this));

    m_expand = new QPushButton(QStringLiteral("Expand"), this);
    PopoverStyle::makeProminent(m_expand);
    rows()->addWidget(m_expand, 0, Qt::AlignLeft);

    connect(m_sides, &SegmentedControl::activated, this, [this](int index) {
        m_uniformRow->setVisible(index == 0);
        m_perSideRows->setVisible(index != 0);
        if (isVisible()) fitHeight();
    });
    connect(m_expand, &QPushButton::clicked, this, &ExpandCanvasPopover::expand);
}

bool ExpandCanvasPopover::uniform() const { return m_sides->current() == 0; }

std::array<double, 4> ExpandCanvasPopover::margins() const {
    if (uniform()) return {m_all->value(), m_all->value(), m_all->value(), m_all->value()};
    return {m_side[0]->value(), m_side[1]->value(), m_side[2]->value(), m_side[3]->value()};
}

CanvasFill ExpandCanvasPopover::fill() const { return allCases<CanvasFill>().at(size_t(std::max(0, m_fill->current()))); }

void ExpandCanvasPopover::expand() {
    const auto [top, left, bottom, right] = margins();
    m_model->expandCanvas(top, left, bottom, right, CanvasFills::color(fill()));
    dismiss();
}
