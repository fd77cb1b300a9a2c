#include "Main/Agents/PromptIdeas.h"

#include "Agent/AgentTools.h"
#include "Main/Agents/AdaptiveGrid.h"
#include "Main/Brand.h"
#include "Main/Motion.h"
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
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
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
    m_ticker = new FrameTicker(this, [this] { return m_swap.isMoving(); }, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
}

void PromptChip::setCopied(bool copied) {
    m_copied = copied;
    // The check mark springs in; the request's own symbol comes back gently.
    m_swap.setSpring(copied ? Springs::copied : Springs::standard);
    if (isVisible()) m_swap.setTarget(copied ? 1 : 0);
    else m_swap.jumpTo(copied ? 1 : 0);
    m_ticker->restart();
    update();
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
    setCopied(true);
    Clock::current().runLater(copiedMs, [self = QPointer<PromptChip>(this)] {
        if (self) self->setCopied(false);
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
    // The icon: brand gradient, or the mint check mark while copied. One
    // replaces the other: the leaving symbol shrinks away and fades, then
    // the arriving one grows in.
    const int side = 15;
    const QRectF iconBox(kPad + (kIcon - side) / 2, kPad + 1, side, side);
    const double swap = m_swap.value();
    const auto drawSymbol = [&](bool check, double amount) {
        if (amount <= 0.001) return;
        QImage mark = SystemSymbols::tinted(check ? QStringLiteral("checkmark.circle.fill") : m_symbol, side, Brand::mint(),
                                            devicePixelRatioF());
        if (!check) {
            QPainter g(&mark);
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(QRectF(0, 0, side, side), Brand::gradient(QRectF(0, 0, side, side)));
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(std::clamp(amount, 0.0, 1.0));
        p.translate(iconBox.center());
        p.scale(amount, amount);
        p.translate(-iconBox.center());
        p.drawImage(iconBox, mark);
        p.restore();
    };
    drawSymbol(false, 1 - 2 * swap);
    drawSymbol(true, 2 * swap - 1);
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
    CapabilitiesHeader(QString text, const SpringValue& open, QWidget* parent)
        : QAbstractButton(parent), m_open(open) {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {300, QFontMetrics(Brand::uiFont(14, QFont::Bold)).height() + 2}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor ink = Brand::primary(Brand::isDark());
        const int side = 15;
        p.drawImage(QRectF(0, (height() - side) / 2.0, side, side),
                    SystemSymbols::tinted(QStringLiteral("shippingbox"), side, ink, devicePixelRatioF()));
        p.setFont(Brand::uiFont(14, QFont::Bold));
        p.setPen(ink);
        p.drawText(QRectF(side + 6, 0, width() - side - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const int chevron = 11;
        p.translate(width() - chevron / 2.0, height() / 2.0);
        p.rotate(180 * m_open.value());
        p.drawImage(QRectF(-chevron / 2.0, -chevron / 2.0, chevron, chevron),
                    SystemSymbols::tinted(QStringLiteral("chevron.down"), chevron, ink, devicePixelRatioF()));
    }

private:
    const SpringValue& m_open;
};

// Shows its one child as far as the fold is open: the list slides down
// from the top edge as the fold grows, and back up as it shuts.
class Fold : public QWidget {
public:
    Fold(QWidget* child, const SpringValue& open, QWidget* parent = nullptr)
        : QWidget(parent), m_child(child), m_open(open) {
        child->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    int fullHeight() const {
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(width()) : -1;
        return h > 0 ? h : m_child->sizeHint().height();
    }
    QSize sizeHint() const override {
        const double open = std::max(0.0, m_open.value());
        return {m_child->sizeHint().width(), int(std::round(open * fullHeight()))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The child's place for where the fold stands now.
    void place() {
        const int full = fullHeight();
        const double open = std::clamp(m_open.value(), 0.0, 1.0);
        m_child->setGeometry(0, int(std::round(-(1 - open) * full)), width(), full);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    QWidget* m_child;
    const SpringValue& m_open;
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
    m_header = new CapabilitiesHeader(QString::number(AgentTools::all().size()) + QStringLiteral(" tools your AI gets"), m_open, body);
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
    auto* fold = new Fold(m_grid, m_open);
    column->addWidget(fold);
    card->setContent(body);
    // Folded away, the list is hidden: nothing in it is found or painted.
    auto* ticker = new FrameTicker(this, [this] { return m_open.isMoving(); }, [this, fold] {
        if (!m_expanded && !m_open.isMoving()) m_grid->hide();
        fold->updateGeometry();
        fold->place();
        m_header->update();
    });
    connect(m_header, &QAbstractButton::clicked, this, [this, fold, ticker] {
        m_expanded = !m_expanded;
        if (m_expanded) m_grid->show();
        if (isVisible()) m_open.setTarget(m_expanded ? 1 : 0);
        else m_open.jumpTo(m_expanded ? 1 : 0);
        if (!m_expanded && !m_open.isMoving()) m_grid->hide();
        ticker->restart();
        fold->place();
        fold->updateGeometry();
        m_header->update();
    });
}

QString CapabilitiesCard::headerText() const { return m_header->text(); }
