#pragma once
// Crash reports: handlers that write a report when the process dies, and
// the offer to send the newest unsent report at the next launch.
namespace CrashReporter {
void install();
void reportIfNeeded();
} // namespace CrashReporter
