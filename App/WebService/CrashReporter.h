#pragma once
// Crash reports: handlers that write a small text report when the process
// dies from a fatal signal or an uncaught exception, and the offer to send
// the newest unsent report at the next launch. Nothing leaves the machine
// unless the user chooses to send.

#include <QString>
#include <QStringList>

namespace CrashReporter {

// The Crashes folder in the application's data folder, created on first use.
QString directory();
// Installs the handlers (fatal signals on an alternate stack, and the
// terminate handler). Called once, first thing at launch.
void install();
// Writes one report with the given title and detail.
void write(const QString& title, const QString& detail);
// The report files (absolute paths), newest first.
QStringList reports();
// Offers the newest report once, if the user has not been asked about it.
void reportIfNeeded();
// Deletes every listed report.
void clear();

} // namespace CrashReporter
