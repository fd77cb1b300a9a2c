// The video editor's preview of a 1080p recording whose captions show in
// the video, played in real editor windows by clicks of the X pointer on
// the picture, in turn with the same movie without captions: the captions
// cost the process about what the plain movie costs, each line is typeset
// once, and the picture still shows it.

#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditor/PreviewPlay.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace inPreviewCaptionsX11Test {

namespace {

constexpr double kMovieSeconds = 5;
constexpr double kPlaySeconds = 2.5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Pixels of the lower half that differ by more than a little between two
// pictures of one size.
int differingBelowMiddle(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = a.height() / 2; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60;
        }
    return n;
}

} // namespace

TEST(PreviewCaptionsX11, CaptionsCostAboutWhatThePlainMovieCosts) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is needed";
    QDir().mkpath(Paths::historyFolder());
    const QString captioned = Paths::historyFolder() + "/Spoken.mp4";
    const QString plain = Paths::historyFolder() + "/Silent.mp4";
    ASSERT_TRUE(MovieFixtures::makePlayerMovie(captioned, {1920, 1080}, kMovieSeconds, "none"));
    ASSERT_TRUE(QFile::copy(captioned, plain));
    // A line through most of every second, as a transcript has them.
    RecordingTimeline timeline(std::vector<ClickMark>{}, false);
    for (int i = 0; i < int(kMovieSeconds); ++i)
        timeline.captions.push_back({QUuid::createUuid(), i + 0.1, i + 0.9,
                                     QStringLiteral("This is what was said in second %1 of the talk").arg(i + 1)});
    ASSERT_EQ(TimelineStore::save(timeline, captioned), std::nullopt);
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");

    std::vector<double> with, without;
    int mostDraws = 0;
    QImage captionedFrame, plainFrame;
    for (int run = 0; run < 3; ++run) {
        for (const bool captions : {true, false}) {
            VideoEditorWindow* w = PreviewPlay::open(captions ? captioned : plain, captions);
            ASSERT_TRUE(w) << "the editor did not show the movie " << (captions ? "with" : "without") << " captions";
            const PreviewPlay::Played played = PreviewPlay::play(*w, kPlaySeconds);
            ASSERT_TRUE(played.ok) << played.failure.toStdString();
            (captions ? with : without).push_back(played.perSecond());
            std::printf("%s captions: %.3f s of processor time a second of play (the picture at most %.2f s "
                        "behind the label)\n",
                        captions ? "with" : "without", played.perSecond(), played.mostBehind);
            MoviePlayer& player = w->model().player();
            if (captions) mostDraws = std::max(mostDraws, player.composition()->scene->captionCache().draws());
            if (run == 2) {
                // Within the second line.
                ASSERT_TRUE(seekShown(player, 1.5));
                (captions ? captionedFrame : plainFrame) = player.currentFrame().copy();
            }
            PreviewPlay::close(w);
        }
    }
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");

    const double ratio = median(with) / median(without);
    std::printf("with ÷ without captions: %.2f\n", ratio);
    EXPECT_LT(ratio, 1.7) << "with captions " << median(with) << " s a second, without " << median(without);
    // The lines shown while playing, each typeset once (the seek's line
    // was one of them).
    EXPECT_GE(mostDraws, 1);
    EXPECT_LE(mostDraws, int(kPlaySeconds) + 1);
    // The caption is on the picture where the plain movie has none.
    ASSERT_FALSE(captionedFrame.isNull());
    ASSERT_FALSE(plainFrame.isNull());
    const QImage plainSized = plainFrame.size() == captionedFrame.size()
                                  ? plainFrame
                                  : plainFrame.scaled(captionedFrame.size(), Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation);
    EXPECT_GT(differingBelowMiddle(captionedFrame.convertToFormat(QImage::Format_RGB32),
                                   plainSized.convertToFormat(QImage::Format_RGB32)),
              captionedFrame.width() * captionedFrame.height() / 200);
}

} // namespace inPreviewCaptionsX11Test
