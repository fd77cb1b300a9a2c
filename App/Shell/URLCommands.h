#pragma once
// The framelux:// command language: "framelux://capture-area?x=0&y=0&w=1200&h=800&copy=1",
// "framelux://record?gif=1", "framelux:stop", ... The command word is the
// host (or the path without slashes when there is no host), compared in
// lower case; parameters are the query items.

#include <QString>
#include <QUrl>

namespace URLCommands {

// True when the link was taken as a command; false for another scheme, an
// unknown word (after its toast) or an open-file naming no file.
bool handle(const QString& link);
bool handle(const QUrl& url);

} // namespace URLCommands
