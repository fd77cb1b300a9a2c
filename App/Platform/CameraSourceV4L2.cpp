// Cameras through the media library's Video4Linux device input: the device
// list, the frame sizes a device offers (asked of the driver), and a reader
// thread that decodes each packet (raw or MJPEG) into a BGRA image.

#include "Platform/MediaModule.h"
#include "Platform/Error.h"
#include "Platform/FFmpegSupport.h"
#include "Platform/ScreenStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <fcntl.h>
#include <dlfcn.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The device library is opened the first time a camera is asked for, not
// at launch: it brings about 60 more shared libraries (sound servers, SDL,
// terminal output) that every start of the app would otherwise load and
// link before its first window.
struct DeviceLibrary {
    void (*registerAll)() = nullptr;
    int (*listInputSources)(const AVInputFormat*, const char*, AVDictionary*, AVDeviceInfoList**) = nullptr;
    void (*freeListDevices)(AVDeviceInfoList**) = nullptr;

    static const DeviceLibrary& shared() {
        static const DeviceLibrary library = [] {
            DeviceLibrary l;
            const QByteArray name = "libavdevice.so." + QByteArray::number(LIBAVDEVICE_VERSION_MAJOR);
            void* handle = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                qWarning("Framelux: cameras unavailable: %s", ::dlerror());
                return l;
            }
            l.registerAll = reinterpret_cast<void (*)()>(::dlsym(handle, "avdevice_register_all"));
            l.listInputSources = reinterpret_cast<decltype(l.listInputSources)>(
                ::dlsym(handle, "avdevice_list_input_sources"));
            l.freeListDevices = reinterpret_cast<decltype(l.freeListDevices)>(::dlsym(handle, "avdevice_free_list_devices"));
            if (!l.registerAll || !l.listInputSources || !l.freeListDevices) l = DeviceLibrary{};
            else l.registerAll();
            return l;
        }();
        return library;
    }
};

const AVInputFormat* inputFormat(const QString& name) {
    if (!DeviceLibrary::shared().registerAll) return nullptr;
    return av_find_input_format(name.toUtf8().constData());
}

