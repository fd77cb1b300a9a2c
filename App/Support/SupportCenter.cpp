#include "Support/SupportCenter.h"

SupportCenter& SupportCenter::shared() {
    static SupportCenter* center = new SupportCenter();
    return *center;
}

void SupportCenter::startWatching() {}
