#pragma once
// The welcome tour's five pages, in the order the tour walks them; raw
// values 0 to 4.

#include <array>
#include <optional>

enum class OnboardingStep { welcome = 0, permissions = 1, shortcuts = 2, privacy = 3, ready = 4 };

namespace OnboardingSteps {
inline constexpr std::array<OnboardingStep, 5> all{OnboardingStep::welcome, OnboardingStep::permissions,
                                                   OnboardingStep::shortcuts, OnboardingStep::privacy,
                                                   OnboardingStep::ready};
inline constexpr int raw(OnboardingStep step) { return int(step); }
// None outside 0 to 4.
inline constexpr std::optional<OnboardingStep> fromRaw(int raw) {
    if (raw < 0 || raw >= int(all.size())) return std::nullopt;
    return all[size_t(raw)];
}
} // namespace OnboardingSteps
