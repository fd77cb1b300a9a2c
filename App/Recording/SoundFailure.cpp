#include "Recording/SoundFailure.h"

#include <cmath>

namespace {

QString recordedTime(double seconds) {
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString soundSourceName(AudioInput input) {
    return input == AudioInput::microphone ? QStringLiteral("microphone") : QStringLiteral("system audio");
}

QString SoundFailure::describe() const {
    return QStringLiteral("the %1 from %2 (%3)").arg(soundSourceName(input), recordedTime(fromSeconds), why);
}

namespace SoundFailureText {

QStringList described(const SoundFailures& failures) {
    QStringList out;
    for (const SoundFailure& failure : failures) out << failure.describe();
    return out;
}

QString message(const SoundFailures& failures) {
    if (failures.empty()) return {};
    return QStringLiteral("Sound is missing from the recording: %1. %2 silent from there.")
        .arg(described(failures).join(QStringLiteral("; ")),
             failures.size() > 1 ? QStringLiteral("Their tracks are") : QStringLiteral("Its track is"));
}

} // namespace SoundFailureText
