// Transcription: permission, language, the movie's sound streamed to the
// recogniser, grouping, and the lines stored in the recording's timeline.

#include "Recording/Captions/Captions.h"

#include "Platform/AudioReader.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Recording/Timeline/TimelineStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace Captions {
namespace {

const QString kEnglish = QStringLiteral("en-US");

QString turnedOff() {
    return platformText(QStringLiteral("Speech recognition is turned off for Framelux. Allow it in System Settings, "
                                       "Privacy and Security, Speech Recognition."));
}
QString noSound() {
    return platformText(QStringLiteral(
        "This recording has no sound. Turn on the microphone or system audio when recording to get captions."));
}
QString unreadableAudio() { return platformText(QStringLiteral("Could not read the recording's audio.")); }

// The language to recognise in: the one asked for by name when there is a
// model for it (no other stands in for it); without a name the system's,
// else English when there is a model for it.
QString chosenLanguage(const std::optional<QString>& asked) {
    const QStringList available = SpeechRecognizer::current().languages();
    const bool named = asked && !asked->isEmpty();
    const QString requested = named ? *asked : QLocale::system().name().replace(u'_', u'-');
    for (const QString& language : available)
        if (language.compare(requested, Qt::CaseInsensitive) == 0) return language;
    const QString refusal = platformText(QStringLiteral("Speech recognition does not support %1.").arg(requested));
    if (named) throw UnsupportedLanguage(refusal);
    if (available.contains(kEnglish)) return kEnglish;
    qWarning("Framelux: no speech model for %s; the English one comes with the package pocketsphinx-en-us",
             qPrintable(requested));
    throw CaptionsFailure(refusal);
}

// A float sample as 16 bits the way FFmpeg's own conversion makes it
// (scaled by 2^15, rounded to even, clipped), so the recogniser hears
// exactly what a 16-bit file of the same sound holds: on synthetic or
// noisy speech a difference of one step in the last bit changes words.
int16_t sample(float v) {
    if (!(v == v)) return 0; // not a number
    return int16_t(std::clamp(std::lrint(std::clamp(v, -2.0f, 2.0f) * 32768.0f), -32768L, 32767L));
}

// How far a recognition has come, written by its worker and read by the
// thread that reports it.
struct Advance {
    std::atomic<double> consumed{0}; // seconds of sound fed
    std::atomic<double> total{0};    // seconds of the longest stream, 0 when unknown
};

// Blocking: every audio stream of the movie, mixed at the recogniser's rate
// and limited to full scale, fed to one recognition as it is decoded. An
// error once words were found keeps them.
std::vector<RecognizedWord> recognize(const QString& movie, const QString& language, const CancellationToken& cancel,
                                      Advance& advance) {
    std::vector<int> streams;
    double total = 0;
    for (const AudioStreamInfo& s : AudioReader::streams(movie)) {
        streams.push_back(s.index);
        if (s.duration && std::isfinite(*s.duration)) total = std::max(total, s.start + *s.duration);
    }
    if (streams.empty()) throw CaptionsFailure(noSound());
    advance.total = total;
    std::unique_ptr<AudioReader> reader;
    try {
        reader = std::make_unique<AudioReader>(movie, streams, true, 0, std::numeric_limits<double>::infinity(),
                                               SpeechRecognizer::kRate);
    } catch (const AppError& e) {
        qWarning("Framelux: the audio of %s cannot be decoded: %s", qPrintable(QFileInfo(movie).fileName()),
                 qPrintable(e.message()));
        throw CaptionsFailure(unreadableAudio());
    }
    std::unique_ptr<SpeechRecognition> recognition = SpeechRecognizer::current().start(language);

    std::exception_ptr failure;
    std::vector<int16_t> pcm;
    try {
        for (;;) {
            cancel.throwIfCancelled();
            const std::vector<float> block = reader->next();
            if (block.empty()) break;
            pcm.resize(block.size());
            std::transform(block.begin(), block.end(), pcm.begin(), sample);
            recognition->feed(pcm.data(), pcm.size());
            advance.consumed = advance.consumed + double(pcm.size()) / SpeechRecognizer::kRate;
        }
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    cancel.throwIfCancelled();
    std::vector<RecognizedWord> words;
    try {
        words = recognition->finish();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure && words.empty()) std::rethrow_exception(failure);
    if (failure)
        qWarning("Framelux: the transcription of %s stopped early; the words found so far are kept",
                 qPrintable(QFileInfo(movie).fileName()));
    return words;
}

// The lines and language replace those of the movie's timeline; the rest of
// it stays. Only History movies keep timelines.
void store(const QString& movie, const std::vector<CaptionLine>& lines, const QString& language) {
    RecordingTimeline timeline =
        TimelineStore::loadSettingAside(movie).value_or(RecordingTimeline(std::vector<ClickMark>{}, false));
    timeline.captions = lines;
    timeline.captionsLanguage = language;
    TimelineStore::save(timeline, movie);
}

} // namespace

QStringList onDeviceLanguages() {
    QStringList languages = SpeechRecognizer::current().languages();
    languages.sort();
    return languages;
}

QString availableLanguagesSentence() {
    return platformText(QStringLiteral(" Languages available on this Mac: ")) +
           onDeviceLanguages().join(QStringLiteral(", ")) + QStringLiteral(".");
}

QCoro::Task<bool> authorize() { co_return PermissionProbe::current().speechRecognition(); }

QCoro::Task<Transcription> transcribe(QString movie, std::optional<QString> language, CancellationToken cancel,
                                      Progress progress) {
    // Quitting ends the transcription without storing anything.
    QObject quitWatch;
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &quitWatch, [cancel] { cancel.cancel(); });

    auto asking = authorize();
    const bool allowed = co_await std::move(asking);
    if (!allowed) throw CaptionsFailure(turnedOff());
    const QString used = chosenLanguage(language);

    const auto advance = std::make_shared<Advance>();
    QTimer reporting;
    if (progress) {
        reporting.setInterval(progressIntervalMs);
        QObject::connect(&reporting, &QTimer::timeout, &reporting,
                         [advance, progress] { progress(advance->consumed, advance->total); });
        reporting.start();
    }
    auto recognizing =
        runBlocking([movie, used, cancel, advance] { return group(recognize(movie, used, cancel, *advance)); });
    std::vector<CaptionLine> lines = co_await std::move(recognizing);
    reporting.stop();
    cancel.throwIfCancelled();
    auto storing = runBlocking([movie, lines, used] { store(movie, lines, used); });
    co_await std::move(storing);
    co_return Transcription{std::move(lines), used};
}

} // namespace Captions
