#pragma once
// Software updates. On Linux Framelux is updated by the package manager, so
// there is no updater to start: this keeps the updater's stored switches,
// the feed override and the release choice as plain logic, and "Check for
// Updates…" says where updates come from. Nothing is ever downloaded or run.

#include <QString>
#include <optional>
#include <vector>

namespace UpdateChecker {

struct FeedItem {
    QString version;                 // the release's version string
    QString minimumSystemVersion;    // empty when the feed gives none
};

struct SystemVersion {
    int major = 0, minor = 0, patch = 0;
    bool operator>=(const SystemVersion& o) const {
        if (major != o.major) return major > o.major;
        if (minor != o.minor) return minor > o.minor;
        return patch >= o.patch;
    }
};

// Launch step: starts the updater if this system has one.
void checkInBackgroundIfDue();
// The status menu's and settings page's user-initiated check.
void checkNow();

// The updater's own stored switches.
bool automaticallyChecks();
void setAutomaticallyChecks(bool on);
bool automaticallyDownloads();
void setAutomaticallyDownloads(bool on);

// The FLUpdateFeedOverride default, unchanged, or none.
std::optional<QString> feedURLString();

SystemVersion parseSystemVersion(const QString& text);
SystemVersion runningSystemVersion();
bool isCompatible(const FeedItem& item, const SystemVersion& system);
// Negative, zero or positive as a sorts before, with or after b.
int compareVersions(const QString& a, const QString& b);
// The highest compatible release, or none when there is no update.
std::optional<FeedItem> chooseRelease(const std::vector<FeedItem>& items, const SystemVersion& system);

} // namespace UpdateChecker
