#include "Editor/SidebarColorSection.h"

#include "Editor/AnnotationRenderer.h"
#include "Editor/ColorPalette.h"
#include "Editor/EditorSidebar.h"
#include "Editor/SidebarWidgets.h"
#include "Platform/SystemColors.h"
#include "Platform/SystemSymbols.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLabel>

namespace {

constexpr int kChip = 25;
// Adaptive columns of at least 27 points, 7 apart.
constexpr int kColumns = (EditorSidebar::kContentWidth + 7) / (27 + 7);

QGridLayout* chipGrid() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(7);
    return grid;
}

void place(QGridLayout* grid, int index, QWidget* w) {
    grid->addWidget(w, index / kColumns, index % kColumns, Qt::AlignCenter);
}

} // namespace

// --- ColorChip ----------------------------------------------------------------

ColorChip::ColorChip(Kind kind, QColor color, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_color(std::move(color)) {
    setFixedSize(kChip, kChip);
    setCursor(Qt::PointingHandCursor);
}

void ColorChip::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void ColorChip::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void ColorChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width(), height());
    if (m_kind == Kind::well) {
        // A framed square of the colour, over a checkerboard where it is
        // see-through.
        const QRectF face = r.adjusted(2, 2, -2, -2);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(face, 5, 5);
        p.setClipPath(clip);
        p.fillRect(face, Qt::white);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                if ((x + y) % 2) p.fillRect(QRectF(face.x() + x * face.width() / 3, face.y() + y * face.height() / 3,
                                                   face.width() / 3, face.height() / 3), QColor(204, 204, 204));
        p.fillRect(face, m_color);
        p.restore();
        QColor frame = palette().color(QPalette::WindowText);
        frame.setAlphaF(0.35f);
        p.setPen(QPen(frame, 1));
        p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        return;
    }
    if (m_kind == Kind::brand) {
        const auto& stops = AnnotationRenderer::brandShapeColors();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, stops[0]);
        g.setColorAt(1, stops[1]);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(r);
        // A white star in the middle.
        QPainterPath star;
        const QPointF c = r.center();
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 ? 2.2 : 5.2;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(star);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(r);
    }
    // The ring, inside the edge.
    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(0.2f);
    const double width = m_selected ? 2.5 : 1.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? SidebarLook::accent() : ring, width));
    p.drawEllipse(r.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

// --- SidebarColorSection ------------------------------------------------------

const QList<QColor>& SidebarColorSection::presets() {
    static const QList<QColor> colors{
        SystemColors::red(),  SystemColors::orange(), SystemColors::yellow(), SystemColors::green(),
        SystemColors::teal(), SystemColors::blue(),   SystemColors::purple(), SystemColors::pink(),
        QColor(Qt::white),    QColor(Qt::black),
    };
    return colors;
}

SidebarColorSection::SidebarColorSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_dialogQuiet(new QTimer(this)) {
    setObjectName(QStringLiteral("section.Color"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SidebarLook::sectionTitle(QStringLiteral("Color"), this));
    EditorModel* m = m_model.get();

    // The colour grid: brand chip, presets, well.
    auto* colours = chipGrid();
    m_brand = new ColorChip(ColorChip::Kind::brand, {}, this);
    m_brand->setToolTip(QStringLiteral("Tarnwick brand gradient"));
    place(colours, 0, m_brand);
    connect(m_brand, &ColorChip::clicked, this, [m] {
        m->setUseBrandGradient(true);
        m->updateSelected([](Annotation& a) { a.brandGradient = true; });
    });
    for (int i = 0; i < presets().size(); ++i) {
        auto* chip = new ColorChip(ColorChip::Kind::colour, presets()[i], this);
        place(colours, i + 1, chip);
        m_presets << chip;
        connect(chip, &ColorChip::clicked, this, [this, chip] { choose(chip->color()); });
    }
    m_well = new ColorChip(ColorChip::Kind::well, m->color(), this);
    m_well->setToolTip(QStringLiteral("Custom color"));
    place(colours, int(presets().size()) + 1, m_well);
    connect(m_well, &ColorChip::clicked, this, &SidebarColorSection::openDialog);
    column->addLayout(colours);

    // The palette grid: every chip exists; those past the palette's end hide.
    m_paletteGrid = new QWidget(this);
    auto* palette = chipGrid();
    m_paletteGrid->setLayout(palette);
    for (int i = 0; i < kPaletteLimit; ++i) {
        auto* chip = new ColorChip(ColorChip::Kind::colour, {}, m_paletteGrid);
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        place(palette, i, chip);
        m_palette << chip;
        connect(chip, &ColorChip::clicked, this, [this, chip] { choose(chip->color()); });
        connect(chip, &ColorChip::customContextMenuRequested, this, [this, chip, m](const QPoint& at) {
            // Shown without a nested event loop: other windows keep working
            // while it is open.
            auto* menu = new QMenu(chip);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QColor colour = chip->color();
            connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
                    [m, colour] { m->removeCustomColor(colour); });
            menu->popup(chip->mapToGlobal(at));
        });
    }
    // Empty columns keep the chips at the colour grid's spacing.
    for (int c = 0; c < kColumns; ++c) palette->setColumnMinimumWidth(c, kChip), colours->setColumnMinimumWidth(c, kChip);
    palette->setColumnStretch(kColumns, 1);
    colours->setColumnStretch(kColumns, 1);
    column->addWidget(m_paletteGrid);

    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("saveColor"));
    m_save->setText(QStringLiteral("Save color"));
    m_save->setIcon(SystemSymbols::icon(QStringLiteral("plus.circle")));
    m_save->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_save->setAutoRaise(true);
    m_save->setFont(SidebarLook::font(10.5));
    m_save->setToolTip(QStringLiteral("Keep the current color in your palette"));
    column->addWidget(m_save, 0, Qt::AlignLeft);
    connect(m_save, &QToolButton::clicked, this, [m] { m->saveCurrentColor(); });

    m_dialogQuiet->setSingleShot(true);
    m_dialogQuiet->setInterval(500);
    connect(m_dialogQuiet, &QTimer::timeout, this, [m] { m->endStyleGesture(); });

    connect(m, &EditorModel::changed, this, &SidebarColorSection::refresh);
    refreshRings();
    refreshPalette();
}

