#include "Overlay/QuickAccessHook.h"
#include "History/QuickAccessManager.h"

namespace QuickAccess {
namespace {
// The thumbnail stack itself, unless something else was installed.
void showInStack(const NewItem& item) {
    if (item.kind == NewItem::Kind::image)
        QuickAccessManager::shared().add(QAItem::makeImage(item.image, item.scale, item.file));
    else
        QuickAccessManager::shared().addMedia(item.file, item.kind == NewItem::Kind::gif);
}

AddHook& hookSlot() {
    static AddHook hook = showInStack;
    return hook;
}
void deliver(const NewItem& item) {
    if (hookSlot()) hookSlot()(item);
}
} // namespace

void add(const QString& file, const QImage& image, double scale) {
    deliver({NewItem::Kind::image, file, image, scale});
}

void addMedia(const QString& file, bool isGIF) {
    deliver({isGIF ? NewItem::Kind::gif : NewItem::Kind::video, file, {}, 1});
}

void setAddHook(AddHook hook) { hookSlot() = std::move(hook); }
void restoreDefaultHook() { hookSlot() = showInStack; }

} // namespace QuickAccess
