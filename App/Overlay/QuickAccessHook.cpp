#include "Overlay/QuickAccessHook.h"

namespace QuickAccess {
namespace {
AddHook& hookSlot() {
    static AddHook hook;
    return hook;
}
void deliver(const NewItem& item) {
    if (hookSlot()) hookSlot()(item);
}
} // namespace

void add(const QString& file, const QImage& image, double scale, const QImage& thumbnail) {
    deliver({NewItem::Kind::image, file, image, scale, thumbnail});
}

void addMedia(const QString& file, bool isGIF) {
    deliver({isGIF ? NewItem::Kind::gif : NewItem::Kind::video, file, {}, 1, {}});
}

void setAddHook(AddHook hook) { hookSlot() = std::move(hook); }

} // namespace QuickAccess