SidebarColorSection::~SidebarColorSection() {
    if (m_dialog) m_dialog->close();
    if (m_dialogQuiet->isActive()) m_model->endStyleGesture();
}

void SidebarColorSection::choose(const QColor& color) {
    EditorModel* m = m_model.get();
    m->setColor(color);
    m->setUseBrandGradient(false);
    m->updateSelected([color](Annotation& a) {
        a.color = color;
        a.brandGradient = false;
    });
}

void SidebarColorSection::openDialog() {
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // Qt's own dialog, never modal: the editor stays usable beside it.
    auto* dialog = new QColorDialog(m_model->color(), window());
    dialog->setObjectName(QStringLiteral("customColorDialog"));
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    m_dialog = dialog;
    connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& colour) {
        if (!colour.isValid()) return;
        // The first change of a burst opens a gesture; quiet closes it.
        if (!m_dialogQuiet->isActive()) m_model->beginStyleGesture();
        m_dialogQuiet->start();
        choose(colour.toRgb());
    });
    connect(dialog, &QColorDialog::finished, this, [this] {
        if (m_dialogQuiet->isActive()) {
            m_dialogQuiet->stop();
            m_model->endStyleGesture();
        }
    });
    dialog->show();
}

void SidebarColorSection::refresh(EditorModel::Property property) {
    using P = EditorModel::Property;
    if (property == P::color || property == P::useBrandGradient) refreshRings();
    else if (property == P::customColors) refreshPalette();
}

void SidebarColorSection::refreshRings() {
    const EditorModel& m = *m_model;
    const auto selected = [&m](const QColor& c) {
        return !m.useBrandGradient() && ColorPalette::colorsMatch(m.color(), c);
    };
    m_brand->setSelected(m.useBrandGradient());
    for (ColorChip* chip : m_presets) chip->setSelected(selected(chip->color()));
    for (ColorChip* chip : m_palette) chip->setSelected(selected(chip->color()));
    m_well->setColor(m.color());
}

void SidebarColorSection::refreshPalette() {
    const QList<QColor>& colours = m_model->customColors();
    for (int i = 0; i < m_palette.size(); ++i) {
        const bool shown = i < colours.size();
        if (shown) m_palette[i]->setColor(colours[i]);
        m_palette[i]->setVisible(shown);
    }
    m_paletteGrid->setVisible(!colours.isEmpty());
    refreshRings();
}
