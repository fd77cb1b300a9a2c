#include "Support/URLCommands.h"

#include <QDebug>

namespace URLCommands {
void handle(const QUrl& url) { qInfo("Framelux: received link %s", qPrintable(url.toString())); }
} // namespace URLCommands
