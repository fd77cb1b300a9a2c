#include "Main/Pages/Home/RecentStrip.h"

#include "Main/Pages/Home/RecentCard.h"
#include "Main/ThemeButtons.h"

#include <QHash>
#include <cmath>

namespace {
// The list's changes: places, arrivals and departures.
constexpr Spring kListSpring{0.45, 0.85};
double slotX(int index) { return RecentStrip::kMargin + index * double(RecentCard::kWidth + RecentStrip::kSpacing); }
} // namespace

struct RecentStrip::Slot {
    RecentCard* card;
    SpringValue x{kListSpring};
    bool leaving = false;
};

RecentStrip::RecentStrip(QWidget* parent, ThumbnailStore* store) : QWidget(parent), m_store(store) {
    m_ticker = new FrameTicker(this, [this] { return isSettling(); }, [this] { frame(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

RecentStrip::~RecentStrip() { qDeleteAll(m_slots); }

void RecentStrip::setPaths(const QStringList& paths) {
    QHash<QString, Slot*> staying;
    QList<Slot*> leaving;
    for (Slot* slot : std::as_const(m_slots)) {
        if (slot->leaving) leaving << slot;
        else staying.insert(slot->card->path(), slot);
    }
    QList<Slot*> next;
    for (int i = 0; i < paths.size(); ++i) {
        Slot* slot = staying.take(paths[i]);
        if (!slot) {
            slot = new Slot{new RecentCard(paths[i], this, m_store)};
            slot->x.jumpTo(slotX(i));
            TileEffect::of(slot->card)->setPresent(false, kListSpring, false);
            TileEffect::of(slot->card)->setPresent(true, kListSpring);
            slot->card->show();
        }
        slot->x.setTarget(slotX(i));
        next << slot;
    }
    for (Slot* slot : std::as_const(staying)) {
        slot->leaving = true;
        slot->card->setAttribute(Qt::WA_TransparentForMouseEvents);
        TileEffect::of(slot->card)->setPresent(false, kListSpring);
        leaving << slot;
    }
    m_slots = next + leaving;
    // The row is as wide as the widest of where cards stand and where they go.
    updateGeometry();
    adjustSize();
    frame();
    m_ticker->restart();
}

QList<RecentCard*> RecentStrip::cards() const {
    QList<RecentCard*> out;
    for (const Slot* slot : m_slots)
        if (!slot->leaving) out << slot->card;
    return out;
}

RecentStrip::Slot* RecentStrip::slotOf(const RecentCard* card) const {
    for (Slot* slot : m_slots)
        if (slot->card == card) return slot;
    return nullptr;
}

double RecentStrip::cardX(const RecentCard* card) const {
    const Slot* slot = slotOf(card);
    return slot ? slot->x.value() : 0;
}

double RecentStrip::targetX(const RecentCard* card) const {
    const Slot* slot = slotOf(card);
    return slot ? slot->x.target() : 0;
}

bool RecentStrip::isSettling() const {
    for (const Slot* slot : m_slots)
        if (slot->x.isMoving() || slot->leaving || !TileEffect::of(slot->card)->isSettled()) return true;
    return false;
}

QSize RecentStrip::sizeHint() const {
    double right = 0;
    for (const Slot* slot : m_slots) right = std::max({right, slot->x.value(), slot->x.target()});
    const int w = m_slots.isEmpty() ? 0 : int(std::ceil(right)) + RecentCard::kWidth + kMargin;
    return {w, RecentCard::kHeight + 2 * kPadding};
}

void RecentStrip::frame() {
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        Slot* slot = *it;
        if (slot->leaving && TileEffect::of(slot->card)->isSettled()) {
            slot->card->deleteLater();
            delete slot;
            it = m_slots.erase(it);
            continue;
        }
        slot->card->move(int(std::lround(slot->x.value())), kPadding);
        ++it;
    }
    if (size() != sizeHint() && !isSettling()) adjustSize();
}
