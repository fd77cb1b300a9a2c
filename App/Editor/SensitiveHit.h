#pragma once
// One finding of a privacy scan: a rectangle of the image (pixels, origin
// top-left) that holds text of a sensitive kind.

#include <QRectF>
#include <QString>
#include <QUuid>

struct SensitiveHit {
    QUuid id = QUuid::createUuid();
    QRectF rect;
    QString kind;   // the kind name of the pattern that matched
    QString sample; // the matched text, folded and trimmed
};
