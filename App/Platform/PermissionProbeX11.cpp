#include "Platform/PermissionProbe.h"
#include "Platform/Task.h"
#include "Platform/X11/Xcb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace {


class PermissionProbeX11 final : public PermissionProbe {
public:
    ~PermissionProbeX11() override { waitForReads(); }

    bool screenCapture() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    }

    bool accessibility() override {
        if (!screenCapture()) return false;
        // The application's own connection answers from xcb's extension
        // cache; a fresh connection costs milliseconds per question.
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (xcb_connection_t* own = x11 ? x11->connection() : nullptr)
            return Xcb::hasExtension(own, &xcb_test_id) && Xcb::hasExtension(own, &xcb_input_id);
        int screen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen);
        bool ok = c && !xcb_connection_has_error(c) && Xcb::hasExtension(c, &xcb_test_id) &&
                  Xcb::hasExtension(c, &xcb_input_id);
        if (c) xcb_disconnect(c);
        return ok;
    }

    bool microphone() override {
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && QFile::exists(runtime + "/pulse/native");
    }

    bool camera() override { return cameraAccess() == CameraAccess::available; }

    CameraAccess cameraAccess() override {
        bool denied = false;
        const QStringList devices = QDir("/dev").entryList({"video*"}, QDir::System);
        for (const QString& d : devices) {
            const int fd = ::open(QFile::encodeName("/dev/" + d).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return CameraAccess::available;
            }
            denied = denied || errno == EACCES || errno == EPERM;
        }
        return denied ? CameraAccess::denied : CameraAccess::none;
    }
};

PermissionProbe* g_probe = nullptr;

} // namespace

void PermissionProbe::openSettingsPane(const QString& anchor) {
    m_lastPane = anchor;
    qInfo("Framelux: settings pane %s requested (this desktop has no privacy settings to open)",
          qPrintable(anchor));
}

bool PermissionProbe::Snapshot::granted(Kind kind) const {
    switch (kind) {
    case Kind::screenCapture: return screenCapture;
    case Kind::accessibility: return accessibility;
    case Kind::microphone: return microphone;
    case Kind::camera: return camera;
    }
    return false;
}

bool PermissionProbe::granted(Kind kind) {
    switch (kind) {
    case Kind::screenCapture: return screenCapture();
    case Kind::accessibility: return accessibility();
    case Kind::microphone: return microphone();
    case Kind::camera: return camera();
    }
    return false;
}

QString PermissionProbe::reason(Kind kind) {
    Snapshot s;
    s.screenCapture = screenCapture();
    if (kind == Kind::accessibility) s.accessibility = s.screenCapture && accessibility();
    if (kind == Kind::microphone) s.microphone = microphone();
    if (kind == Kind::camera) s.camera = camera();
    return reason(kind, s);
}

QString PermissionProbe::reason(Kind kind, const Snapshot& s) {
    if (s.granted(kind)) return {};
    switch (kind) {
    case Kind::screenCapture: return QStringLiteral("No X server connection");
    case Kind::accessibility:
        return s.screenCapture ? QStringLiteral("The X server lacks the XTest or XInput2 extension")
                               : QStringLiteral("No X server connection");
    case Kind::microphone: return QStringLiteral("No PulseAudio server is running");
    case Kind::camera: return QStringLiteral("No camera device opens");
    }
    return {};
}

QCoro::Task<PermissionProbe::Snapshot> PermissionProbe::snapshot() {
    {
        std::lock_guard lock(m_readsMutex);
        ++m_reads;
    }
    auto reading = runBlocking([this] {
        // Counted off once the answers are read, however the read ends.
        struct Done {
            PermissionProbe* probe;
            ~Done() {
                std::lock_guard lock(probe->m_readsMutex);
                if (--probe->m_reads == 0) probe->m_readsDone.notify_all();
            }
        } done{this};
        Snapshot s;
        s.screenCapture = screenCapture();
        s.accessibility = accessibility();
        s.microphone = microphone();
        s.camera = camera();
        return s;
    });
    co_return co_await std::move(reading);
}

void PermissionProbe::waitForReads() {
    std::unique_lock lock(m_readsMutex);
    m_readsDone.wait(lock, [this] { return m_reads == 0; });
}

PermissionProbe& PermissionProbe::current() {
    static PermissionProbeX11 real;
    return g_probe ? *g_probe : real;
}

void PermissionProbe::setCurrent(PermissionProbe* probe) { g_probe = probe; }
