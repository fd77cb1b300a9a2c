// The editor model's caption lines: transcription, the language choice,
// editing by hand, saving into the sidecar after a pause in editing, and
// the SubRip file and plain transcript made from them.

#include "Recording/VideoEditorModel.h"

#include "Platform/Clock.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Shell/ClipboardWriter.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QFileInfo>
#include <QFuture>
#include <QLocale>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kSavePauseMs = 500;
constexpr double kMessageSeconds = 2.2;
constexpr double kShortestEdgeLine = 0.2;

const QString& outsideHistoryText() {
    static const QString text = QStringLiteral(
        "Captions of files outside the history are kept only while this window is open. Save SRT\u2026 keeps them.");
    return text;
}

VideoEditorModel::Transcriber& transcriberSlot() {
    static VideoEditorModel::Transcriber slot;
    return slot;
}

QString& localeSlot() {
    static QString slot;
    return slot;
}

// User-perceived characters.
int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

void sortByStart(std::vector<CaptionLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const CaptionLine& a, const CaptionLine& b) { return a.start < b.start; });
}

std::vector<CaptionLine>::iterator findLine(std::vector<CaptionLine>& lines, const QUuid& id) {
    return std::find_if(lines.begin(), lines.end(), [&](const CaptionLine& l) { return l.id == id; });
}

// The lines and language into the sidecar record the model keeps.
void adoptLines(std::optional<RecordingTimeline>& record, const std::vector<CaptionLine>& lines,
                const QString& language) {
    if (!record) record = RecordingTimeline(std::vector<ClickMark>{}, false);
    record->captions = lines;
    record->captionsLanguage = language;
}

QCoro::Task<> seekQuietly(std::shared_ptr<VideoEditorModel> model, double seconds) {
    auto seeking = model->player().seek(seconds);
    co_await std::move(seeking);
}

} // namespace

// What the debounced save and the sidecar writes share. Edits count up;
// a write carries the count of the lines it holds, and the lines are
// pending while the last successful write is older than the last edit.
// A write copies the model's sidecar record on the pool (a studio record
// is megabytes), so the record is changed only while no write runs; the
// writer holds the model until it is done.
struct VideoEditorModel::CaptionSaving {
    struct Lines {
        std::vector<CaptionLine> captions;
        QString language;
        quint64 edit = 0;
    };
    QString movie;
    TimerHandle pause;
    quint64 edited = 0;
    quint64 written = 0;
    bool writing = false;
    std::optional<Lines> queued; // the newest lines not yet handed to a write
    // The model opened without a record: a sidecar there that was not read
    // (damaged, or more lines than are read) is moved aside, not
    // overwritten, by the first write.
    bool setAsideFirst = false;
    QFuture<std::optional<QString>> current; // the write under way
    bool toldOutsideHistory = false;

    void ended(quint64 edit, const std::optional<QString>& failure, VideoEditorModel* model) {
        if (!failure) {
            written = std::max(written, edit);
            if (model) emit model->captionsWritten(true);
            return;
        }
        if (edit <= written) return; // newer lines are on the disk already
        Toast::show(QStringLiteral("Could not save captions: ") + *failure, kMessageSeconds);
        if (model) emit model->captionsWritten(false);
    }
};

void VideoEditorModel::setTranscriberForTesting(Transcriber transcriber) { transcriberSlot() = std::move(transcriber); }

void VideoEditorModel::setLocaleNameForTesting(const QString& name) { localeSlot() = name; }

std::shared_ptr<VideoEditorModel::CaptionSaving> VideoEditorModel::captionSaving() {
    if (!m_captionSaving) {
        m_captionSaving = std::make_shared<CaptionSaving>();
        m_captionSaving->movie = m_path;
        m_captionSaving->setAsideFirst = !m_timeline;
    }
    return m_captionSaving;
}

// Transcription

void VideoEditorModel::transcribe() {
    // One at a time; the task holds the model until it ends.
    if (m_transcribing) return;
    Usage::count(QStringLiteral("video.transcribe"));
    setTranscribing(true);
    detach(runTranscription(shared_from_this()));
}

