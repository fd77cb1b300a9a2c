#pragma once
// Where every finished capture ends: scaling, beautifying, encoding,
// naming, the history, the clipboard, the sound, the announcement, the
// auto-save copy, Quick Access and the post-capture action, in that order.
// Runs on the GUI thread; encoding and large copies run on the thread pool.

#include "Capture/DeliveryOptions.h"
#include "Platform/Task.h"
#include "Capture/CaptureContext.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace OutputPipeline {

// Stores, copies and announces a still image. scale is its pixels per
// point; copyOnly asks for a copy rather than a kept, shared capture;
// windowCapture marks a window on a transparent canvas. The stored file,
// or none (nothing encoded, name prompt cancelled, history write failed).
QCoro::Task<std::optional<QString>> deliverImage(QImage image, double scale, bool copyOnly, bool windowCapture,
                                                 CaptureContext context, DeliveryOptions options);

// Takes over a finished movie or GIF at tempPath. The stored file, or none
// when it cannot be moved into the history (it then stays where it was).
// stored, when given, is called as soon as the file is in the history,
// before the clipboard, the auto-save copy and the announcement: what
// would deliver the recording again after a crash can go at that moment.
QCoro::Task<std::optional<QString>> deliverMedia(QString tempPath, bool isGIF, DeliveryOptions options,
                                                 std::function<void(const QString&)> stored = {});

// Puts recognised text (else the codes) on the clipboard and reports it.
void deliverText(const QString& text, const QStringList& codes);

// Turns a capture into its presentation image with a beautify preset. The
// annotation renderer installs it; without one, images are left as they are.
using Beautifier = std::function<QImage(const QImage& image, double scale, const BeautifyPreset& preset,
                                        bool transparentSubject)>;
void setBeautifier(Beautifier beautifier);
// The beautifier installed, empty when none is.
Beautifier beautifier();

// The first of "name.ext", "name (2).ext", ... that is free in folder.
QString freePath(const QString& folder, const QString& fileName);
// "name (n).ext" of "name.ext" (the last extension only).
QString numberedName(const QString& fileName, int n);

} // namespace OutputPipeline
