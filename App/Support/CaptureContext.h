#pragma once
// What was on screen when a capture was taken: the app and window it came
// from, a name the user chose and a counter value. Every field is optional;
// the empty context has none of them.

#include <QString>
#include <optional>

struct CaptureContext {
    std::optional<QString> appName;
    std::optional<QString> windowTitle;
    std::optional<QString> explicitName;
    std::optional<int> counter;

    bool operator==(const CaptureContext&) const = default;
};
