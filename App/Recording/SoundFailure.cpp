#include "Recording/SoundFailure.h"

#include <algorithm>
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

namespace SoundFailureText {

QStringList described(const SoundFailures& failures) {
    // Sources that failed at the same recorded time for the same reason are
    // named together, and the reason is said once.
    struct Group {
        QString sources, from, why;
    };
    std::vector<Group> groups;
    for (const SoundFailure& f : failures) {
        const QString from = recordedTime(f.fromSeconds);
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const Group& g) { return g.from == from && g.why == f.why; });
        if (same == groups.end()) groups.push_back({QStringLiteral("the ") + soundSourceName(f.input), from, f.why});
        else same->sources += QStringLiteral(" and the ") + soundSourceName(f.input);
    }
    QStringList out;
    for (const Group& g : groups) out << QStringLiteral("%1 from %2 (%3)").arg(g.sources, g.from, g.why);
    return out;
}

QString message(const SoundFailures& failures) {
    if (failures.empty()) return {};
    return QStringLiteral("Sound is missing from the recording: %1. %2 silent from there.")
        .arg(described(failures).join(QStringLiteral("; ")),
             failures.size() > 1 ? QStringLiteral("Their tracks are") : QStringLiteral("Its track is"));
}

} // namespace SoundFailureText
