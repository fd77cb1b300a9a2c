#include "Recording/RecorderHUDModel.h"
#include "Platform/Defaults.h"
#include "Recording/ScreenRecorder.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

RecorderHUDModel::RecorderHUDModel(ScreenRecorder* recorder, bool isGIF, QObject* parent)
    : QObject(parent), m_isGIF(isGIF), m_recorder(recorder), m_lastLoud(Clock::current().now()) {
    // What the bar shows, from the preferences as they are now.
    if (!isGIF) {
        const Defaults& d = Defaults::shared();
        m_micEnabled = d.boolean(QStringLiteral("recMic"));
        m_showsAudio = m_micEnabled || d.boolean(QStringLiteral("recSystemAudio"));
    }
    // Audio levels, replacing any earlier listener (also for a GIF).
    QPointer<RecorderHUDModel> weak(this);
    if (m_recorder)
        m_recorder->onAudioLevel = [weak](float raw) {
            if (weak) weak->audioLevel(raw);
        };
    // A failed sound source shows at once, not at the next tick.
    if (m_recorder) connect(m_recorder, &ScreenRecorder::soundFailed, this, &RecorderHUDModel::tick);
    // The tick; it holds the model weakly.
    m_timer = Clock::current().schedule(
        kTickMs, [weak] {
            if (weak) weak->tick();
        },
        true);
    // The right state before the first tick.
    tick();
}

RecorderHUDModel::~RecorderHUDModel() {
    // A model released without teardown() must not leave its tick behind.
    m_timer.cancel();
}

void RecorderHUDModel::teardown() {
    m_timer.cancel();
    if (m_recorder) {
        m_recorder->onAudioLevel = nullptr;
        disconnect(m_recorder, nullptr, this, nullptr);
    }
}

float RecorderHUDModel::levelFromRaw(float raw) {
    if (std::isnan(raw)) raw = 0;
    const double db = 20.0 * std::log10(std::max(double(raw), 0.00001));
    return float(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
}

QString RecorderHUDModel::elapsedText(double seconds) {
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void RecorderHUDModel::audioLevel(float raw) {
    m_level = levelFromRaw(raw);
    if (raw > kLoudLevel) m_lastLoud = Clock::current().now();
    emit levelChanged(m_level);
}

void RecorderHUDModel::tick() {
    if (!m_recorder) return;
    const QDateTime now = Clock::current().now();
    // Paused spans do not count.
    double seconds = m_recorder->accumulatedTime();
    if (const std::optional<QDateTime> since = m_recorder->activeSince())
        seconds += double(since->msecsTo(now)) / 1000.0;
    // What the bar shows now.
    m_elapsed = elapsedText(seconds);
    m_paused = m_recorder->state() == ScreenRecorder::State::paused;
    m_micWarning = m_micEnabled && !m_paused && m_lastLoud.msecsTo(now) > kSilentWarningMs;
    m_soundFailures = m_showsAudio ? SoundFailureText::described(m_recorder->soundFailures()) : QStringList();
    emit changed();
}

void RecorderHUDModel::togglePause() {
    if (!m_recorder) return;
    if (m_recorder->state() == ScreenRecorder::State::paused)
        m_recorder->resume();
    else
        m_recorder->pause();
    tick();
}

void RecorderHUDModel::discard() {
    if (!m_recorder) return;
    QPointer<ScreenRecorder> recorder = m_recorder;
    QMetaObject::invokeMethod(
        qApp, [recorder] { if (recorder) recorder->cancel(false); }, Qt::QueuedConnection);
}

void RecorderHUDModel::stop() {
    if (!m_recorder) return;
    QPointer<ScreenRecorder> recorder = m_recorder;
    QMetaObject::invokeMethod(
        qApp, [recorder] { if (recorder) recorder->stop(); }, Qt::QueuedConnection);
}