QCoro::Task<> VideoEditorModel::runTranscription(std::shared_ptr<VideoEditorModel> model) {
    VideoEditorModel& m = *model;
    const QString movie = m.m_path;
    const QString language = m.m_captionLanguage;
    // The transcription, by the test's transcriber when one is set.
    std::optional<Captions::Transcription> result;
    std::optional<QString> failure;
    try {
        auto running = transcriberSlot() ? transcriberSlot()(movie, language) : Captions::transcribe(movie, language);
        result = co_await std::move(running);
    } catch (const CancelledError&) {
        // The application is quitting.
    } catch (const std::exception& e) {
        failure = describeError(e);
    }
    m.setTranscribing(false);
    // A failure keeps lines, timeline and look.
    if (!result) {
        if (failure) Toast::show(*failure, kMessageSeconds);
        co_return;
    }
    // The transcription wrote the sidecar: read it again, off the GUI
    // thread (a studio sidecar can be large).
    auto reading = runBlocking([movie] { return TimelineStore::load(movie); });
    std::optional<RecordingTimeline> timeline = co_await std::move(reading);
    // A caption write may be reading the record: it is replaced after.
    while (m.m_captionSaving && m.m_captionSaving->current.isRunning()) {
        QFuture<std::optional<QString>> writing = m.m_captionSaving->current;
        co_await writing;
    }
    m.m_timeline = std::move(timeline);
    // The new lines replace the old ones; with any, the captions show.
    m.setCaptions(std::move(result->lines));
    if (!m.m_captions.empty()) {
        StudioStyle style = m.m_style;
        style.captions = true;
        m.setStyle(style);
        m.refreshPreview();
    } else {
        // None: say why, when the recording had no microphone.
        const bool microphoneOff = m.m_timeline && m.m_timeline->microphone == false;
        Toast::show(microphoneOff ? QStringLiteral("No speech found. The microphone was off for this recording: turn "
                                                   "on Settings, Recording, Record the microphone")
                                  : QStringLiteral("No speech found in this recording"),
                    kMessageSeconds);
    }
}

// Languages

QString VideoEditorModel::chooseCaptionLanguage(const QStringList& list, const QString& locale) {
    if (list.isEmpty()) return QStringLiteral("en-US");
    const QString wanted = QString(locale).replace(u'_', u'-');
    for (const QString& entry : list)
        if (QString(entry).replace(u'_', u'-') == wanted) return entry;
    const QLocale::Language language = QLocale(locale).language();
    QString code = language == QLocale::C || language == QLocale::AnyLanguage ? QString()
                                                                              : QLocale::languageToCode(language);
    if (code.isEmpty()) code = QStringLiteral("en");
    for (const QString& entry : list)
        if (entry.startsWith(code)) return entry;
    for (const QString& entry : list)
        if (entry.startsWith(u"en")) return entry;
    return list.front();
}

void VideoEditorModel::loadCaptionLanguages() {
    if (!m_captionLanguages.isEmpty()) return;
    setCaptionLanguages(Captions::onDeviceLanguages());
    if (m_captionLanguages.contains(m_captionLanguage)) return;
    const QString locale = localeSlot().isEmpty() ? QLocale::system().name() : localeSlot();
    setCaptionLanguage(chooseCaptionLanguage(m_captionLanguages, locale));
}

// Editing

void VideoEditorModel::setCaptions(std::vector<CaptionLine> v) {
    m_captionLookup = CaptionLookup(v);
    ++m_captionsRevision;
    assign(m_captions, std::move(v));
}

std::optional<QUuid> VideoEditorModel::currentCaptionID() const {
    const std::optional<size_t> at = m_captionLookup.at(m_playhead);
    if (!at) return std::nullopt;
    return m_captions[*at].id;
}

int VideoEditorModel::replaceInCaptions(const QString& find, const QString& replacement) {
    // Spaces and tabs only: line breaks stay part of the find text.
    qsizetype from = 0, to = find.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(find[from])) ++from;
    while (to > from && blank(find[to - 1])) --to;
    const QString needle = find.mid(from, to - from);
    if (needle.isEmpty() || m_captions.empty()) return 0;
    // Literally, in any case; each changed line counts once.
    std::vector<CaptionLine> lines = m_captions;
    int changed = 0;
    for (CaptionLine& line : lines) {
        QString text = line.text;
        text.replace(needle, replacement, Qt::CaseInsensitive);
        if (text != line.text) {
            line.text = std::move(text);
            ++changed;
        }
    }
    // One edit for all the lines changed.
    if (changed > 0) {
        setCaptions(std::move(lines));
        captionsEdited();
    }
    return changed;
}

