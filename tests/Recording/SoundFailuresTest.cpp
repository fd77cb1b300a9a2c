// How the sound sources that failed are named: a reason shared by sources
// that failed together is said once.

#include "Recording/SoundFailure.h"

#include <gtest/gtest.h>

namespace {

const QString kUnreached = QStringLiteral("the sound server could not be reached (Connection refused)");

TEST(SoundFailures, SourcesThatFailedTogetherForOneReasonShareIt) {
    struct Case {
        const char* what;
        SoundFailures failed;
        QStringList said;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one source", {{AudioInput::microphone, 3.4, "it stopped delivering sound"}},
         {"the microphone from 0:03 (it stopped delivering sound)"}},
        {"no server: both at the start for one reason",
         {{AudioInput::system, 0.2, kUnreached}, {AudioInput::microphone, 0.0, kUnreached}},
         {"the system audio and the microphone from 0:00 (" + kUnreached + ")"}},
        {"one reason at two times",
         {{AudioInput::system, 0.2, "it stopped delivering sound"}, {AudioInput::microphone, 4.9, "it stopped delivering sound"}},
         {"the system audio from 0:00 (it stopped delivering sound)",
          "the microphone from 0:04 (it stopped delivering sound)"}},
        {"two reasons at one time",
         {{AudioInput::system, 0.2, kUnreached}, {AudioInput::microphone, 0.0, "it never delivered sound"}},
         {"the system audio from 0:00 (" + kUnreached + ")", "the microphone from 0:00 (it never delivered sound)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SoundFailureText::described(c.failed), c.said) << c.what;
}

} // namespace
