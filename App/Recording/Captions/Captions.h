#pragma once
// Speech in a recording turned into caption lines, and those lines written
// out as SubRip text or as a plain transcript. Recognition runs on this
// computer only (English, lower case, without punctuation). Lines of History
// movies are stored in the recording's timeline.

#include "Platform/Error.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/Task.h"
#include "Recording/Timeline/RecordingTimeline.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// A transcription that cannot go on; its message is the sentence shown.
class CaptionsFailure : public AppError {
public:
    explicit CaptionsFailure(const QString& message, int code = 1) : AppError(QStringLiteral("Captions"), code, message) {}
};

// A language asked for by name that no speech model here recognises.
class UnsupportedLanguage : public CaptionsFailure {
public:
    explicit UnsupportedLanguage(const QString& message) : CaptionsFailure(message, 2) {}
};

namespace Captions {

struct Transcription {
    std::vector<CaptionLine> lines;
    QString language; // the language actually used, "en-US"
};

// Recognises the speech of every audio track of `movie` in `language` off
// the GUI thread, groups it into lines and, for a movie of the History,
// stores them and the language in its timeline. A language given by name
// must have a model here (else UnsupportedLanguage); none means the
// system's, or English when the system's has no model. Throws
// CaptionsFailure, the media library's error or the recogniser's;
// CancelledError when `cancel` fires or the application quits, and then
// nothing is stored. While the speech is recognised, `progress` is called
// on the calling thread every progressInterval with the seconds of sound
// consumed and the recording's length in seconds (0 when unknown).
using Progress = std::function<void(double consumed, double total)>;
inline constexpr int progressIntervalMs = 2000;
QCoro::Task<Transcription> transcribe(QString movie, std::optional<QString> language = std::nullopt,
                                      CancellationToken cancel = {}, Progress progress = {});
// The languages that can be transcribed here, sorted.
QStringList onDeviceLanguages();
// " Languages available on this computer: en-US." (the list may be empty).
QString availableLanguagesSentence();
// Whether speech recognition is allowed.
QCoro::Task<bool> authorize();

// Recognised words to caption lines of a readable length.
std::vector<CaptionLine> group(const std::vector<RecognizedWord>& words);
// One "[m:ss] text" line per caption, joined by line feeds.
QString transcript(const std::vector<CaptionLine>& lines);
// SubRip text of the captions between `offset` and `until`, with `offset`
// as time zero.
QString srt(const std::vector<CaptionLine>& lines, double offset, double until);
// "hh:mm:ss,mmm" of `seconds`; negative and non-finite times are zero.
QString srtStamp(double seconds);

} // namespace Captions
