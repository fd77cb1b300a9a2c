#pragma once
// Where agent tools turn their file arguments into files and images, and
// their results back into files: capture ids and paths, the input image of
// an image tool, new captures in the history, extra copies, the shared
// output options, the description of a file in a result, and the preview
// image a result carries. Opening a capture that the calling session did
// not make itself needs the user's history permission: every id and every
// path that leads into Framelux's own folders passes that check here.
// Runs on the GUI thread; decoding and encoding run on the thread pool.

#include "Agent/AgentJSON.h"
#include "Agent/AgentTools.h"
#include "Capture/CaptureContext.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace AgentFiles {

// The input image of an image tool.
struct LoadedImage {
    QImage image;
    std::optional<QString> path;    // the file whose pixels these are; none for the clipboard and document pages
    std::optional<QString> project; // the capture's editable project file, when it has one
    std::optional<QString> document; // the PDF or document a rendered page comes from
    int page = 0;                    // that page, 1 = first
};

// The file named by the argument idKey (a capture id) or else pathKey (a
// path). Neither: "Pass `<idKey>` (from Framelux's history) or `<pathKey>`
// (an absolute file path)."
QCoro::Task<QString> resolve(ToolArgs args, ToolContext context, QString idKey, QString pathKey);
// The capture's file in the history folder (exact name, else the first name
// equal after normalising spaces, composition and case); ids starting with
// "/" or "~" are paths. Asks for history access unless the session owns it.
QCoro::Task<QString> resolveID(QString id, ToolContext context);
// A leading "~" or "~/" as the home folder; other paths as they are.
QString expandHome(const QString& path);
// A path argument with "~" expanded, cleaned; a relative one is refused
// (the app's working folder is nothing an agent can know): "`<argument>`
// must be an absolute path (or start with "~/"): “<given>”."
QString absolutePath(const QString& given, const QString& argument);
// absolutePath(); must be an existing regular file, else "File not found:
// <path>". Never opens the file.
QString resolvePath(const QString& path, const QString& argument = QStringLiteral("path"));
// A resolved path that leads into the history, projects or timelines folder
// asks for history access unless it is a capture the session owns.
QCoro::Task<> checkPrivate(QString path, ToolContext context, QString shownName);

// From "from_clipboard", else "capture_id" or "path" with "page" for PDFs
// and documents.
QCoro::Task<LoadedImage> image(ToolArgs args, ToolContext context);

// Writes a new capture into the history (format, else the imageFormat
// preference, else PNG; PNG for JPEG with transparency) and makes it the
// session's own. "Could not save the image." when encoding or writing fails.
QCoro::Task<QString> store(QImage image, std::optional<QString> format, ToolContext context,
                           CaptureContext captureContext);

// Copies a file into a folder or onto a file path, re-encoding for png,
// jpg, jpeg, heic and webp targets. Written through a temporary file and a
// rename; never onto the source or into Framelux's data and settings
// folders; an existing target is replaced only with overwrite and only
// when it is a regular image, movie or PDF file, else the copy takes the
// next free name.
QCoro::Task<QString> saveCopy(QString source, QString destination, std::optional<QImage> image, bool overwrite);
// The path itself when free, else "stem (2).ext", "stem (3).ext", ...
QString uniqueSibling(const QString& path);

// The guard of every file an agent tool writes outside the history. Refuses
// a place inside Framelux's data or settings folders (after following
// links). A target that is taken (it exists, is a link, or `claimed` says
// so) is replaced only with overwrite, and only when it is none of
// `inputs`, no link, and a regular file that holds what its name says (or
// one claimed); with overwrite anything else is refused; otherwise the
// copy takes the next free "stem (n).ext". Never writes.
QString writableTarget(const QString& target, bool overwrite, const QStringList& inputs,
                       const std::function<bool(const QString&)>& claimed = {});

// The places agent tools may write into: the user's home, the drives the
// user mounted and the save folder; never Framelux's own folders.
struct WritablePlaces {
    QString home;
    QStringList drives;  // /media/<user> and /run/media/<user>
    QString saveFolder;  // empty: none
    QStringList own;     // Framelux's data and settings folders
    // This user's, the save folder from the settings unless withSaveFolder
    // is false (for a tool that is choosing the save folder itself).
    static WritablePlaces current(bool withSaveFolder = true);
};
// The one check of every place an agent tool writes to (`save_to`,
// `destination`, `srt_path`, the save folder it sets, and each file a copy
// or export makes there). Answers the path absolute and clean; refuses
// with a sentence naming the argument and the rule a path that is relative
// or holds control characters, lies in Framelux's own folders, lies
// outside the home, the drives and the save folder, passes through a
// symbolic link below one of those (the last part too), or lies in a
// hidden folder of the home (~/.config, ~/.ssh, ...). Never writes.
QString checkDestination(const QString& given, const QString& argument,
                         const WritablePlaces& places = WritablePlaces::current());
// The arguments that name a place to write to, checked with
// checkDestination() before any tool runs.
const QStringList& destinationArguments();
// The image as file data of the format (jpg drawn over white first); none
// when it cannot be encoded as that very format. Runs anywhere.
std::optional<QByteArray> encodedAs(const QImage& image, const QString& format);
// Writes the bytes through a temporary file beside the target, renamed over
// it once complete.
bool writeAtomically(const QString& target, const QByteArray& bytes);

// "copy_to_clipboard", "show_thumbnail", "save_to" and "overwrite", in that order.
QCoro::Task<> applyOutputOptions(ToolArgs args, QString path, std::optional<QImage> image, ToolOutput* output);

// Directly in the history folder (not a subfolder).
bool isInHistory(const QString& path);
// {"path", "kind", "capture_id", "editable_project", "width", "height", "bytes"};
// kind "file" for a file that holds no image, movie, PDF or document.
Json describe(const QString& path);

// Adds the result's preview as the user's image-sharing choice allows:
// nothing without `wanted`. Never fails the tool. A cancelled token stops
// the text recognition of a masked or text-only preview, and then nothing
// is attached.
QCoro::Task<> attachPreview(QImage image, ToolOutput* output, bool wanted, CancellationToken cancellation = {});
// The same from an image already reduced by reduced() (scale as it gave),
// its Base64 text within `budget` bytes (results with several previews
// share previewBudgetBytes among them).
QCoro::Task<> attachReducedPreview(QImage working, double scale, ToolOutput* output, bool wanted,
                                   CancellationToken cancellation = {}, qsizetype budget = 0);
// attachPreview() of the image that the PNG file pngData makes of `image`
// reads back as (ImageUtils::asReadFromPNG), without encoding or reading
// it; false when that image is not known without reading the file.
QCoro::Task<bool> attachStoredPNGPreview(QImage image, ToolOutput* output, CancellationToken cancellation = {});

// Previews are at most this many pixels on their longer side, and their
// Base64 text at most budgetBytes (clients refuse results much past 1 MB).
inline constexpr int previewMaxSide = 1568;
inline constexpr qsizetype previewBudgetBytes = 700000;

// The encoded preview: its bytes, MIME type, pixel size and the scale from
// the full image, its Base64 text within `budget` bytes (0: the whole
// previewBudgetBytes). Runs anywhere; none when nothing could be encoded.
struct EncodedPreview {
    QByteArray base64;
    QString mime;
    QSize size;
    double scale = 1;
};
std::optional<EncodedPreview> encodePreview(const QImage& working, double scale, qsizetype budget = 0);
// The image reduced to previewMaxSide on its longer side, and the scale used.
std::pair<QImage, double> reduced(const QImage& image);

} // namespace AgentFiles
