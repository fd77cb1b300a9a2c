#pragma once
// The explore page: the feature catalogue as a grid of cards, narrowed by
// category chips and a search field, with two large featured cards while
// nothing is filtered and a line saying so when nothing matches. The page
// keeps only its chip and query; both start afresh with each new page.

#include "Main/FeatureCatalog.h"
#include "Main/Motion.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class FeatureCard;
class FeaturedCard;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace ExploreFilter {
// Whether the feature shows for the chip and the query: the query as typed
// (not trimmed), found case-insensitively in the title or else the detail.
bool matches(const Feature& feature, Feature::Category category, const QString& query);
} // namespace ExploreFilter

// The row of category chips, wrapping onto more lines when the page is
// narrow; the selected chip's highlight slides to a newly selected one.
class CategoryChips : public QWidget {
    Q_OBJECT
public:
    explicit CategoryChips(QWidget* parent = nullptr);
    Feature::Category selected() const { return m_selected; }
    void select(Feature::Category category);
    const QList<QAbstractButton*>& chips() const { return m_chips; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the highlight stands now, in the row's coordinates.
    QRectF highlight() const { return m_highlight.value(); }

signals:
    void selectedChanged(Feature::Category category);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(bool animate);
    int flow(int width, bool apply); // lays the chips out; the height they take
    Feature::Category m_selected = Feature::Category::all;
    QList<QAbstractButton*> m_chips;
    SpringRect m_highlight{Springs::selection};
    FrameTicker* m_ticker;
};

// The features' cards in as many columns of 250 to 360 points as fit. A
// change of filter moves the staying cards to their new places on a spring;
// cards coming in and going out fade and scale about their centre (the
// theme's tile presence),
// and a card on its way out takes no clicks.
class FeatureGrid : public QWidget {
public:
    explicit FeatureGrid(QWidget* parent = nullptr);
    ~FeatureGrid() override;
    const QList<FeatureCard*>& cards() const { return m_cards; }
    // Shows exactly the cards whose feature the predicate keeps, in catalogue
    // order; animated unless `animate` is false.
    void filter(const std::function<bool(const Feature&)>& keep, bool animate = true);
    // The cards kept by the filter (not those still fading out).
    QList<FeatureCard*> shownCards() const;
    // Where a card stands now, and where it is going.
    QPointF cardPosition(const FeatureCard* card) const;
    QPointF cardTarget(const FeatureCard* card) const;
    bool isSettling() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static std::pair<int, double> columns(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot;
    void place(bool animate);
    void frame();
    QList<FeatureCard*> m_cards;
    QList<Slot*> m_slots; // one per card, in the same order
    int m_shown = 0;
    FrameTicker* m_ticker;
};

class ExploreView : public QWidget {
    Q_OBJECT
public:
    explicit ExploreView(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QAbstractButton* clearButton() const { return m_clear; }
    CategoryChips* chips() const { return m_chips; }
    FeatureGrid* grid() const { return m_grid; }
    QList<FeaturedCard*> featuredCards() const { return m_featured; }
    bool showsFeaturedRow() const;
    // The ids of the cards shown, in order.
    QStringList shownIds() const;
    // The empty-state line, or empty while something matches.
    QString emptyText() const;

private:
    void refilter();

    QScrollArea* m_scroll;
    QLineEdit* m_search;
    QAbstractButton* m_clear;
    CategoryChips* m_chips;
    QWidget* m_featuredRow;
    QList<FeaturedCard*> m_featured;
    FeatureGrid* m_grid;
    QLabel* m_empty;
};
