#pragma once
// Who started the bridge process that connected: the application found by
// walking up its process tree, and the program that launched it directly.

#include <QString>
#include <optional>
#include <sys/types.h>

struct PeerIdentity {
    pid_t helperPID = 0;
    std::optional<QString> hostAppName;  // the application's name
    std::optional<QString> hostBundleID; // its desktop file id
    std::optional<QString> hostAppPath;  // its desktop entry
    std::optional<QString> launcherName; // executable name of the direct parent
    std::optional<QString> launcherPath; // its full canonical path

    // Examines the parent and up to 11 further ancestors; the first whose
    // executable belongs to an installed application is the host.
    // The installed applications are read once and again only after an
    // applications folder changes.
    static PeerIdentity resolve(pid_t helperPID);
    // Reads the installed applications ahead of the first client.
    static void warmUp();
};
