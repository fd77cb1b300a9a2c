#pragma once
// Sending files to a nearby device: a phone or tablet paired with this
// computer through KDE Connect. It is there only while kdeconnect-cli is
// installed and a paired device is reachable; menus read the last answer
// (never waiting) and follow the answer of the lookup they start while
// they are open; agents ask again and wait for it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct NearbyDevice {
    QString id;   // KDE Connect's device id
    QString name; // as the device calls itself
    bool operator==(const NearbyDevice&) const = default;
};

namespace NearbyShare {

// The reachable paired devices as last looked up: empty before the first
// lookup has answered and whenever KDE Connect is not installed.
std::vector<NearbyDevice> devices();
bool available();
// Looks again in the background; the answer lands in devices(). Asked
// while a lookup runs, it looks once more after that one; it starts no
// process when kdeconnect-cli is not installed.
void refresh();
// Calls `changed` on the GUI thread each time a lookup answers with other
// devices than before, for as long as `context` lives: an open menu
// follows the answer of the lookup its opening started.
void watch(QObject* context, std::function<void()> changed);
// Looks again and waits for the answer (a few seconds at most; a lookup
// that does not answer counts as no device).
QCoro::Task<std::vector<NearbyDevice>> lookUp();
// Hands the files (absolute paths) to KDE Connect for the device, one
// request per file, each name passed as an argument of its own. None when
// all were handed over, else why the first one was not.
QCoro::Task<std::optional<QString>> send(NearbyDevice device, QStringList paths);

} // namespace NearbyShare
