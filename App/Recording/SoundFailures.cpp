#include "Recording/SoundFailures.h"

#include <algorithm>

namespace SoundFailures {

QStringList describe(const QList<SoundFailure>& failures) {
    QList<SoundFailure> grouped;
    for (const SoundFailure& f : failures) {
        auto same = std::find_if(grouped.begin(), grouped.end(),
                                 [&](const SoundFailure& g) { return g.from == f.from && g.why == f.why; });
        if (same == grouped.end()) grouped << SoundFailure{QStringLiteral("the ") + f.source, f.from, f.why};
        else same->source += QStringLiteral(" and the ") + f.source;
    }
    QStringList parts;
    for (const SoundFailure& g : grouped) parts << QStringLiteral("%1 from %2 (%3)").arg(g.source, g.from, g.why);
    return parts;
}

} // namespace SoundFailures
