#include "Main/MainWindowController.h"

#include <QDebug>

namespace MainWindowController {
void show(std::optional<MainSection> section) {
    qInfo("Framelux: main window requested (page %d)", section ? int(*section) : -1);
}
} // namespace MainWindowController
