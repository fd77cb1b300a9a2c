#include "Main/Agents/PromptIdeas.h"

#include "Agent/AgentTools.h"
#include "Main/Agents/AdaptiveGrid.h"
#include "Main/Brand.h"
#include "Main/Settings/SettingControls.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {
QFont promptFont() { return Brand::uiFont(12.5); }
constexpr double kPad = 14;
constexpr double kIcon = 18;
constexpr double kGap = 10;

QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }
} // namespace

PromptChip::PromptChip(QString symbol, QString prompt, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_prompt(std::move(prompt)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_prompt);
    PressFeedback::install(this);
    HoverLift::install(this, 1.015);
    connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
}

QRectF PromptChip::textRect(double width) const {
    const double room = std::max(40.0, width - 2 * kPad - kIcon - kGap);
    const QRect bounds = QFontMetrics(promptFont()).boundingRect(QRect(0, 0, int(room), 10000), Qt::TextWordWrap, quoted(m_prompt));
    return QRectF(kPad + kIcon + kGap, kPad, room, bounds.height());
}

int PromptChip::heightForWidth(int width) const { return int(std::ceil(textRect(width).height() + 2 * kPad)); }
QSize PromptChip::sizeHint() const { return {300, heightForWidth(300)}; }

void PromptChip::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_prompt);
    m_copied = true;
    update();
    Clock::current().runLater(copiedMs, [self = QPointer<PromptChip>(this)] {
        if (!self) return;
        self->m_copied = false;
        self->update();
    });
}

void PromptChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = ThemePaint::continuousRect(r, 14);
    p.fillPath(shape, GlassCard::materialColor(Brand::isDark()));
    p.setPen(QPen(m_copied ? Brand::withOpacity(Brand::mint(), 0.5) : Brand::withOpacity(Qt::white, 0.14), 1));
    p.drawPath(ThemePaint::continuousRectInset(r, 14, 0.5));
    // The icon: brand gradient, or the mint check mark while copied.
    const int side = 15;
    const QRectF iconBox(kPad + (kIcon - side) / 2, kPad + 1, side, side);
    QImage mark = SystemSymbols::tinted(m_copied ? QStringLiteral("checkmark.circle.fill") : m_symbol, side, Brand::mint(),
                                        devicePixelRatioF());
    if (!m_copied) {
        QPainter g(&mark);
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        g.fillRect(QRectF(0, 0, side, side), Brand::gradient(QRectF(0, 0, side, side)));
    }
    p.drawImage(iconBox, mark);
    p.setFont(promptFont());
    p.setPen(Brand::primary(Brand::isDark()));
    p.drawText(textRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, quoted(m_prompt));
}

// ---------------------------------------------------------------------------

const std::vector<PromptIdeas::Idea>& PromptIdeas::ideas() {
    static const std::vector<Idea> list = {
        {"camera.viewfinder", "Take a screenshot of the Safari window, blur any emails, and put an arrow on the Sign in button."},
        {"record.circle", "Record 15 seconds of my screen while I demo the settings page, zoom into my clicks, and make a 720p GIF."},
        {"text.magnifyingglass", "Find my screenshot from last week that mentions \u201Cinvoice\u201D and copy its text."},
        {"arrow.up.and.down.text.horizontal", "Capture this whole web page as one long image and save it as a PDF on my Desktop."},
        {"rectangle.split.2x1", "Put my last two screenshots side by side on a glass background with numbered steps."},
        {"doc.text.magnifyingglass", "Read the error dialog on my screen and tell me what it means."},
    };
    return list;
}

PromptIdeas::PromptIdeas(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Try asking"), QStringLiteral("Once connected, talk to your AI like this. Click to copy")));
    auto* grid = new AdaptiveGrid(300, AdaptiveGrid::unbounded, 12);
    for (const Idea& idea : ideas())
        grid->addWidget(new PromptChip(QLatin1String(idea.symbol), platformText(QString::fromUtf8(idea.prompt)), this));
    column->addLayout(grid);
}

QList<PromptChip*> PromptIdeas::chips() const { return findChildren<PromptChip*>(); }

// ---------------------------------------------------------------------------

namespace {
// The header row: all of it clickable, the chevron turned while open.
class CapabilitiesHeader : public QAbstractButton {
public:
    CapabilitiesHeader(QString text, const bool& expanded, QWidget* parent)
        : QAbstractButton(parent), m_expanded(expanded) {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {300, QFontMetrics(Brand::uiFont(14, QFont::Bold)).height() + 2}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Brand::primary(Brand::isDark());
        const int side = 15;
        p.drawImage(QRectF(0, (height() - side) / 2.0, side, side),
                    SystemSymbols::tinted(QStringLiteral("shippingbox"), side, ink, devicePixelRatioF()));
        p.setFont(Brand::uiFont(14, QFont::Bold));
        p.setPen(ink);
        p.drawText(QRectF(side + 6, 0, width() - side - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const int chevron = 11;
        p.translate(width() - chevron / 2.0, height() / 2.0);
        p.rotate(m_expanded ? 180 : 0);
        p.drawImage(QRectF(-chevron / 2.0, -chevron / 2.0, chevron, chevron),
                    SystemSymbols::tinted(QStringLiteral("chevron.down"), chevron, ink, devicePixelRatioF()));
    }

private:
    const bool& m_expanded;
};

// One tool: its title and name on a faint rounded tile.
class ToolCell : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ThemePaint::continuousRect(QRectF(rect()), 10), Brand::withOpacity(Brand::primary(Brand::isDark()), 0.04));
    }
};
} // namespace

CapabilitiesCard::CapabilitiesCard(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassCard(18, 18, this);
    outer->addWidget(card);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_header = new CapabilitiesHeader(QString::number(AgentTools::all().size()) + QStringLiteral(" tools your AI gets"), m_expanded, body);
    column->addWidget(m_header);
    m_grid = new QWidget(body);
    auto* grid = new AdaptiveGrid(260, AdaptiveGrid::unbounded, 10, m_grid);
    for (const AgentTool& tool : AgentTools::all()) {
        auto* cell = new ToolCell(m_grid);
        cell->setObjectName(tool.name);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(10, 10, 10, 10);
        cellColumn->setSpacing(2);
        cellColumn->addWidget(new ThemeText(tool.title, Brand::uiFont(12.5, QFont::DemiBold), ThemeText::Tone::primary, cell));
        QFont mono = Brand::uiFont(10.5);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        cellColumn->addWidget(new ThemeText(tool.name, mono, ThemeText::Tone::secondary, cell));
        grid->addWidget(cell);
    }
    m_grid->hide();
    column->addWidget(m_grid);
    card->setContent(body);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        m_grid->setVisible(m_expanded);
        m_header->update();
    });
}

QString CapabilitiesCard::headerText() const { return m_header->text(); }
