#pragma once
// How a recording names its sound sources that have no sound from some
// time on: "the system audio and the microphone from 0:00 (the sound server
// could not be reached)". Sources that failed at the same recorded time for
// the same reason are named together and the reason is said once.

#include <QList>
#include <QString>
#include <QStringList>

struct SoundFailure {
    QString source; // "system audio", "microphone"
    QString from;   // the recorded time, "0:03"
    QString why;
};

namespace SoundFailures {
// One sentence part per time and reason, in the order the first of each failed.
QStringList describe(const QList<SoundFailure>& failures);
} // namespace SoundFailures