// The /dev/v4l/by-id/ link that names `node`, which stays the same when the
// camera is plugged into another port; else the node itself.
QString stableID(const QString& node) {
    const QString canonical = QFileInfo(node).canonicalFilePath();
    const QDir byId(QStringLiteral("/dev/v4l/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && link.canonicalFilePath() == canonical) return link.absoluteFilePath();
    return node;
}

// The discrete frame sizes the driver offers for its capture formats.
std::vector<QSize> deviceModes(const QString& node) {
    std::vector<QSize> modes;
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return modes;
    v4l2_fmtdesc fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fmt.index = 0; ::ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = fmt.pixelformat;
        for (size.index = 0; ::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                modes.emplace_back(int(size.discrete.width), int(size.discrete.height));
            else // stepwise or continuous: the size nearest 640 × 480 within its range
                modes.emplace_back(int(std::clamp(640u, size.stepwise.min_width, size.stepwise.max_width)),
                                   int(std::clamp(480u, size.stepwise.min_height, size.stepwise.max_height)));
        }
    }
    ::close(fd);
    return modes;
}

class CameraSourceAV final : public CameraSource {
public:
    // An empty url: the Video4Linux devices; else that one input of `format`.
    CameraSourceAV(QString format, QString url) : m_format(std::move(format)), m_url(std::move(url)) {}
    ~CameraSourceAV() override { stop(); }

    std::vector<CameraDevice> devices() override {
        if (!m_url.isEmpty()) return {CameraDevice{m_url, m_url, m_url}};
        std::vector<CameraDevice> out;
        const AVInputFormat* fmt = inputFormat(m_format);
        AVDeviceInfoList* list = nullptr;
        const DeviceLibrary& library = DeviceLibrary::shared();
        if (!fmt || library.listInputSources(fmt, nullptr, nullptr, &list) < 0 || !list) return out;
        for (int i = 0; i < list->nb_devices; ++i) {
            const AVDeviceInfo* d = list->devices[i];
            if (!d || !d->device_name) continue;
            const QString node = QString::fromUtf8(d->device_name);
            const QString name = d->device_description ? QString::fromUtf8(d->device_description) : node;
            out.push_back(CameraDevice{stableID(node), name, node});
        }
        library.freeListDevices(&list);
        return out;
    }

    void start(const QString& uniqueID, FrameHandler onFrame, EndHandler onEnded) override {
        stop();
        const std::vector<CameraDevice> all = devices();
        if (all.empty()) throw AppError(QStringLiteral("No camera available"));
        CameraDevice device = all.front();
        for (const CameraDevice& d : all)
            if (d.uniqueID == uniqueID) device = d;

        AVDictionary* options = nullptr;
        if (m_url.isEmpty()) {
            const QSize mode = mediumMode(deviceModes(device.path));
            if (!mode.isEmpty())
                av_dict_set(&options, "video_size",
                            QStringLiteral("%1x%2").arg(mode.width()).arg(mode.height()).toUtf8().constData(), 0);
        }
        m_stopping = false;
        m_input = avformat_alloc_context();
        m_input->interrupt_callback = {[](void* self) { return int(static_cast<CameraSourceAV*>(self)->m_stopping.load()); },
                                       this};
        int rc = avformat_open_input(&m_input, device.path.toUtf8().constData(), inputFormat(m_format), &options);
        av_dict_free(&options);
        if (rc < 0) {
            m_input = nullptr; // freed by the failed open
            throw AppError(QStringLiteral("The camera could not be opened"));
        }
        try {
            openDecoder();
        } catch (...) {
            close();
            throw;
        }
        m_thread = std::thread([this, onFrame = std::move(onFrame), onEnded = std::move(onEnded)] {
            read(onFrame, onEnded);
        });
    }

    void stop() override {
        m_stopping = true;
        if (m_thread.joinable()) m_thread.join();
        close();
    }

    double fps() const override { return m_fps; }

private:
    void openDecoder() {
        if (avformat_find_stream_info(m_input, nullptr) < 0 && m_input->nb_streams == 0)
            throw AppError(QStringLiteral("The camera could not be opened"));
        m_stream = av_find_best_stream(m_input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0) throw AppError(QStringLiteral("The camera sends no pictures"));
        const AVStream* st = m_input->streams[m_stream];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) throw AppError(QStringLiteral("The camera's picture format is not supported"));
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, st->codecpar) < 0 ||
            avcodec_open2(m_codec, codec, nullptr) < 0)
            throw AppError(QStringLiteral("The camera's picture format is not supported"));
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        m_fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
    }

    void read(const FrameHandler& onFrame, const EndHandler& onEnded) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        QString ended;
        while (!m_stopping) {
            const int rc = av_read_frame(m_input, packet);
            if (rc == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (rc < 0) {
                if (!m_stopping) ended = rc == AVERROR_EOF ? QStringLiteral("The camera stopped sending pictures")
                                                           : QStringLiteral("The camera was disconnected");
                break;
            }
            const qint64 stamp = monotonicNs();
            // A packet that does not decode (a torn MJPEG frame) is skipped.
            if (packet->stream_index == m_stream && avcodec_send_packet(m_codec, packet) >= 0) {
                while (avcodec_receive_frame(m_codec, frame) >= 0) {
                    QImage image = scalerTarget(QSize(frame->width, frame->height), QImage::Format_ARGB32);
                    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                               frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr);
                    if (sws && !image.isNull()) {
                        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
                        const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
                        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                        onFrame(CameraFrame{std::move(image), stamp});
                    }
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (!ended.isEmpty() && onEnded) onEnded(ended);
    }

    void close() {
        if (m_codec) avcodec_free_context(&m_codec);
        if (m_input) avformat_close_input(&m_input);
        m_stream = -1;
    }

    QString m_format, m_url;
    AVFormatContext* m_input = nullptr;
    AVCodecContext* m_codec = nullptr;
    int m_stream = -1;
    double m_fps = 30;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<CameraSource> MediaFFmpeg::createCamera() {
    return std::make_unique<CameraSourceAV>(QStringLiteral("video4linux2"), QString());
}

std::unique_ptr<CameraSource> MediaFFmpeg::createCameraOnInput(const QString& format, const QString& url) {
    return std::make_unique<CameraSourceAV>(format, url);
}
