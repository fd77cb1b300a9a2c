#pragma once
// A permission probe that takes 300 ms for every answer, as a slow session
// bus can: the settings pages must not stall on it.

#include "Platform/PermissionProbe.h"

#include <chrono>
#include <thread>

class SlowProbe final : public PermissionProbe {
public:
    ~SlowProbe() override { waitForReads(); }
    static bool slow() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    bool screenCapture() override { return slow(); }
    bool accessibility() override { return slow(); }
    bool microphone() override { return slow(); }
    bool camera() override { return slow(); }
};
