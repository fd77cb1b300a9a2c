#include "Capture/ScrollingCaptureController.h"

#include "Capture/FrameMatching.h"
#include "Capture/ScreenCaptureService.h"
#include "Capture/ScrollAreaFinder.h"
#include "Capture/ScrollStitcher.h"
#include "Platform/Clock.h"
#include "Platform/SyntheticScroll.h"
#include "Shell/EscapeWatch.h"
#include "Shell/Toast.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

namespace FM = FrameMatching;
using ScrollerRemoval::Piece;

constexpr qint64 kFirstFrameDelayMs = 300;
constexpr qint64 kStepDelayMs = 650;
constexpr qint64 kBackDelayMs = 350;
constexpr qint64 kSettleLimitMs = 1500;
constexpr qint64 kSettlePollMs = 150;
// How long after a scroll a view that has not moved yet is still watched.
constexpr qint64 kLateAnswerMs = 2000;
constexpr qint64 kFadeStartMs = 800;
constexpr qint64 kFadeLimitMs = 3000;
constexpr qint64 kFadePollMs = 120;
// Mean gray difference of the shared lines above which a shift is no match.
constexpr double kLineDifferenceLimit = 12;
// The share of the lines between the bands that may change without any
// movement (a caret, a hover) before the view counts as moved.
constexpr double kChangedShareLimit = 0.25;
// How far across the scroll axis a step's content is looked for.
constexpr int kDriftReach = 24;
const QString kRunningText = QStringLiteral("Scrolling capture running. Press Esc to finish");

int along(const QImage& image, bool horizontal) { return horizontal ? image.width() : image.height(); }

// The analyses run off the GUI thread, one at a time.
template <typename Fn>
auto analyse(Fn fn) {
    return runBlocking(std::move(fn));
}

bool sameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

ScrollingCaptureController::ScrollingCaptureController(QRectF rect, Target target, ScrollAxis axis)
    : m_rect(rect), m_target(std::move(target)), m_axis(axis) {
    m_scale = m_target.screen ? m_target.screen->devicePixelRatio() : m_target.display.scale;
    if (!(m_scale > 0)) m_scale = 1;
    m_lastScrollMs = Clock::current().monotonicMs();
}

