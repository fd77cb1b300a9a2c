#pragma once
// The row of the home page's recent cards. When the list changes, every
// card that stays slides to its new place on a spring, a new card grows
// from 90% as it fades in where it will stand, and a card that leaves
// shrinks and fades out where it stood before it goes.

#include "Main/Motion.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class RecentCard;
class ThumbnailStore;

class RecentStrip : public QWidget {
public:
    explicit RecentStrip(QWidget* parent = nullptr, ThumbnailStore* store = nullptr);
    ~RecentStrip() override;
    // Shows these files in this order.
    void setPaths(const QStringList& paths);
    // The cards of the current list, in order (not those on their way out).
    QList<RecentCard*> cards() const;
    // Where a card stands now and where it is going (its left edge).
    double cardX(const RecentCard* card) const;
    double targetX(const RecentCard* card) const;
    bool isSettling() const;
    QSize sizeHint() const override;

    static constexpr int kSpacing = 14;
    static constexpr int kMargin = 4;  // left and right
    static constexpr int kPadding = 10; // top and bottom

private:
    struct Slot;
    void frame();
    Slot* slotOf(const RecentCard* card) const;

    ThumbnailStore* m_store;
    QList<Slot*> m_slots; // current cards in order, then the leaving ones
    FrameTicker* m_ticker;
};
