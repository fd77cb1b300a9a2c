#include "Main/Onboarding/WelcomeStep.h"

#include "AppInfo.h"
#include "Main/AppMark.h"
#include "Main/Brand.h"
#include "Main/Onboarding/TourParts.h"
#include "Main/ThemeViews.h"
#include "Platform/PlatformWords.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

struct Highlight {
    const char* symbol;
    const char* title;
    const char* text;
    QList<QColor> colors;
};

std::vector<Highlight> highlights() {
    return {
        {"camera.viewfinder", "Capture", "Areas, windows, scrolling pages and text", {Brand::blue(), Brand::sky()}},
        {"record.circle", "Record", "Studio videos with zoom, captions and your camera", {Brand::coral(), Brand::amber()}},
        {"pencil.and.outline", "Annotate", "Arrows, blur, steps and backgrounds in seconds", {Brand::violet(), Brand::sky()}},
        {"lock.laptopcomputer", "Private", "Everything stays on your Mac. No cloud.", {tourGreen(), Brand::mint()}},
    };
}

// The mark at 96 points with only a little room for its shadow, so the
// page keeps its height for the cards: the shadow is drawn smaller, to end
// inside the tile's room rather than be cut off at its edges.
class MarkTile : public QWidget {
public:
    MarkTile() { setFixedSize(96 + 2 * kSide, 96 + kTop + kBottom); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppMark::paint(p, QRectF(kSide, kTop, 96, 96), kShadowScale);
    }

private:
    static constexpr int kSide = 24, kTop = 11, kBottom = 18;
    static constexpr double kShadowScale = 0.2;
    // The shadow's blur reaches 2.5 radii (a quarter of the side), moved down by 8% of the side.
    static constexpr double kReach = 2.5 * 0.25 * 96 * kShadowScale, kDown = 0.08 * 96 * kShadowScale;
    static_assert(kReach <= kSide && kReach - kDown <= kTop && kReach + kDown <= kBottom);
};

} // namespace

WelcomeStep::WelcomeStep(QWidget* parent) : QWidget(parent) {
    auto* column = tourPageColumn(this, 26);

    // The product's mark stands in for an application icon, which the
    // desktop does not draw at this size.
    auto* mark = new MarkTile;
    m_mark = new EntranceEffect(mark, Spring(0.55, 0.7), 0, 0, 0.7);
    column->addWidget(mark, 0, Qt::AlignHCenter);

    column->addWidget(new StepTitle(QStringLiteral("Welcome to ") + AppInfo::name,
                                    QStringLiteral("Screenshots and recordings that look great, made in seconds. "
                                                   "Here is a quick tour.")),
                      0, Qt::AlignHCenter);

    auto* grid = new QWidget;
    grid->setFixedWidth(580); // the page leaves room for the grid at its widest
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(14);
    const auto list = highlights();
    for (int i = 0; i < int(list.size()); ++i) {
        const Highlight& h = list[size_t(i)];
        const QString title = QString::fromLatin1(h.title);
        GlassCard* card = tourCard({QString::fromLatin1(h.symbol), h.colors, 38, title, Brand::uiFont(14, QFont::Bold),
                                    platformText(QString::fromLatin1(h.text)), Brand::uiFont(12), 14, 16, 12, 2});
        m_cards << new EntranceEffect(card, Spring(0.5, 0.8), 0.15 + 0.07 * i, 14, 1);
        m_titles << title;
        cells->addWidget(card, i / 2, i % 2);
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    column->addWidget(grid, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QStringList WelcomeStep::cardTitles() const { return m_titles; }

EntranceEffect* WelcomeStep::cardEntrance(int index) const { return m_cards.value(index); }
