#pragma once
// A named set of the three settings that turn a plain capture into a
// presentation image: background style, padding and corner radius.

#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <optional>
#include <vector>

struct BeautifyPreset {
    QUuid id;
    QString name;
    QString style;       // raw id of an editor background style ("glassTarnwick", "white", ...)
    qint64 padding = 0;
    qint64 radius = 0;

    bool operator==(const BeautifyPreset&) const = default;

    // The stored form: a JSON array of objects with exactly the keys "id"
    // (upper-case canonical UUID), "name", "style", "padding", "radius".
    static QByteArray encodeList(const std::vector<BeautifyPreset>& presets);
    // None when the text is not such an array or any element lacks a key or
    // has one of the wrong type; other keys are ignored.
    static std::optional<std::vector<BeautifyPreset>> decodeList(const QByteArray& json);
};

// The canonical text of a UUID: 36 upper-case hex digits and hyphens.
QString canonicalUuid(const QUuid& id);
