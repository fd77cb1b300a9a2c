#pragma once
// The image tools of the agent server: annotate_image,
// redact_sensitive_data, remove_background, beautify_image, combine_images
// and export_captures. Each editing tool loads its input, makes a headless
// EditorModel for the call, changes it and hands it to save(), the one
// pipeline that stores the result in the history, writes its project,
// applies the output options and attaches the preview. Handlers keep no
// state between calls; GUI thread, with rendering, encoding and writing on
// the thread pool.

#include "Agent/AgentFiles.h"
#include "Agent/AgentTools.h"
#include "Editor/BackgroundStyle.h"
#include "Platform/TextEngine.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorModel;

namespace AnnotateActions {

// Schema::output() with save, open_in_editor and format.
const Json& editOutput();
// The six declarations in their order; a tool whose handler is not built
// yet has no run function.
const std::vector<AgentTool>& declarations();
// The image group of the registry: the declarations that have a handler.
const std::vector<AgentTool>& tools();

// The model of one call: the capture's editable project when keepExisting
// and it opens (read and decoded off the GUI thread), else a new model on
// the input's pixels at the project's scale (at least 1). Its sourcePath is
// the input's file. Never fails.
QCoro::Task<std::shared_ptr<EditorModel>> model(AgentFiles::LoadedImage input, bool keepExisting);
// The picture of a file a tool combines or puts behind a subject: page 1
// of a PDF (any letter case), else its image (EditorModel::readPicture).
// Blocking: call it off the GUI thread.
std::optional<QImage> picture(const QString& path);
// The size picture() gives, read from the file's header; none for movies
// and files without a picture.
std::optional<QSize> pictureSize(const QString& path);

// A style by id or label, ignoring case and blanks.
std::optional<BackgroundStyle> background(const QString& text);
// preset, style (else background), padding, corner_radius and
// window_shadow applied to the model; with none of them the active preset.
void applyBackground(const ToolArgs& args, EditorModel& model);

// Clamps of the background arguments; NaN gives 0.
inline constexpr double maxPadding = 600;
inline constexpr double maxCornerRadius = 200;
// The padding a style gets when the model has none and none is given.
inline constexpr double stylePadding = 64;

// Renders and stores the edit (a new capture, or over its history capture
// with save "replace"), writes its project, tells the history, shows the
// notice, applies the output options, opens the editor when asked and
// attaches the preview. The summary gets " → <file name>".
QCoro::Task<ToolOutput> save(std::shared_ptr<EditorModel> model, AgentFiles::LoadedImage input, ToolArgs args,
                             ToolContext context, QString summary);

QCoro::Task<ToolOutput> beautify(ToolArgs args, ToolContext context);

// annotate_image: the operations, in order, on one headless model, then
// saved like every edit with `annotations_added`. A problem of one operation
// is a note; a bad `operations`, a cancel before an operation and a failing
// background end the call with nothing saved.
QCoro::Task<ToolOutput> annotate(ToolArgs args, ToolContext context);
// At most this many operations a call.
inline constexpr int maxOperations = 200;

// Found text an operation aims at: the matched characters grown by the
// padding, and the whole recognised line holding them.
struct TextTarget {
    QRectF box;
    QRectF line;
};
// The top-left corner of a label of `size` on one side ("above", "right",
// "left", anything else below; below near the bottom goes above) of the
// target. Only the canvas height is read.
QPointF place(QSizeF size, const TextTarget& target, const QString& position, double gap, QSizeF canvas);
// Where an arrow of about `length` pointing at the box starts: below-left,
// below-right, above-right, above-left, the first 12 px inside the image.
QPointF arrowStart(const QRectF& box, QSizeF image, double length);
// Just outside the box (8 % past its edge) from its centre towards `toward`.
QPointF edgePoint(const QRectF& box, QPointF toward);
// The largest rectangle of the ratio ("16:9", "4/3", "3x2") centred in size;
// none for a ratio that does not read.
std::optional<QRectF> centredCrop(QSizeF size, const QString& aspect);
// The PostScript name of a font choice's label (any case) or an installed
// font; none for "system" and names unknown here (the bold system font).
std::optional<QString> fontName(const std::optional<QString>& name);

// redact_sensitive_data: one reading of the picture's text finds the
// scanner's kinds and every also_redact text; text annotations of the
// capture's project are matched too and masked. Reports the findings (their
// text only with redactForAgents off), or covers each with a redaction
// burned into a new capture.
QCoro::Task<ToolOutput> redact(ToolArgs args, ToolContext context);
// The one text reading of a redaction, on the thread pool: the lines of the
// picture read with the options given (accurate, no language correction,
// text on panels). Throws when the text cannot be read. Process-wide; an
// empty function restores TextEngine::recognize.
using TextReader = std::function<std::vector<RecognizedTextLine>(const QImage&, const TextRecognitionOptions&)>;
void setTextReader(TextReader reader);
// The installed reader, else TextEngine::recognize. Blocking.
std::vector<RecognizedTextLine> readText(const QImage& image, const TextRecognitionOptions& options);

// combine_images: the captures (the first maxCombined of them) stacked
// into one new capture. The canvas size is worked out from the files'
// headers and refused past EditorModel::kMaxImageSide before anything is
// decoded.
QCoro::Task<ToolOutput> combine(ToolArgs args, ToolContext context);
inline constexpr qsizetype maxCombined = 12;

// export_captures: the captures (at most maxExported) written as files,
// one PDF or one ZIP archive into a folder or file of the agent's choosing,
// else the save folder. Every target is chosen and checked before anything
// is written; nothing goes into Framelux's own folders, through a link or
// over a file that is not a regular file of its kind.
QCoro::Task<ToolOutput> exportCaptures(ToolArgs args, ToolContext context);
inline constexpr qsizetype maxExported = 500;
// The file a PDF or ZIP export writes: the save folder or the destination
// folder with defaultName in it, or the destination path itself, `ext`
// appended unless it ends in it (in any letter case).
QString fileDestination(const std::optional<QString>& destination, const QString& defaultName, const QString& ext);

// remove_background: the subjects cut out, on transparency, a style, a
// colour or another picture.
QCoro::Task<ToolOutput> removeBackground(ToolArgs args, ToolContext context);
// An 8 x 8 picture of the colour: a solid backdrop.
QImage solid(const QColor& color);

} // namespace AnnotateActions
