#pragma once
#include <QString>

// Opt-in anonymous feature counters.
namespace Usage {
void count(const QString& key);
void sendIfDue();
void askOnce();
} // namespace Usage
