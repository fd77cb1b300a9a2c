// transcribe_recording: the speech of a movie as timed caption lines and a
// transcript, reusing the captions saved with a History recording, and on
// request a SubRip file at a place the agent names.

#include "Agent/AgentFiles.h"
#include "Agent/VideoActions.h"
#include "History/HistoryRecord.h"
#include "Platform/PlatformWords.h"
#include "Recording/Captions/Captions.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace VideoActions {

namespace {

// Where the SubRip file goes: a place agents may write to
// (AgentFiles::checkDestination), ending in ".srt", in an existing folder,
// and when something is there already a regular file that is not the
// recording. Checked before anything is transcribed; whether it may be
// replaced is the write's.
QString subRipTarget(const QString& given, const QString& movie) {
    QString target = AgentFiles::checkDestination(given, QStringLiteral("srt_path"));
    if (!target.endsWith(QStringLiteral(".srt"), Qt::CaseInsensitive))
        target = AgentFiles::checkDestination(target + QStringLiteral(".srt"), QStringLiteral("srt_path"));
    const QFileInfo info(target);
    if (info.isDir()) throw ToolError(target + QStringLiteral(" is a folder. Pass a file path ending in .srt."));
    if (info.exists() && !info.isFile())
        throw ToolError(target + QStringLiteral(" is not a regular file. Pass the path of a regular .srt file."));
    if (info.exists() && info.canonicalFilePath() == QFileInfo(movie).canonicalFilePath())
        throw ToolError(QStringLiteral("srt_path names the recording itself. Pass another path."));
    if (!QFileInfo(info.absolutePath()).isDir())
        throw ToolError(QStringLiteral("The folder ") + info.absolutePath() + QStringLiteral(" does not exist."));
    return target;
}

// Writes the SubRip text; an existing file only with overwrite.
void writeSubRip(const QString& target, const QString& text, bool overwrite) {
    AgentFiles::checkDestination(target, QStringLiteral("srt_path")); // again: transcribing took a while
    const QFileInfo info(target);
    if ((info.exists() || info.isSymLink()) && !overwrite)
        throw ToolError(target + QStringLiteral(" already exists. Pass overwrite: true to replace it."));
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        throw ToolError(target + QStringLiteral(" is not a regular file. Pass the path of a regular .srt file."));
    if (!AgentFiles::writeAtomically(target, text.toUtf8()))
        throw ToolError(QStringLiteral("Could not write ") + target + QStringLiteral("."));
}

Json linesJson(const std::vector<CaptionLine>& lines) {
    Json out = Json::array();
    for (const CaptionLine& line : lines)
        out.push_back(Json{{"start", rounded(line.start, 2)}, {"end", rounded(line.end, 2)}, {"text", line.text.toStdString()}});
    return out;
}

} // namespace

QCoro::Task<ToolOutput> transcribe(ToolArgs args, ToolContext context) {
    // The file, which must be a movie by its name, and where the SubRip
    // file would go.
    auto resolving = AgentFiles::resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString file = co_await std::move(resolving);
    const QString name = QFileInfo(file).fileName();
    if (HistoryRecord::kindOf(file) != HistoryRecord::Kind::video)
        throw ToolError(QStringLiteral("transcribe_recording works on MP4/MOV recordings; ") + name +
                        QStringLiteral(" is not one."));
    std::optional<QString> srtTarget;
    if (const std::optional<QString> given = args.string(QStringLiteral("srt_path")); given && !given->isEmpty())
        srtTarget = subRipTarget(*given, file);

    // The captions saved with a History recording (none elsewhere).
    auto loading = runBlocking([file] { return TimelineStore::load(file); });
    const std::optional<RecordingTimeline> timeline = co_await std::move(loading);
    const std::vector<CaptionLine> saved = timeline ? timeline->captions : std::vector<CaptionLine>{};
    const QString savedLanguage = timeline ? timeline->captionsLanguage.value_or(QString()) : QString();

    // Reused, or recognised anew.
    std::vector<CaptionLine> lines;
    QString language;
    const bool reuse = !saved.empty() && !args.boolean(QStringLiteral("redo")).value_or(false);
    if (reuse) {
        lines = saved;
        language = savedLanguage;
    } else {
        const QString working = platformText(QStringLiteral("Transcribing on this Mac\u2026"));
        context.progress(0.1, 1.0, working);
        std::optional<QString> asked = args.string(QStringLiteral("language"));
        if (!asked || asked->isEmpty()) asked = savedLanguage.isEmpty() ? std::nullopt : std::optional(savedLanguage);
        // Clients that reset their time-out on progress wait through long movies.
        Captions::Progress progress = [context, working](double consumed, double total) {
            const double done = total > 0 ? std::clamp(consumed / total, 0.0, 1.0) : 0.0;
            context.progress(0.1 + 0.85 * done, 1.0, working);
        };
        try {
            auto recognizing = Captions::transcribe(file, asked, context.cancellation, std::move(progress));
            Captions::Transcription made = co_await std::move(recognizing);
            lines = std::move(made.lines);
            language = made.language;
        } catch (const CancelledError&) {
            throw;
        } catch (const AppError& e) {
            throw ToolError(e.message() + Captions::availableLanguagesSentence());
        }
    }

    // The answer, then the SubRip file.
    ToolOutput output;
    output.json = Json{{"file", name.toStdString()},
                       {"language", language.toStdString()},
                       {"lines", linesJson(lines)},
                       {"transcript", Captions::transcript(lines).toStdString()},
                       {"reused_saved_captions", reuse}};
    if (srtTarget) {
        const QString text = Captions::srt(lines, 0, std::numeric_limits<double>::infinity());
        auto writing = runBlocking([target = *srtTarget, text, overwrite = args.boolean(QStringLiteral("overwrite"))
                                                                         .value_or(false)] {
            writeSubRip(target, text, overwrite);
        });
        co_await std::move(writing);
        output.json["srt_path"] = srtTarget->toStdString();
    }
    if (lines.empty())
        output.notes << QStringLiteral("No speech was found. Was the microphone or system audio on while recording?");
    if (!AgentFiles::isInHistory(file))
        output.notes << QStringLiteral("Captions are saved only for captures in Framelux's history.");
    output.summary = lines.empty() ? QStringLiteral("No speech found in ") + name
                                   : QStringLiteral("Transcribed ") + QString::number(lines.size()) +
                                         QStringLiteral(" lines from ") + name;
    co_return output;
}

} // namespace VideoActions
