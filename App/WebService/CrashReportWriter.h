#pragma once
// Writes crash report files with nothing but system calls and fixed
// buffers, so it can run inside a signal handler: the folder and the first
// lines are prepared beforehand, the time stamp is formatted by hand, and
// the file is linked into place under a name no other report holds.

#include <QString>

namespace CrashReportWriter {

// Writes the detail of a report to the open file descriptor.
using DetailFn = void (*)(int fd, const void* context);

// Remembers the folder and the header (the lines before "Date: ").
// Not signal-safe; call before any handler may run.
void prepare(const QString& folder, const QString& header);
bool isPrepared();

// Async-signal-safe. Writes one report with the title and the detail that
// detail() writes; no line feed at the end. Returns false when nothing
// could be written.
bool write(const char* title, DetailFn detail, const void* context);

// Async-signal-safe helpers for detail functions.
void writeAll(int fd, const char* text);
void writeAll(int fd, const char* data, unsigned long size);
// The current thread's call stack, one frame per line.
void writeBacktrace(int fd);

// "2025-03-01T10.15.30Z" for a time in seconds since 1970 (UTC).
void formatStamp(long long secondsSinceEpoch, char out[32]);

} // namespace CrashReportWriter
