#pragma once
#include <QUrl>

// The framelux:// command dispatcher.
namespace URLCommands {
void handle(const QUrl& url);
} // namespace URLCommands
