#pragma once
// The sidecar of a one-hour studio recording: `samples` pointer samples
// (the recorder's cap is 200,000), 2,000 clicks, 30 pointer images, 1,000
// captions and a camera; the same every time.

#include "Recording/Timeline/RecordingTimeline.h"

#include <QRandomGenerator>
#include <QUuid>

inline RecordingTimeline studioHour(int samples = 200000) {
    QRandomGenerator rng(7);
    RecordingTimeline t({}, true);
    t.studio = true;
    t.areaWidth = 1512;
    t.areaHeight = 982;
    t.microphone = true;
    double x = 0.5, y = 0.5;
    for (int i = 0; i < samples; ++i) {
        x += (rng.generateDouble() - 0.5) * 0.01;
        y += (rng.generateDouble() - 0.5) * 0.01;
        t.cursor.push_back({i / 55.5 + rng.generateDouble() * 0.002, x, y, qint64(rng.bounded(30))});
    }
    for (int i = 0; i < 2000; ++i) t.clicks.push_back({i * 1.8 + rng.generateDouble(), rng.generateDouble(), rng.generateDouble()});
    for (int i = 0; i < 30; ++i) {
        QByteArray png(1200 + int(rng.bounded(2000)), Qt::Uninitialized);
        for (char& c : png) c = char(rng.bounded(256));
        t.cursorShapes.push_back({png, 24, 24, 4 + i * 0.5, 3});
    }
    for (int i = 0; i < 1000; ++i)
        t.captions.push_back({QUuid::createUuid(), i * 3.6, i * 3.6 + 3.1,
                              QStringLiteral("and this is caption number %1 of the talk, spoken clearly").arg(i)});
    t.captionsLanguage = QStringLiteral("en-US");
    t.webcam = WebcamInfo{{{0, 0.78, 0.7, 0.2}, {1200, 0.05, 0.7, 0.2}}, true};
    return t;
}
