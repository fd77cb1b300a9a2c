#pragma once
// The settings page's Recording tab: studio mode, the video format, the
// sound sources, what shows on screen, the camera bubble, display sleep
// and the GIF settings. Every control writes its key at once; the tab acts
// on no running recording. The notes follow the stored values, the
// Accessibility note also the permission probe, read every 2 s; the camera
// menu lists the cameras off the GUI thread each time its rows are built.

#include "Platform/CameraSource.h"
#include "Platform/Clock.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QAbstractButton;
class QVBoxLayout;
class SettingRow;
class SettingsCard;
class SlidingRow;

class RecordingSettingsTab : public QWidget {
    Q_OBJECT // looked up among the settings page's widgets
public:
    explicit RecordingSettingsTab(QWidget* parent = nullptr);
    ~RecordingSettingsTab() override;

    // The codec row's explanation for a stored codec (empty for an unknown one).
    static QString codecDetail(const QString& codec);
    // A camera's name as the menu shows it: control and direction-changing
    // characters taken out; the id when nothing is left.
    static QString plainName(const CameraDevice& camera);
    // How long the camera list is waited for before the menu stays with
    // "Default" alone (a device that hangs when opened).
    static constexpr qint64 kCameraListTimeoutMs = 2000;

    SettingRow* row(const QString& id) const;
    bool showsStudioNote() const;
    bool showsMicrophoneNote() const;
    bool showsAccessibilityNote() const;
    QAbstractButton* recordMicrophoneButton() const { return m_recordMic; }
    QAbstractButton* allowAccessibilityButton() const { return m_allowAccessibility; }
    // Increases when a permission read or a camera list has landed (for tests).
    int trustReads() const { return m_trustReads; }
    int cameraListings() const { return m_cameraListings; }

private:
    QWidget* studioCard();
    QWidget* videoCard();
    QWidget* soundCard();
    QWidget* onScreenCard();
    QWidget* cameraCard();
    QWidget* sleepCard();
    QWidget* gifCard();
    void followKey(const QString& key);
    void showNotes(bool animate);
    void readTrust();
    void buildCameraRows(bool animate);
    void showCameras(const std::vector<CameraDevice>& cameras);

    SlidingRow* m_studioNote = nullptr;
    SlidingRow* m_micNote = nullptr;
    SlidingRow* m_cameraBox = nullptr;
    QWidget* m_accessibilityNote = nullptr;
    QPointer<QAbstractButton> m_recordMic; // lives with the microphone note
    QAbstractButton* m_allowAccessibility = nullptr;
    SettingRow* m_cursorRow = nullptr;
    SettingRow* m_codecRow = nullptr;
    QVBoxLayout* m_cameraRows = nullptr;
    bool m_cameraRowsShown = false;
    bool m_trusted = true; // until the first read says otherwise
    bool m_readingTrust = false;
    int m_trustReads = 0;
    int m_cameraListings = 0;
    int m_cameraGeneration = 0;
    TimerHandle m_trustPoll;
    TimerHandle m_cameraGiveUp;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