QUuid VideoEditorModel::addCaptionAtPlayhead() {
    const double p = std::max(m_playhead, 0.0);
    const double start = std::min(p, std::max(m_duration - 0.5, 0.0));
    double next = m_duration;
    for (const CaptionLine& line : m_captions)
        if (line.start > start) {
            next = line.start;
            break;
        }
    const double end = std::max(start + 0.5, std::min(next, start + 2.0));
    CaptionLine line;
    line.id = QUuid::createUuid();
    line.start = start;
    line.end = end;
    std::vector<CaptionLine> lines = m_captions;
    lines.push_back(line);
    sortByStart(lines);
    setCaptions(std::move(lines));
    captionsEdited();
    return line.id;
}

void VideoEditorModel::splitCaption(const QUuid& id) {
    std::vector<CaptionLine> lines = m_captions;
    auto it = findLine(lines, id);
    if (it == lines.end()) return;
    const QStringList words = it->text.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2) return;
    const qsizetype half = words.size() / 2;
    const QString first = words.mid(0, half).join(u' ');
    const QString second = words.mid(half).join(u' ');
    const int c1 = graphemes(first), c2 = graphemes(second);
    const double t = it->start + (it->end - it->start) * c1 / std::max(c1 + c2, 1);
    CaptionLine after;
    after.id = QUuid::createUuid();
    after.start = t;
    after.end = it->end;
    after.text = second;
    it->end = t;
    it->text = first;
    lines.insert(it + 1, after);
    setCaptions(std::move(lines));
    captionsEdited();
}

void VideoEditorModel::mergeWithNext(const QUuid& id) {
    std::vector<CaptionLine> lines = m_captions;
    auto it = findLine(lines, id);
    if (it == lines.end() || it + 1 == lines.end()) return;
    const CaptionLine next = *(it + 1);
    lines.erase(it + 1);
    it->text = it->text + u' ' + next.text;
    it->end = std::max(it->end, next.end);
    setCaptions(std::move(lines));
    captionsEdited();
}

void VideoEditorModel::nudge(const QUuid& id, CaptionEdge edge, double by) {
    std::vector<CaptionLine> lines = m_captions;
    auto it = findLine(lines, id);
    if (it == lines.end() || !std::isfinite(by)) return;
    CaptionLine& line = *it;
    double seekTo = 0;
    if (edge == CaptionEdge::end) {
        double end = line.end + by;
        if (m_duration > 0) end = std::min(end, m_duration);
        line.end = std::max(end, line.start + kShortestEdgeLine);
        seekTo = std::max(line.end - 0.3, line.start);
    } else {
        // The length rule first, then the floor: a start never goes below 0,
        // even when the line then stays shorter than 0.2 s.
        const double start = std::min(std::max(line.start + by, 0.0), line.end - kShortestEdgeLine);
        line.start = std::max(start, 0.0);
        seekTo = line.start;
    }
    sortByStart(lines);
    setCaptions(std::move(lines));
    detach(seekQuietly(shared_from_this(), seekTo));
    captionsEdited();
}

// Saving

void VideoEditorModel::captionsEdited() {
    std::shared_ptr<CaptionSaving> saving = captionSaving();
    ++saving->edited;
    // A new pause replaces the one under way; the model may be gone by then.
    saving->pause = Clock::current().schedule(kSavePauseMs, [weak = weak_from_this()] {
        if (std::shared_ptr<VideoEditorModel> model = weak.lock()) model->saveCaptions();
    });
}

bool VideoEditorModel::captionsPending() const {
    return m_captionSaving && m_captionSaving->written < m_captionSaving->edited;
}

