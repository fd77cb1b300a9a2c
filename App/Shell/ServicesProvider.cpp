#include "Shell/ServicesProvider.h"
#include "Shell/ClipboardOpener.h"

#include <QMimeData>

// The desktop reads the installed entry itself; there is nothing to refresh.
void ServicesProvider::refreshServices() {}

void ServicesProvider::openWithFramelux(const QMimeData& pasteboard, const QString&, QString* error) {
    if (ClipboardOpener::openFiles(pasteboard)) return;
    if (ClipboardOpener::openImage(pasteboard)) return;
    if (error) *error = QStringLiteral("Nothing Framelux can open");
}
