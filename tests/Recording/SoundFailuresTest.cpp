// How the sound sources that failed are named: a reason shared by sources
// that failed together is said once.

#include "Recording/SoundFailures.h"

#include <gtest/gtest.h>

namespace {

const QString kUnreached = QStringLiteral("the sound server could not be reached (Connection refused)");

TEST(SoundFailures, SourcesThatFailedTogetherForOneReasonShareIt) {
    struct Case {
        const char* what;
        QList<SoundFailure> failed;
        QStringList said;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one source", {{"microphone", "0:03", "it stopped delivering sound"}},
         {"the microphone from 0:03 (it stopped delivering sound)"}},
        {"no server: both at the start for one reason",
         {{"system audio", "0:00", kUnreached}, {"microphone", "0:00", kUnreached}},
         {"the system audio and the microphone from 0:00 (" + kUnreached + ")"}},
        {"one reason at two times",
         {{"system audio", "0:00", "it stopped delivering sound"}, {"microphone", "0:04", "it stopped delivering sound"}},
         {"the system audio from 0:00 (it stopped delivering sound)",
          "the microphone from 0:04 (it stopped delivering sound)"}},
        {"two reasons at one time",
         {{"system audio", "0:00", kUnreached}, {"microphone", "0:00", "it never delivered sound"}},
         {"the system audio from 0:00 (" + kUnreached + ")", "the microphone from 0:00 (it never delivered sound)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SoundFailures::describe(c.failed), c.said) << c.what;
}

} // namespace