double ScrollingCaptureController::pixelsPerClick() const {
    if (m_perClick.empty()) return 0;
    std::vector<double> sorted = m_perClick;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

int ScrollingCaptureController::trailCut() const { return m_frozenTrail + int(8 * m_scale); }

int ScrollingCaptureController::stepPoints(bool horizontal) const {
    const double extent = horizontal ? m_rect.width() : m_rect.height();
    if (!m_overlayScrollers) return int(extent * 0.6);
    return int(std::max((extent - double(m_frozenLead + trailCut()) / m_scale) * 0.48, 20.0));
}

void ScrollingCaptureController::post(int clicks, bool horizontal) {
    SyntheticScroll::current().scroll(clicks, horizontal);
    m_lastScrollMs = Clock::current().monotonicMs();
}

QCoro::Task<> ScrollingCaptureController::wait(qint64 ms, std::optional<CancellationToken> token) {
    try {
        auto sleeping = token ? Clock::current().sleep(ms, *token) : Clock::current().sleep(ms);
        co_await std::move(sleeping);
    } catch (...) {
    }
}

QCoro::Task<std::optional<QImage>> ScrollingCaptureController::captureCrop() {
    try {
        auto capturing = ScreenCaptureService::shared().captureArea(m_target.display, m_grab.value_or(m_rect), true, false);
        QImage cut = co_await std::move(capturing);
        if (cut.isNull()) co_return std::nullopt;
        co_return cut;
    } catch (const std::exception& e) {
        qWarning("Framelux: scrolling capture frame failed: %s", e.what());
        co_return std::nullopt;
    }
}

// The rows of the area across the whole window under it (its columns when
// scrolling sideways), display points; none when no other application's
// window is there or it is hardly wider than the area.
std::optional<QRectF> ScrollingCaptureController::guideRect(bool horizontal) const {
    const QPointF origin = m_target.display.frame.topLeft();
    const std::optional<WindowInfo> window = ScrollAreaFinder::topWindowAt(origin + m_rect.center());
    if (!window) return std::nullopt;
    const QRectF frame = window->frame.translated(-origin) & QRectF(QPointF(0, 0), m_target.display.frame.size());
    const QRectF guide = horizontal ? QRectF(m_rect.x(), frame.y(), m_rect.width(), frame.height())
                                    : QRectF(frame.x(), m_rect.y(), frame.width(), m_rect.height());
    if (!guide.contains(m_rect)) return std::nullopt;
    const double gain = horizontal ? guide.height() - m_rect.height() : guide.width() - m_rect.width();
    if (gain < 16) return std::nullopt;
    return guide;
}

void ScrollingCaptureController::useGuide(bool horizontal) {
    m_grab = guideRect(horizontal);
    m_areaInGrab.reset();
    if (!m_grab) return;
    const auto pixels = [this](const QRectF& r) {
        return QRectF(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale).toAlignedRect();
    };
    const QRect grab = pixels(*m_grab);
    m_areaInGrab = pixels(m_rect).translated(-grab.topLeft()) & QRect(QPoint(0, 0), grab.size());
    m_grabSize = grab.size();
}

QImage ScrollingCaptureController::shown(const QImage& grab) const {
    if (!m_areaInGrab || grab.size() != m_grabSize) return grab;
    QImage area = grab.copy(*m_areaInGrab);
    area.setDevicePixelRatio(grab.devicePixelRatio());
    return area;
}

// Moving the pointer over the view wakes overlay bars and hover effects;
// lets them settle (two equal captures) before the first frame.
QCoro::Task<> ScrollingCaptureController::settle() {
    if (!m_overlayScrollers) co_return;
    const qint64 start = Clock::current().monotonicMs();
    std::optional<QImage> previous;
    while (Clock::current().monotonicMs() - start < kSettleLimitMs) {
        auto capturing = captureCrop();
        std::optional<QImage> frame = co_await std::move(capturing);
        if (!frame) co_return;
        frame = shown(*frame);
        if (previous) {
            auto comparing = analyse([a = *previous, b = *frame] { return sameImage(a, b); });
            if (co_await std::move(comparing)) co_return;
        }
        previous = frame;
        auto waiting = wait(kSettlePollMs);
        co_await std::move(waiting);
    }
}

// An application may answer the wheel after the step's wait (a busy
// machine): a grab whose area is the same as the last frame is taken again
// until the area changes or kLateAnswerMs have passed since the scroll.
// Gives the changed grab, the current one when nothing changed, none when a
// capture fails.
QCoro::Task<std::optional<QImage>> ScrollingCaptureController::lateMovement(QImage last, QImage current) {
    while (true) {
        auto comparing = analyse([last, area = shown(current)] { return sameImage(last, area); });
        if (!co_await std::move(comparing)) co_return current;
        if (Clock::current().monotonicMs() - m_lastScrollMs >= kLateAnswerMs || m_stopRequested) co_return current;
        auto waiting = wait(kSettlePollMs);
        co_await std::move(waiting);
        auto capturing = captureCrop();
        std::optional<QImage> again = co_await std::move(capturing);
        if (!again) co_return std::nullopt;
        current = std::move(*again);
    }
}

QCoro::Task<> ScrollingCaptureController::measureBands(QImage a, QImage b, bool horizontal) {
    auto leading = analyse([a, b, horizontal] { return FM::frozenLeadingPixels(a, b, horizontal); });
    const int lead = co_await std::move(leading);
    auto trailing = analyse([a, b, horizontal] { return FM::frozenTrailingPixels(a, b, horizontal); });
    const int trail = co_await std::move(trailing);
    m_frozenLead = lead;
    m_frozenTrail = trail;
}

// How far the content moved between two frames: the measured offset
// (off), searched anew when it is far from the expected distance, refined
// at full scale; with repeated content the expected distance wins when it
// matches as well. Doubted when the search ran or the answer is not the
// expected distance.
QCoro::Task<ScrollingCaptureController::Movement> ScrollingCaptureController::measureMove(QImage before, QImage after,
                                                                                          bool horizontal, double off,
                                                                                          double perClick,
                                                                                          double expected) {
    Movement move;
    if (perClick <= 0 || off < 0.5 * expected || off > 1.15 * expected) {
        move.doubted = true;
        auto searching = analyse([last = before, c = after, horizontal, l = m_frozenLead, t = m_frozenTrail, off, expected] {
            return FM::bestOffset(last, c, horizontal, l, t, off, expected);
        });
        off = co_await std::move(searching);
    }
    int r = int(std::lround(off));
    if (off >= 3) {
        auto refining = analyse([last = before, c = after, horizontal, l = m_frozenLead, t = m_frozenTrail, off] {
            return FM::refine(last, c, horizontal, l, t, off, 8);
        });
        const double refined = co_await std::move(refining);
        r = int(std::lround(refined));
    }
    // Repeated content (equal rows) can match at a wrong shift as well;
    // the distance the clicks should give wins when it matches as well.
    // Frames that show no movement at all stand: a still view of equal
    // rows matches any shift of them.
    if (perClick > 0 && r >= 3 && std::abs(r - expected) > 2) {
        auto checking = analyse([last = before, c = after, horizontal, l = m_frozenLead, t = m_frozenTrail, r, expected] {
            const int alternative = int(std::lround(FM::refine(last, c, horizontal, l, t, expected, 8)));
            const double mine = FM::shiftDifference(last, c, horizontal, l, t, r);
            const double theirs = FM::shiftDifference(last, c, horizontal, l, t, alternative);
            return theirs <= mine ? alternative : r;
        });
        r = co_await std::move(checking);
    }
    if (perClick > 0 && std::abs(r - expected) > 2) move.doubted = true;
    // With no distance per click known yet (the first step), a movement
    // that another distance explains as well (lines repeated all the way)
    // cannot be told; it is not stitched.
    if (perClick <= 0 && r >= 3) {
        auto weighing = analyse([last = before, c = after, horizontal, l = m_frozenLead, t = m_frozenTrail, r, expected] {
            return FM::ambiguous(last, c, horizontal, l, t, r, int(expected * 1.15));
        });
        move.ambiguous = co_await std::move(weighing);
    }
    move.r = r;
    move.off = off;
    co_return move;
}

// The movement between the last frame and the current one: the measured
// offset, searched and refined (measureMove); where the area's own lines
// leave doubt, the window beside it is asked too.
QCoro::Task<ScrollingCaptureController::Measured> ScrollingCaptureController::measureStep(
    QImage last, QImage lastGrab, QImage cur, QImage grab, bool areaStill, bool horizontal, double perClick, int clicks) {
    Measured m;
    m.before = areaStill ? lastGrab : last;
    m.after = areaStill ? grab : cur;
    auto measuringOffset = analyse([before = m.before, after = m.after, horizontal, l = m_frozenLead, t = m_frozenTrail] {
        return FM::offset(before, after, horizontal, l, t);
    });
    const double off = co_await std::move(measuringOffset);
    const int lc = along(cur, horizontal);
    const int avail = lc - m_frozenLead - trailCut();
    // The longest movement two frames can show: 9 lines still shared
    // between the bands.
    const int longest = lc - m_frozenLead - m_frozenTrail - 9;
    // The first click's distance is unknown: every movement the frames
    // can show is searched.
    m.expected = perClick > 0 ? clicks * perClick : std::max({avail, longest, 3}) / 1.15;
    auto measuringMove = measureMove(m.before, m.after, horizontal, off, perClick, m.expected);
    m.move = co_await std::move(measuringMove);
    // Where the area's own lines leave doubt (few lines, none shared),
    // the window beside it is asked too; its answer is taken when it
    // explains the area's frames as well as the area's own does.
    if (m_areaInGrab && !areaStill && m.move.doubted) {
        auto guideOffset = analyse([a = lastGrab, b = grab, horizontal, l = m_frozenLead, t = m_frozenTrail] {
            return FM::offset(a, b, horizontal, l, t);
        });
        const double guideOff = co_await std::move(guideOffset);
        auto measuringGuide = measureMove(lastGrab, grab, horizontal, guideOff, perClick, m.expected);
        const Movement guided = co_await std::move(measuringGuide);
        if (guided.r != m.move.r) {
            auto comparing = analyse([last, cur, horizontal, l = m_frozenLead, t = m_frozenTrail, mine = m.move.r,
                                      theirs = guided.r] {
                return FM::shiftDifference(last, cur, horizontal, l, t, theirs) <=
                       FM::shiftDifference(last, cur, horizontal, l, t, mine) + 0.5;
            });
            if (co_await std::move(comparing)) {
                m.move = guided;
                m.before = lastGrab;
                m.after = grab;
            }
        }
    }
    co_return m;
}

QCoro::Task<std::optional<QImage>> ScrollingCaptureController::run() {
    Toast::show(kRunningText, 3.0);
    // Esc is ours while the capture runs: the scrolled window would take
    // it as a key of its own and move (a terminal jumps to its end).
    EscapeWatch escape([this] { m_stopRequested = true; }, EscapeWatch::Reach::taken);
    SyntheticScroll& scroller = SyntheticScroll::current();
    m_overlayScrollers = scroller.overlayScrollers();

    // The pointer over the view, its scroll bar, then the first frame.
    const QPointF centre = m_target.display.frame.topLeft() + m_rect.center();
    scroller.movePointer(centre);
    const bool askVertical = m_axis != ScrollAxis::horizontal;
    auto looking = ScrollAreaFinder::scrollBar(centre, askVertical);
    std::optional<ScrollAreaFinder::ScrollBar> bar = co_await std::move(looking);
    auto firstWait = wait(kFirstFrameDelayMs);
    co_await std::move(firstWait);
    if (!bar) {
        auto again = ScrollAreaFinder::scrollBar(centre, askVertical);
        bar = co_await std::move(again);
    }
    if (bar) {
        m_bar = StoredBar{bar->frame, askVertical};
        if (bar->overlaysContent) m_overlayScrollers = *bar->overlaysContent;
    }
    bool horizontal = m_axis == ScrollAxis::horizontal;
    // Every frame is grabbed with the rows of the area across the window:
    // where the area itself shows nothing moving (a terminal's short lines
    // end left of it), the window beside it does.
    useGuide(horizontal);
    auto settling = settle();
    co_await std::move(settling);
    auto firstCapture = captureCrop();
    std::optional<QImage> firstGrab = co_await std::move(firstCapture);
    if (!firstGrab) {
        m_ending = Ending::captureFailed;
        Toast::show(QStringLiteral("Scrolling capture failed"), 2.2);
        co_return std::nullopt;
    }
    std::optional<QImage> first = shown(*firstGrab);

    std::vector<QImage> frames{*first};
    std::vector<int> positions{0};
    std::vector<Piece> pieces;
    long long outputLength = along(*first, horizontal);
    int accepted = 0;
    bool bandsKnown = false;
    QImage last = *first;
    QImage lastGrab = *firstGrab;
    firstGrab.reset();

    // The steps. Once the distance per click is known, the next scroll
    //    goes out as soon as a frame is grabbed, and the frame is measured
    //    during the wait after that scroll.
    struct Step {
        int clicks = 1;
        double perClick = 0; // the distance per click the clicks were chosen by
        CancellationToken cancel;
        std::optional<QCoro::Task<>> waiting;
    };
    const auto postStep = [this](bool sideways) {
        Step step;
        step.perClick = pixelsPerClick();
        if (step.perClick > 0)
            step.clicks = std::max(1, int(std::floor(m_scale * stepPoints(sideways) / step.perClick)));
        post(step.clicks, sideways);
        step.waiting.emplace(wait(kStepDelayMs, step.cancel));
        return step;
    };
    // Why the capture ends at a grab: none was taken, or Esc was pressed by
    // then. Esc may have reached the scrolled window too, which moves at it
    // (a terminal jumps to its end): a frame grabbed after it is not taken.
    const auto grabEnding = [this](const std::optional<QImage>& grab) -> std::optional<Ending> {
        if (!grab) return Ending::captureFailed;
        if (m_stopRequested) return Ending::stopped;
        return std::nullopt;
    };
    std::optional<Step> posted;
    while (true) {
        // Esc ends the capture with the frames grabbed before it.
        if (m_stopRequested) {
            m_ending = Ending::stopped;
            break;
        }
        if (outputLength > maxTotalLength) {
            m_ending = Ending::limit;
            break;
        }
        if (!posted) posted = postStep(horizontal);
        Step step = std::move(*posted);
        posted.reset();
        auto stepWait = std::move(*step.waiting);
        co_await std::move(stepWait);
        const double perClick = step.perClick;
        int clicks = step.clicks;
        auto capturing = captureCrop();
        std::optional<QImage> grab = co_await std::move(capturing);
        if (const std::optional<Ending> end = grabEnding(grab)) {
            m_ending = *end;
            break;
        }
        // This frame is grabbed, so the next scroll cannot disturb it; none
        // goes out when the frame is known to be the last (Esc, the limits),
        // so the view stays where the last frame shows it.
        if (perClick > 0 && !m_stopRequested && accepted + 1 < maxSteps &&
            outputLength + 1.15 * clicks * perClick <= maxTotalLength)
            posted = postStep(horizontal);
        // No next scroll is on its way (the first step, the last one): a
        // view showing nothing new yet is given time to answer.
        if (!posted) {
            auto watching = lateMovement(last, *grab);
            grab = co_await std::move(watching);
            if (const std::optional<Ending> end = grabEnding(grab)) {
                m_ending = *end;
                break;
            }
        }
        std::optional<QImage> cur = shown(*grab);
        // The area alone may show nothing new while the window beside it
        // moved (short lines that end left of the area).
        bool areaStill = false;
        if (m_areaInGrab) {
            auto comparing = analyse([last, c = *cur] { return sameImage(last, c); });
            areaStill = co_await std::move(comparing);
        }
        QImage before = last, after = *cur;
        if (areaStill) {
            before = lastGrab;
            after = *grab;
        }
        if (!bandsKnown) {
            auto measuring = measureBands(before, after, horizontal);
            co_await std::move(measuring);
        }
        auto measuringStep = measureStep(last, lastGrab, *cur, *grab, areaStill, horizontal, perClick, clicks);
        Measured measured = co_await std::move(measuringStep);

        // A view that does not move down is tried sideways, once, at once.
        // Whether it moved is what the whole measurement says: lines that
        // differ only in a few characters (a log, a numbered list) look
        // alike at many shifts, and a plain correlation may see none.
        // A view whose lines changed although no movement explains them
        // moved in a way that cannot be followed (further than it shows):
        // it is not tried sideways, and nothing is stitched from it.
        bool changedUnexplained = false;
        if (measured.move.r < 3) {
            auto comparing = analyse([b = measured.before, a = measured.after, horizontal, l = m_frozenLead,
                                      t = m_frozenTrail] { return FM::changedShare(b, a, horizontal, l, t); });
            changedUnexplained = co_await std::move(comparing) > kChangedShareLimit;
        }
        if (m_axis == ScrollAxis::automatic && accepted == 0 && !horizontal && measured.move.r < 3 && !changedUnexplained) {
            post(-clicks, false);
            auto backWait = wait(kBackDelayMs);
            co_await std::move(backWait);
            horizontal = true;
            // Sideways the area alone is grabbed: the rows across the window
            // were grabbed for the other direction.
            m_grab.reset();
            m_areaInGrab.reset();
            lastGrab = last;
            clicks = 1;
            post(clicks, true);
            auto sideWait = wait(kStepDelayMs);
            co_await std::move(sideWait);
            auto recapturing = captureCrop();
            grab = co_await std::move(recapturing);
            if (const std::optional<Ending> end = grabEnding(grab)) {
                m_ending = *end;
                break;
            }
            cur = grab;
            auto measuring = measureBands(last, *cur, true);
            co_await std::move(measuring);
            auto remeasuring = measureStep(last, last, *cur, *grab, false, true, perClick, clicks);
            measured = co_await std::move(remeasuring);
            outputLength = along(*first, true);
            changedUnexplained = false;
            if (measured.move.r < 3) {
                auto comparing = analyse([b = measured.before, a = measured.after, l = m_frozenLead, t = m_frozenTrail] {
                    return FM::changedShare(b, a, true, l, t);
                });
                changedUnexplained = co_await std::move(comparing) > kChangedShareLimit;
            }
        }
        const Movement move = measured.move;
        const double expected = measured.expected;
        before = measured.before;
        after = measured.after;
        const int lc = along(*cur, horizontal);
        const int avail = lc - m_frozenLead - trailCut();
        const int r = move.r;
        const double off = move.off;
        qInfo("Framelux: scrolling step %d: %d clicks, moved %d (measured %.1f, expected %.1f), bands %d/%d", accepted + 1,
              clicks, r, off, expected, m_frozenLead, m_frozenTrail);
        if ((r < 3 && changedUnexplained) || (r >= 3 && move.ambiguous)) {
            m_ending = Ending::moved;
            Toast::show(QStringLiteral("Scrolling capture stopped. The page moved unexpectedly"), 2.5);
            break;
        }
        if (r < 3 || avail < 3) {
            m_ending = Ending::stillView;
            break;
        }
        // The sampled check passes pages of similar pale rows at a wrong
        // shift; the lines themselves must agree too. A movement longer than
        // the frames can share scores no lines and does not match.
        // The content must not have moved across the scroll axis as well (a
        // view that also scrolls sideways): the frames are stitched along
        // the axis only.
        // A frame that no longer shows what the last one did (the view
        // was reset or jumped to its end) matches at no shift: on sparse
        // text every shift scores low, so the shift found must also match
        // clearly better than the others.
        auto checking = analyse([last = before, c = after, horizontal, l = m_frozenLead, t = m_frozenTrail, cut = trailCut(), r] {
            if (!FM::overlapMatches(last, c, r, horizontal, l, cut) ||
                FM::shiftDifference(last, c, horizontal, l, t, r) > kLineDifferenceLimit)
                return false;
            const FM::MatchContrast contrast = FM::matchContrast(last, c, horizontal, l, t, r);
            qInfo("Framelux: scrolling step matches %.2f against %.2f elsewhere", contrast.atShift, contrast.typical);
            if (!FM::clearMatch(contrast)) return false;
            const int across = FM::drift(last, c, horizontal, l, t, r, kDriftReach);
            if (across != 0) qInfo("Framelux: scrolling step drifted %d pixels across", across);
            return across == 0;
        });
        if (!co_await std::move(checking)) {
            m_ending = Ending::moved;
            Toast::show(QStringLiteral("Scrolling capture stopped. The page moved unexpectedly"), 2.5);
            break;
        }

        // A view that moved further than the lines between the bands (a
        // fast one, or a tall band) brought up lines the new frame no longer
        // shows between them: the last frame showed them, just before its
        // trailing band, in the lines no middle piece takes. They come from
        // there; the new frame gives the whole band.
        const int adv = std::min(avail, r);
        if (r > adv) pieces.push_back(Piece{int(frames.size()) - 1, lc - trailCut(), r - adv});
        frames.push_back(*cur);
        positions.push_back(positions.back() + r);
        pieces.push_back(Piece{int(frames.size()) - 1, lc - trailCut() - adv, adv});
        outputLength += r;
        ++accepted;
        m_perClick.push_back(double(r) / clicks);
        last = *cur;
        lastGrab = *grab;
        bandsKnown = true;
        if (accepted >= maxSteps) {
            m_ending = Ending::limit;
            break;
        }
    }

    // A scroll posted for a step that will not come: its wait ends now.
    if (posted) posted->cancel.cancel();
    static const char* const kEndings[] = {"none", "stopped", "still view", "moved", "limit", "capture failed"};
    qInfo("Framelux: scrolling capture ended (%s) after %d steps", kEndings[int(m_ending)], accepted);

    // The result.
    if (frames.size() < 2) co_return last;
    const int L = along(last, horizontal);
    const int cut = trailCut();
    pieces.insert(pieces.begin(), Piece{0, 0, L - cut});
    pieces.push_back(Piece{int(frames.size()) - 1, L - cut, cut});
    ScrollStitcher::Input input;
    input.frames = std::move(frames);
    input.positions = std::move(positions);
    input.pieces = std::move(pieces);
    input.horizontal = horizontal;
    input.scale = m_scale;
    input.frozenLead = m_frozenLead;
    input.trailCut = cut;
    input.overlayScrollers = m_overlayScrollers;
    auto banding = barBand(horizontal, horizontal ? last.height() : last.width());
    input.barBand = co_await std::move(banding);
    // The stitcher frees each frame once drawn; no other copy may hold one.
    first.reset();
    last = QImage();
    lastGrab = QImage();
    auto stitching = ScrollStitcher::stitch(std::move(input), [this, horizontal](QImage lastFrame, ScrollerRemoval::Range band) {
        return fadedFrame(std::move(lastFrame), band, horizontal);
    });
    QImage stitched = co_await std::move(stitching);
    if (stitched.isNull()) {
        Toast::show(QStringLiteral("Scrolling capture failed"), 2.2);
        co_return std::nullopt;
    }
    stitched.setDevicePixelRatio(m_scale);
    co_return stitched;
}

// The scroll bar's band across the frames, from the bar found at the start
// when it has the capture's orientation, else from a fresh look (after a
// switch to sideways).
QCoro::Task<std::optional<ScrollerRemoval::Range>> ScrollingCaptureController::barBand(bool horizontal, int crossSize) {
    const QPointF origin = m_target.display.frame.topLeft();
    std::optional<QRectF> frame;
    if (m_bar && m_bar->vertical == !horizontal) {
        frame = m_bar->frame;
    } else {
        auto looking = ScrollAreaFinder::scrollBar(origin + m_rect.center(), !horizontal);
        const std::optional<ScrollAreaFinder::ScrollBar> found = co_await std::move(looking);
        if (found) frame = found->frame;
    }
    if (!frame) co_return std::nullopt;
    const QRectF local = frame->translated(-origin - m_rect.topLeft());
    const double alongLo = horizontal ? local.left() : local.top();
    const double alongHi = horizontal ? local.right() : local.bottom();
    const double length = horizontal ? m_rect.width() : m_rect.height();
    if (!(alongHi > alongLo) || alongHi <= 0 || alongLo >= length) co_return std::nullopt;
    const double lo = horizontal ? local.top() : local.left();
    const double hi = horizontal ? local.bottom() : local.right();
    co_return ScrollStitcher::acceptedBand(m_scale * lo, m_scale * hi, crossSize, m_scale);
}

// The last frame again once the overlay bar has faded, showing the same
// scroll position; none when it does not settle within 3 s of the last scroll.
QCoro::Task<std::optional<QImage>> ScrollingCaptureController::fadedFrame(QImage last, ScrollerRemoval::Range band,
                                                                          bool horizontal) {
    namespace R = ScrollerRemoval;
    const std::optional<R::Band> dirty = R::band(last, band, horizontal);
    if (!dirty) co_return std::nullopt;
    Clock& clock = Clock::current();
    const qint64 since = clock.monotonicMs() - m_lastScrollMs;
    if (since < kFadeStartMs) {
        auto waiting = wait(kFadeStartMs - since);
        co_await std::move(waiting);
    }
    std::optional<R::Band> previous;
    const auto rowsDiffering = [](const R::Band& a, const R::Band& b) {
        int n = 0;
        for (int r = 0; r < a.length; ++r) n += R::differ(a.line(r), b.line(r)) ? 1 : 0;
        return n;
    };
    while (true) {
        if (clock.monotonicMs() - m_lastScrollMs >= kFadeLimitMs) co_return std::nullopt;
        auto capturing = captureCrop();
        std::optional<QImage> capture = co_await std::move(capturing);
        if (!capture) co_return std::nullopt;
        capture = shown(*capture);
        const std::optional<R::Band> b = R::band(*capture, band, horizontal);
        if (!b) co_return std::nullopt;
        if (previous && previous->length == b->length && previous->width == b->width && rowsDiffering(*previous, *b) <= 2) {
            auto checking = analyse([c = *capture, last, band, horizontal] {
                return FrameMatching::sameScroll(c, last, band.lo, band.hi, horizontal);
            });
            const bool same = co_await std::move(checking);
            if (same) co_return capture;
            co_return std::nullopt;
        }
        if (b->length == dirty->length && b->width == dirty->width) {
            if (rowsDiffering(*b, *dirty) >= 3) previous = b;
            else previous.reset();
        } else {
            previous = b;
        }
        auto waiting = wait(kFadePollMs);
        co_await std::move(waiting);
    }
}

void ScrollingCaptureController::prepare() { Toast::prepare(kRunningText); }

QCoro::Task<std::optional<QImage>> ScrollingCaptureController::capture(QRectF rect, Target target, ScrollAxis axis) {
    ScrollingCaptureController controller(rect, std::move(target), axis);
    auto running = controller.run();
    std::optional<QImage> image = co_await std::move(running);
    co_return image;
}
