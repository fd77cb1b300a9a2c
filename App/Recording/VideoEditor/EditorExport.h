#pragma once
// What the editor's preview and exports share with its views and tests: the
// way byte counts read, and a window onto the messages and usage counts an
// export gives (the members themselves are VideoEditorModel's).

#include <QString>
#include <functional>

namespace EditorExport {

// A byte count as files are measured on this desktop: base 1000, one
// decimal ("1.5 MB", "980 bytes").
QString byteCount(qint64 bytes);

// Tests: sees every usage key ("usage:" + key) and toast ("toast:" + text)
// of the exports, in order, besides their real effect. Empty: none.
void setObserver(std::function<void(const QString&)> observer);

// The styled export's codec: HEVC only when chosen and the size offers it.
inline constexpr const char* kHighestQuality = "HighestQuality";
inline constexpr const char* kHEVCHighestQuality = "HEVCHighestQuality";

} // namespace EditorExport
