#pragma once
// Hands a file, a folder or a web address to the program this desktop
// opens it with (xdg-open), and tells whether one took it. The toolkit's
// own opener starts xdg-open and reports success whatever xdg-open then
// finds ("no method available"), so a failure would go unseen.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace DesktopOpener {

// None once a program took the address; else why not, one plain phrase
// ("no app is set up to open it"). xdg-open is waited for a few seconds at
// most: one still running then has most likely started the program that
// opens it. Should it end in failure after all, `lateFailure` gets the
// reason then.
QCoro::Task<std::optional<QString>> open(QUrl url, std::function<void(const QString&)> lateFailure = {});

} // namespace DesktopOpener
