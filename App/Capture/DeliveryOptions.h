#pragma once
// One delivery's overrides of the output preferences. Every field left
// unset lets the matching preference decide.

#include "Settings/BeautifyPreset.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

struct DeliveryOptions {
    std::optional<bool> copyToClipboard;  // copyToClipboard
    std::optional<bool> showQuickAccess;  // showQuickAccess
    std::optional<bool> autoBeautify;     // autoBeautify, and only while Shift is not held
    std::optional<BeautifyPreset> preset; // the preset store's active preset
    std::optional<bool> askForName;       // askForName
    std::optional<bool> autoSave;         // autoSaveToDisk
    std::optional<bool> playSound;        // captureSound
    std::optional<QString> format;        // imageFormat ("png", "jpg", "heic", "webp")
    std::optional<bool> downscaleRetina;  // downscaleRetina
    std::optional<QString> announcement;  // no announcement
    // The announcement goes up on a later turn of the event loop, once the
    // caller has handed on the stored file (an agent's reply goes first).
    bool announceAfterwards = false;
    // Called on the GUI thread with the finished image (scaled, beautified)
    // while its file is encoded and written, and only when that file is a
    // PNG, which holds exactly these pixels.
    std::function<void(const QImage& image)> whileStoringPNG;
};
