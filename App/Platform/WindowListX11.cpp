#include "Platform/WindowList.h"

namespace {
class EmptyWindowList final : public WindowList {
public:
    std::vector<WindowInfo> windows() override { return {}; }
    std::optional<WindowInfo> activeWindow() override { return std::nullopt; }
};
} // namespace

WindowList& systemWindowList() {
    static EmptyWindowList list;
    return list;
}
