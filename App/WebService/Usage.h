#pragma once
// Opt-in anonymous feature counters ("capture.area" used 12 times), kept in
// the user-defaults store and sent to the web service about twice a day.

#include <QString>
#include <functional>

namespace Usage {

// Adds one to the key's count; nothing is counted while sharing is off.
void count(const QString& key);
// Sends the counts when sharing is on and the last send is over 12 hours
// old; removes them when sharing is off. Returns at once.
void sendIfDue();
// Asks once for consent to share counts (after the welcome tour), waiting
// in 60-second steps while a capture or recording is running.
void askOnce();

// What askOnce() asks to learn whether a capture or recording is running.
// The capture coordinator and the recorder install it; unset means idle.
void setBusyCheck(std::function<bool()> check);

} // namespace Usage
