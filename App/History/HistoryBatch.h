#pragma once
// Turns a list of capture files into something the user takes elsewhere:
// one PDF with a page per image, one ZIP archive, a folder of beautified
// copies, the share menu, or a nearby device. No stored state.
//
// The writers block and run off the GUI thread; every file they make is
// written beside its destination and renamed over it only when complete,
// so a failure never leaves a half-written file or destroys what was there.

#include "Capture/OutputPipeline.h"
#include "Settings/BeautifyPreset.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace HistoryBatch {

// Called now and then by the writers with the files done so far and the
// total (any thread).
using Progress = std::function<void(int done, int total)>;

// Movies and GIFs are not images to the PDF and the beautifier; every other
// file is. The order stays.
bool isStillImage(const QString& path);
QStringList stillImages(const QStringList& paths);

// A PDF with one page per readable image (page 1 of a PDF file), one point
// per pixel (pages past the largest size readers accept are scaled down,
// their pixels all kept), images stored losslessly. The number of pages
// written; 0 when nothing was written (the destination is then untouched).
// `skipped` receives the files that gave no page.
int writePDF(const QStringList& images, const QString& destination, const Progress& progress = {},
             QStringList* skipped = nullptr);

// A ZIP archive holding the folder "Framelux captures" with the files in
// it under their own names, a later file of a name already taken as
// "name (2).ext", "name (3).ext", ...; files of compressed formats are
// stored, others deflated. The number of files archived; none when no
// archive was written (a destination that is a folder is refused). Files
// that cannot be read are left out, or, with `unreadable`, stop the archive
// before anything is written, the first of them set there.
std::optional<int> zip(const QStringList& files, const QString& destination, const Progress& progress = {},
                       QString* unreadable = nullptr);

// "<name> styled.<format>" in folder for every readable image, beautified
// with the preset through the output pipeline's beautifier (images as they
// are without one), encoded in format. The number of files written.
int beautifyInto(const QStringList& images, const QString& folder, const QString& format,
                 const BeautifyPreset& preset, const OutputPipeline::Beautifier& beautifier,
                 const Progress& progress = {});

// The user-facing actions: ask where, write off the GUI thread, report the
// outcome in a toast.
QCoro::Task<> exportPDF(QStringList paths);
QCoro::Task<> exportZIP(QStringList paths);
QCoro::Task<> beautifyAndExport(QStringList paths);

// The share menu (applications that open the files' types, and e-mail),
// shown at the anchor or else at the pointer; nothing for an empty list.
void share(const QStringList& paths, QWidget* anchor);
// Sends the files to a nearby device (KDE Connect): straight to the only
// device in reach, or to the one picked from a menu when there are several;
// a toast says what happens. Not offered while no device is in reach
// (NearbyShare::available); a toast says so if called then.
void sendNearby(const QStringList& paths);

} // namespace HistoryBatch
