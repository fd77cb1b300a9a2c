#pragma once
// What this desktop lets Framelux do. X11 asks no consent: the answers come
// from what can be checked (an X connection, the XTest and XInput2
// extensions, a PulseAudio server, a camera device that opens). Tests
// install a fake to reach the denial paths.

#include <QCoroTask>
#include <QString>
#include <condition_variable>
#include <mutex>

class PermissionProbe {
public:
    enum class Kind { screenCapture, accessibility, microphone, camera };
    // The four answers read together.
    struct Snapshot {
        bool screenCapture = false, accessibility = false, microphone = false, camera = false;
        bool granted(Kind kind) const;
        bool operator==(const Snapshot&) const = default;
    };

    virtual ~PermissionProbe() = default;
    virtual bool screenCapture() = 0;
    virtual bool accessibility() = 0;
    virtual bool microphone() = 0;
    virtual bool camera() = 0;
    // What the camera device nodes answer: one opens, all refuse this user
    // (EACCES: not in the video group), or there are none.
    enum class CameraAccess { available, denied, none };
    virtual CameraAccess cameraAccess() { return camera() ? CameraAccess::available : CameraAccess::none; }
    // Speech is recognised on this computer and nothing asks for consent.
    virtual bool speechRecognition() { return true; }
    // Asks the system for screen-capture access (nothing to ask on X11).
    virtual void requestScreenCapture() {}
    // Opens the desktop's settings at a privacy pane; X11 has none, so the
    // anchor is only recorded.
    virtual void openSettingsPane(const QString& anchor);
    const QString& lastOpenedPane() const { return m_lastPane; }

    bool granted(Kind kind);
    // Why a permission is missing, in one sentence ("No PulseAudio server is
    // running"); empty when it is granted.
    QString reason(Kind kind);
    static QString reason(Kind kind, const Snapshot& snapshot);
    // Reads the four answers off the GUI thread (opening a camera device can
    // block). A probe outlives its reads: its destructor waits for them.
    QCoro::Task<Snapshot> snapshot();

    static PermissionProbe& current();
    static void setCurrent(PermissionProbe* probe); // nullptr restores the real one

protected:
    // Waits until no read started by snapshot() is queued or running. Each
    // subclass calls it first thing in its destructor: the reads call its
    // own answers, which are gone once its destructor has run.
    void waitForReads();

    QString m_lastPane;

private:
    std::mutex m_readsMutex;
    std::condition_variable m_readsDone;
    int m_reads = 0;
};

class FakePermissionProbe final : public PermissionProbe {
public:
    ~FakePermissionProbe() override { waitForReads(); }
    bool screen = true, ax = true, mic = true, cam = true, speech = true;
    bool camDenied = false; // with cam false: the camera exists but refuses this user
    int screenRequests = 0;
    bool screenCapture() override { return screen; }
    bool accessibility() override { return ax; }
    bool microphone() override { return mic; }
    bool camera() override { return cam; }
    CameraAccess cameraAccess() override {
        return cam ? CameraAccess::available : camDenied ? CameraAccess::denied : CameraAccess::none;
    }
    bool speechRecognition() override { return speech; }
    void requestScreenCapture() override { ++screenRequests; }
};
