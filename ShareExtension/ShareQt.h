#pragma once
// What framelux-share needs of Qt, in a module of its own
// (framelux-share-qt.so) that is loaded only when a piped image is decoded
// or the window is shown: without it a share starts in a few milliseconds.

#include <functional>
#include <string>

struct ShareQtApi {
    // See SharedImage::toPng.
    bool (*toPng)(const std::string& bytes, std::string* png, std::string* error);
    // Shows the window until poll() reports the end: closed at once after
    // a delivery with nothing to say, else showing the message (lines
    // separated by newlines) until closed or for failureMs.
    // poll() returns whether the run ended, with its outcome.
    void (*showWindow)(int argc, char** argv, const std::function<bool(bool* delivered, std::string* message)>& poll,
                       int failureMs);
};

// The module's entry point, looked up by this name.
extern "C" const ShareQtApi* framelux_share_qt();
inline constexpr const char* kShareQtEntry = "framelux_share_qt";
inline constexpr const char* kShareQtModule = "framelux-share-qt.so";