void VideoEditorModel::saveCaptions() {
    std::shared_ptr<CaptionSaving> saving = captionSaving();
    saving->pause.cancel();
    const quint64 edit = ++saving->edited;
    // A movie outside the history has no sidecar: its lines stay here.
    if (!TimelineStore::keepsTimeline(m_path)) {
        saving->written = edit;
        if (!saving->toldOutsideHistory) {
            saving->toldOutsideHistory = true;
            Toast::show(outsideHistoryText(), kMessageSeconds);
        }
        refreshPreview();
        return;
    }
    // The model keeps the record it writes; while a write reads the
    // record, the writer brings it up to date afterwards.
    saving->queued = CaptionSaving::Lines{m_captions, m_captionLanguage, edit};
    if (!saving->writing) {
        adoptLines(m_timeline, m_captions, m_captionLanguage);
        saving->writing = true;
        detach(writeCaptions(saving, QPointer<VideoEditorModel>(this)));
    }
    emit changed();
    refreshPreview();
}

QCoro::Task<> VideoEditorModel::writeCaptions(std::shared_ptr<CaptionSaving> saving, QPointer<VideoEditorModel> weak) {
    // Started by the living model, which the writer holds until it is done.
    const std::shared_ptr<VideoEditorModel> model = weak->shared_from_this();
    // One write at a time; lines handed over meanwhile replace each other.
    while (saving->queued) {
        CaptionSaving::Lines lines = std::move(*saving->queued);
        saving->queued.reset();
        adoptLines(model->m_timeline, lines.captions, lines.language);
        // Nothing changes the record until this write has ended.
        const RecordingTimeline* record = &*model->m_timeline;
        saving->current = QtConcurrent::run([record, movie = saving->movie, aside = std::exchange(saving->setAsideFirst, false)] {
            if (aside) TimelineStore::loadSettingAside(movie);
            return TimelineStore::save(*record, movie);
        });
        QFuture<std::optional<QString>> writing = saving->current;
        const std::optional<QString> failure = co_await writing;
        saving->ended(lines.edit, failure, model.get());
    }
    saving->writing = false;
}

void VideoEditorModel::flushCaptions(bool wait) {
    if (!m_captionSaving) return;
    std::shared_ptr<CaptionSaving> saving = m_captionSaving;
    // Lines waiting for the pause, or whose write failed, go now.
    if (saving->pause.isActive() || (captionsPending() && !saving->queued && !saving->writing)) saveCaptions();
    if (!wait) return;
    // Quitting: nothing runs the writer any more, so write here.
    saving->current.waitForFinished();
    if (saving->queued) {
        const CaptionSaving::Lines lines = std::move(*saving->queued);
        saving->queued.reset();
        adoptLines(m_timeline, lines.captions, lines.language);
        if (std::exchange(saving->setAsideFirst, false)) TimelineStore::loadSettingAside(saving->movie);
        saving->ended(lines.edit, TimelineStore::save(*m_timeline, saving->movie), this);
    }
}

// SubRip and transcript

QCoro::Task<> VideoEditorModel::exportSRT() {
    if (m_captions.empty()) co_return;
    std::shared_ptr<VideoEditorModel> self = shared_from_this();
    // Where to save, asked with the movie's name.
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.suggestedName = QFileInfo(m_path).completeBaseName() + QStringLiteral(".srt");
    request.nameFilters = {QStringLiteral("SubRip (*.srt)")};
    auto asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty() || chosen.front().isEmpty()) co_return;
    // UTF-8, replacing the file in one rename.
    const QByteArray bytes = Captions::srt(self->m_captions, self->m_trimStart, self->m_trimEnd).toUtf8();
    auto writing = runBlocking([path = chosen.front(), bytes] { return SafeFiles::replaceInPlace(path, bytes, SafeFiles::Access::user); });
    const std::optional<QString> failure = co_await std::move(writing);
    Toast::show(failure ? QStringLiteral("Could not save captions: ") + *failure : QStringLiteral("Captions saved"),
                kMessageSeconds);
}

void VideoEditorModel::copyTranscript() {
    auto* data = new QMimeData;
    data->setText(Captions::transcript(m_captions));
    Toast::show(ClipboardWriter::put(data) ? QStringLiteral("Transcript copied")
                                           : QStringLiteral("Could not copy the transcript"),
                kMessageSeconds);
}
