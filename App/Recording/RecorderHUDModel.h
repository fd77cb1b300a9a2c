#pragma once
// What the recording control bar shows: the elapsed time, whether the
// recording is paused, the audio level, the silent-microphone warning and
// whether a sound source failed.
// It reads the recorder four times a second and hears its audio levels; it
// knows nothing of windows.

#include "Platform/Clock.h"
#include "Recording/ScreenRecorder.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>


class RecorderHUDModel final : public QObject {
    Q_OBJECT
public:
    // How often the bar reads the recorder.
    static constexpr qint64 kTickMs = 250;
    // Silence longer than this, with the microphone on, raises the warning.
    static constexpr qint64 kSilentWarningMs = 6000;
    // A raw level above this counts as a signal (about −50 dB).
    static constexpr float kLoudLevel = 0.003f;

    // Reads the recMic and recSystemAudio preferences now, installs the
    // recorder's audio-level callback and starts the tick.
    RecorderHUDModel(ScreenRecorder* recorder, bool isGIF, QObject* parent = nullptr);
    ~RecorderHUDModel() override;

    QString elapsed() const { return m_elapsed; }
    bool paused() const { return m_paused; }
    float level() const { return m_level; }
    bool micWarning() const { return m_micWarning; }
    // A sound source asked for failed (could not open, stopped delivering):
    // the meter is marked off, and this names it.
    bool soundOff() const { return !m_soundFailures.isEmpty(); }
    QStringList soundFailures() const { return m_soundFailures; }
    bool isGIF() const { return m_isGIF; }
    bool showsAudio() const { return m_showsAudio; }
    bool micEnabled() const { return m_micEnabled; }
    ScreenRecorder* recorder() const { return m_recorder; }
    bool ticking() const { return m_timer.isActive(); }

    // Ends the tick and the audio callback. Every path that removes the bar
    // calls this first.
    void teardown();
    // Reads the recorder once more (also right after a pause or resume).
    void tick();

    // The bar's controls. Pause and resume act at once; stop and discard run
    // from the event loop so that the click returns at once.
    void togglePause();
    void discard();
    void stop();

    // A linear peak amplitude as a meter position: −60 dB and below give 0,
    // full scale 1; anything that is not a number counts as silence.
    static float levelFromRaw(float raw);
    // Whole seconds as "m:ss"; minutes are not wrapped into hours.
    static QString elapsedText(double seconds);

signals:
    // Every tick writes every value, so this comes four times a second.
    void changed();
    void levelChanged(float level);

private:
    void audioLevel(float raw);

    QString m_elapsed = QStringLiteral("0:00");
    bool m_paused = false;
    float m_level = 0;
    bool m_micWarning = false;
    QStringList m_soundFailures;
    bool m_isGIF = false;
    bool m_showsAudio = false;
    bool m_micEnabled = false;
    QPointer<ScreenRecorder> m_recorder;
    TimerHandle m_timer;
    QDateTime m_lastLoud;
};
