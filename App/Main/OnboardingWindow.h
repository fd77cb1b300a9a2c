#pragma once
// The first-run welcome tour.
namespace OnboardingWindowController {
void show();
} // namespace OnboardingWindowController
