#include "Main/Pages/Explore/ExploreView.h"

#include "Main/Brand.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/Pages/Explore/FeatureCards.h"
#include "Main/RecordToggle.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"
#include "Platform/SystemSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSpacing = 14;
constexpr int kMinColumn = 250;
constexpr int kMaxColumn = 360;

QFont chipFont(bool selected) { return Brand::uiFont(12.5, selected ? QFont::DemiBold : QFont::Medium); }

// One category's chip. The selected chip's capsule is the row's highlight,
// drawn under it; the others draw their own quiet capsule.
class CategoryChip : public ThemeButton {
public:
    CategoryChip(Feature::Category category, QWidget* parent) : ThemeButton(parent), m_category(category) {
        setText(toRaw(category));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    Feature::Category category() const { return m_category; }
    void setSelected(bool selected) {
        m_selected = selected;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(chipFont(true));
        return {int(std::ceil(14 + fm.horizontalAdvance(text()) + 14)), int(std::ceil(7 + fm.height() + 7))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPressScale(p);
        const bool dark = Brand::isDark();
        if (!m_selected) p.fillPath(ThemePaint::capsule(QRectF(rect())), GlassCard::materialColor(dark));
        p.setFont(chipFont(m_selected));
        p.setPen(m_selected ? QColor(Qt::white) : Brand::primary(dark));
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    Feature::Category m_category;
    bool m_selected = false;
};

// The count of features over the page's headline.
class ExploreTitle : public QWidget {
public:
    explicit ExploreTitle(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    static QFont countFont() {
        QFont f = Brand::uiFont(13, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        f.setCapitalization(QFont::AllUppercase);
        return f;
    }
    static QFont headlineFont() { return Brand::uiFont(30, QFont::Black); }
    static QString count() {
        return QStringLiteral("%1 things Framelux does").arg(FeatureCatalog::all().size());
    }
    QSize sizeHint() const override {
        const QFontMetricsF cm(countFont()), hm(headlineFont());
        return {int(std::ceil(std::max(cm.horizontalAdvance(count().toUpper()), hm.horizontalAdvance("Explore")))) + 4,
                int(std::ceil(cm.height() + 6 + hm.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF cm(countFont()), hm(headlineFont());
        const QRectF countBox(0, 0, cm.horizontalAdvance(count().toUpper()) + 4, cm.height());
        p.setFont(countFont());
        p.setPen(QPen(QBrush(Brand::gradient(countBox)), 1));
        p.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter, count());
        p.setFont(headlineFont());
        p.setPen(Brand::primary(Brand::isDark()));
        p.drawText(QRectF(0, cm.height() + 6, width(), hm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Explore"));
    }
};

// The search capsule: a magnifier, the field and, while there is a query,
// a button that clears it.
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(7);
        const QColor secondary = Brand::secondary(Brand::isDark());
        auto* glass = new QLabel(this);
        glass->setPixmap(QPixmap::fromImage(SystemSymbols::tinted(QStringLiteral("magnifyingglass"), 14, secondary,
                                                                  devicePixelRatioF())));
        row->addWidget(glass);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Search features"));
        field->setAccessibleName(QStringLiteral("Search features"));
        field->setFrame(false);
        field->setFixedWidth(190);
        field->setFont(Brand::uiFont(13));
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        row->addWidget(field);
        clear = new QToolButton(this);
        clear->setAccessibleName(QStringLiteral("Clear search"));
        clear->setAutoRaise(true);
        clear->setCursor(Qt::ArrowCursor);
        clear->setIcon(SystemSymbols::icon(QStringLiteral("xmark.circle.fill"), secondary));
        clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        clear->hide();
        row->addWidget(clear);
        connect(clear, &QToolButton::clicked, field, [this] { field->clear(); });
        connect(field, &QLineEdit::textChanged, clear, [this](const QString& text) { clear->setVisible(!text.isEmpty()); });
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QLineEdit* field;
    QToolButton* clear;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(ThemePaint::capsule(r), GlassCard::materialColor(Brand::isDark()));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
        p.drawPath(ThemePaint::capsule(r));
    }
};

} // namespace

namespace ExploreFilter {

bool matches(const Feature& feature, Feature::Category category, const QString& query) {
    if (category != Feature::Category::all && feature.category != category) return false;
    if (query.isEmpty()) return true;
    return feature.title.contains(query, Qt::CaseInsensitive) || feature.detail.contains(query, Qt::CaseInsensitive);
}

} // namespace ExploreFilter

// CategoryChips

namespace {
// The chips' row: 6 points between chips and between lines, 2 above and below.
constexpr int kChipGap = 6;
constexpr int kChipRowMargin = 2;
} // namespace

CategoryChips::CategoryChips(QWidget* parent) : QWidget(parent) {
    for (Feature::Category category : allCases<Feature::Category>()) {
        auto* chip = new CategoryChip(category, this);
        chip->setSelected(category == m_selected);
        connect(chip, &QAbstractButton::clicked, this, [this, category] { select(category); });
        m_chips << chip;
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_ticker = new FrameTicker(this, [this] { return m_highlight.isMoving(); }, [this] { update(); });
}

// The chips flow from the left and wrap onto another line where the width
// ends, so the row never asks for more than its widest chip.
int CategoryChips::flow(int width, bool apply) {
    int x = 0, y = kChipRowMargin, line = 0;
    for (QAbstractButton* chip : m_chips) {
        const QSize hint = chip->sizeHint();
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += line + kChipGap;
            line = 0;
        }
        if (apply) chip->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + kChipGap;
        line = std::max(line, hint.height());
    }
    return y + line + kChipRowMargin;
}

QSize CategoryChips::sizeHint() const {
    int width = 0;
    for (QAbstractButton* chip : m_chips) width += chip->sizeHint().width() + kChipGap;
    width = std::max(0, width - kChipGap);
    return {width, heightForWidth(width)};
}

QSize CategoryChips::minimumSizeHint() const {
    int width = 0;
    for (QAbstractButton* chip : m_chips) width = std::max(width, chip->sizeHint().width());
    return {width, heightForWidth(width)};
}

int CategoryChips::heightForWidth(int width) const { return const_cast<CategoryChips*>(this)->flow(width, false); }

void CategoryChips::select(Feature::Category category) {
    if (category == m_selected) return;
    m_selected = category;
    for (QAbstractButton* chip : m_chips) {
        auto* c = static_cast<CategoryChip*>(chip);
        c->setSelected(c->category() == category);
    }
    place(true);
    emit selectedChanged(category);
}

void CategoryChips::place(bool animate) {
    for (QAbstractButton* chip : m_chips)
        if (static_cast<CategoryChip*>(chip)->category() == m_selected) m_highlight.setTarget(chip->geometry(), animate);
    m_ticker->restart();
    update();
}

void CategoryChips::resizeEvent(QResizeEvent*) {
    flow(width(), true);
    place(false);
}

void CategoryChips::paintEvent(QPaintEvent*) {
    const QRectF r = m_highlight.value();
    if (r.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = ThemePaint::capsule(r);
    ThemePaint::drawShadow(p, capsule, Brand::withOpacity(Brand::blue(), 0.35), 6, {0, 2});
    p.fillPath(capsule, Brand::gradient(r));
}

// FeatureGrid

namespace {
// A change of the filter: places, arrivals and departures.
constexpr Spring kGridSpring{0.4, 0.85};
// Cards come and go fading and scaling from this about their centres.
constexpr double kAbsentScale = 0.95;
} // namespace

struct FeatureGrid::Slot {
    SpringValue x{kGridSpring}, y{kGridSpring};
    bool kept = true;
    bool leaving = false;
};

FeatureGrid::FeatureGrid(QWidget* parent) : QWidget(parent) {
    for (const Feature& feature : FeatureCatalog::all()) {
        auto* card = new FeatureCard(feature, this);
        TileEffect::of(card)->setProperty("absentScale", kAbsentScale); // the tile's scale while absent
        m_cards << card;
        m_slots << new Slot;
    }
    m_shown = int(m_cards.size());
    m_ticker = new FrameTicker(this, [this] { return isSettling(); }, [this] { frame(); });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

FeatureGrid::~FeatureGrid() { qDeleteAll(m_slots); }

void FeatureGrid::filter(const std::function<bool(const Feature&)>& keep, bool animate) {
    int shown = 0;
    for (int i = 0; i < m_cards.size(); ++i) {
        FeatureCard* card = m_cards[i];
        Slot* slot = m_slots[i];
        const bool on = keep(card->feature());
        TileEffect* effect = TileEffect::of(card);
        if (on && !slot->kept) {
            // A card still fading out turns back from where it stands;
            // a hidden one comes in at its new place (set by place()).
            if (card->isHidden()) effect->setPresent(false, kGridSpring, false);
            effect->setPresent(true, kGridSpring, animate);
            card->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            slot->leaving = false;
            card->show();
        } else if (!on && slot->kept) {
            card->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            effect->setPresent(false, kGridSpring, animate);
            slot->leaving = animate;
            if (!animate) card->hide();
        }
        slot->kept = on;
        shown += on ? 1 : 0;
    }
    const bool heightChanged = shown != m_shown;
    m_shown = shown;
    place(animate);
    if (heightChanged) updateGeometry();
}

QList<FeatureCard*> FeatureGrid::shownCards() const {
    QList<FeatureCard*> out;
    for (int i = 0; i < m_cards.size(); ++i)
        if (m_slots[i]->kept) out << m_cards[i];
    return out;
}

QPointF FeatureGrid::cardPosition(const FeatureCard* card) const {
    const qsizetype i = m_cards.indexOf(card);
    return i < 0 ? QPointF() : QPointF(m_slots[i]->x.value(), m_slots[i]->y.value());
}

QPointF FeatureGrid::cardTarget(const FeatureCard* card) const {
    const qsizetype i = m_cards.indexOf(card);
    return i < 0 ? QPointF() : QPointF(m_slots[i]->x.target(), m_slots[i]->y.target());
}

bool FeatureGrid::isSettling() const {
    for (int i = 0; i < m_cards.size(); ++i) {
        const Slot* slot = m_slots[i];
        if (slot->leaving || slot->x.isMoving() || slot->y.isMoving()) return true;
        if (slot->kept && !TileEffect::of(m_cards[i])->isSettled()) return true;
    }
    return false;
}

std::pair<int, double> FeatureGrid::columns(int width) {
    const int n = std::max(1, (width + kSpacing) / (kMinColumn + kSpacing));
    const double cell = std::min<double>(kMaxColumn, double(width - kSpacing * (n - 1)) / n);
    return {n, std::max<double>(cell, kMinColumn)};
}

int FeatureGrid::heightForWidth(int width) const {
    if (m_shown == 0) return 0;
    const int n = columns(width).first;
    const int rows = (m_shown + n - 1) / n;
    return rows * FeatureCard::cardHeight() + (rows - 1) * kSpacing;
}

QSize FeatureGrid::sizeHint() const {
    const int width = 3 * kMinColumn + 2 * kSpacing;
    return {width, heightForWidth(width)};
}
QSize FeatureGrid::minimumSizeHint() const { return {kMinColumn, 0}; }

// A new width re-flows the grid at once; only the filter animates.
void FeatureGrid::resizeEvent(QResizeEvent*) { place(false); }

void FeatureGrid::place(bool animate) {
    const auto [n, cell] = columns(width());
    const double total = n * cell + (n - 1) * kSpacing;
    const double left = std::max(0.0, (width() - total) / 2);
    const int height = FeatureCard::cardHeight();
    int i = 0;
    for (int k = 0; k < m_cards.size(); ++k) {
        Slot* slot = m_slots[k];
        if (!slot->kept) continue;
        const int row = i / n, col = i % n;
        const double x = left + col * (cell + kSpacing), y = row * (height + kSpacing);
        // A card that was not on show arrives at its place, not from somewhere.
        const bool arriving = !TileEffect::of(m_cards[k])->isSettled() && TileEffect::of(m_cards[k])->presence() <= 0;
        if (animate && !arriving) {
            slot->x.setTarget(x);
            slot->y.setTarget(y);
        } else {
            slot->x.jumpTo(x);
            slot->y.jumpTo(y);
        }
        ++i;
    }
    for (FeatureCard* card : m_cards) card->resize(int(std::lround(cell)), height);
    frame();
    m_ticker->restart();
}

void FeatureGrid::frame() {
    for (int i = 0; i < m_cards.size(); ++i) {
        FeatureCard* card = m_cards[i];
        Slot* slot = m_slots[i];
        if (slot->leaving && TileEffect::of(card)->isSettled()) {
            slot->leaving = false;
            card->hide();
        }
        if (!card->isHidden()) card->move(int(std::lround(slot->x.value())), int(std::lround(slot->y.value())));
    }
}

// ExploreView

ExploreView::ExploreView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 40, 32, 32);
    column->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new ExploreTitle(content), 0, Qt::AlignBottom);
    header->addStretch(1);
    auto* search = new SearchCapsule(content);
    m_search = search->field;
    m_clear = search->clear;
    header->addWidget(search, 0, Qt::AlignBottom);
    column->addLayout(header);

    m_chips = new CategoryChips(content);
    column->addWidget(m_chips);

    m_featuredRow = new QWidget(content);
    auto* featured = new QHBoxLayout(m_featuredRow);
    featured->setContentsMargins(0, 0, 0, 0);
    featured->setSpacing(14);
    m_featured << new FeaturedCard(
        QStringLiteral("Ask your AI for screenshots"),
        QStringLiteral("“Record the checkout flow, zoom into my clicks and make a 720p GIF.” Framelux does the rest."),
        QStringLiteral("wand.and.stars"), {Brand::navy(), Brand::blue(), Brand::violet()},
        QStringLiteral("Connect an AI"), [] { MainNavigation::shared().setSection(MainSection::agents); },
        m_featuredRow);
    m_featured << new FeaturedCard(
        QStringLiteral("Recordings that look edited"),
        QStringLiteral("Every click is remembered. Auto zoom glides toward each one, then exports in HEVC at half the "
                       "size."),
        QStringLiteral("plus.magnifyingglass"), {QColor::fromRgbF(0.55f, 0.12f, 0.3f), Brand::coral(), Brand::amber()},
        QStringLiteral("Record something"),
        [] { MainWindowController::hideThenRun([] { RecordToggle::press(false); }); }, m_featuredRow);
    for (FeaturedCard* card : m_featured) featured->addWidget(card, 1);
    column->addWidget(m_featuredRow);

    m_grid = new FeatureGrid(content);
    column->addWidget(m_grid);

    m_empty = new QLabel(content);
    m_empty->setTextFormat(Qt::PlainText); // the query is shown as typed
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(Brand::uiFont(13));
    m_empty->setContentsMargins(0, 40 - 22, 0, 0);
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, Brand::secondary(Brand::isDark()));
    m_empty->setPalette(palette);
    m_empty->hide();
    column->addWidget(m_empty);
    column->addStretch(1);

    m_scroll->setWidget(content);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(m_chips, &CategoryChips::selectedChanged, this, [this] { refilter(); });
}

void ExploreView::refilter() {
    const Feature::Category category = m_chips->selected();
    const QString query = m_search->text();
    m_grid->filter([&](const Feature& f) { return ExploreFilter::matches(f, category, query); });
    m_featuredRow->setVisible(category == Feature::Category::all && query.isEmpty());
    const bool none = m_grid->shownCards().isEmpty();
    m_empty->setText(none ? QStringLiteral("Nothing matches “%1”.").arg(query) : QString());
    m_empty->setVisible(none);
}

bool ExploreView::showsFeaturedRow() const { return !m_featuredRow->isHidden(); }

QStringList ExploreView::shownIds() const {
    QStringList ids;
    for (FeatureCard* card : m_grid->shownCards()) ids << card->feature().id;
    return ids;
}

QString ExploreView::emptyText() const { return m_empty->isHidden() ? QString() : m_empty->text(); }
