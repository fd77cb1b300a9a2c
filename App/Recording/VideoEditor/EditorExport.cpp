// The editor model's studio preview and its movie and GIF exports.

#include "Recording/VideoEditor/EditorExport.h"

#include "Capture/OutputPipeline.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Studio/VideoComposition.h"
#include "Recording/VideoEditorModel.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QFile>
#include <QLocale>
#include <algorithm>

namespace EditorExport {
namespace {

std::function<void(const QString&)>& observer() {
    static std::function<void(const QString&)> o;
    return o;
}

} // namespace

QString byteCount(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

void setObserver(std::function<void(const QString&)> o) { observer() = std::move(o); }

} // namespace EditorExport

namespace {

constexpr qint64 kPreviewDelayMs = 90;
constexpr double kPreviewLongEdge = 1600;
// A range must be longer than this to export; the margin keeps 0.1 s that
// reads as 0.1000000001 after a subtraction from exporting.
constexpr double kShortestRange = 0.1 + 1e-9;
// GIF settings beyond these make no sense (a GIF's frame delays are whole
// hundredths) and would overflow on the way.
constexpr qint64 kMaxGIFFPS = 100;
constexpr qint64 kMaxGIFWidth = StudioScene::kMaxSourceSide;

void say(const QString& text) {
    if (auto& o = EditorExport::observer(); o) o(QStringLiteral("toast:") + text);
    Toast::show(text, 2.2);
}

void count(const QString& key) {
    if (auto& o = EditorExport::observer(); o) o(QStringLiteral("usage:") + key);
    Usage::count(key);
}

} // namespace

// What a rebuild of the preview reads when it is asked for.
struct VideoEditorModel::PreviewInputs {
    StudioStyle style;
    std::optional<ZoomTrack> zoom;
    std::optional<RecordingTimeline> timeline;
    QString source;
    std::optional<int> webcamTrack;
    MovieAsset item;
};

// What an export takes at the press.
struct VideoEditorModel::ExportTake {
    double start = 0, end = 0;
    bool mute = false;
    double volume = 1;
    bool mono = false;
    qint64 sourceBytes = 0;
    QString source;
    std::optional<QString> webcam;
    int gifFPS = 10, gifMaxWidth = 1200;
};

void VideoEditorModel::refreshPreview() {
    m_previewCancel.cancel();
    emit previewRequested();
    rebuildPreview();
}

void VideoEditorModel::rebuildPreview() {
    m_previewCancel.cancel();
    const MovieAsset& item = m_player->currentItem();
    if (item.tracks.empty()) return;
    if (m_videoSize.width() <= 1) return;
    if (!isStyled()) {
        if (m_player->composition()) m_player->setComposition(std::nullopt);
        return;
    }
    PreviewInputs inputs{m_style,
                         zoomActive() ? std::optional<ZoomTrack>(m_zoomTrack) : std::nullopt,
                         currentTimeline(),
                         sceneSource(),
                         hasWebcam() ? m_webcamTrackID : std::nullopt,
                         item};
    m_previewCancel = CancellationToken();
    detach(previewRebuild(weak_from_this(), std::move(inputs), m_previewCancel));
}

double VideoEditorModel::previewLongEdge() const {
    const QSize shown = m_player->videoOutputSize();
    const int edge = std::max(shown.width(), shown.height());
    return edge > 0 ? std::min(double(edge), kPreviewLongEdge) : kPreviewLongEdge;
}

void VideoEditorModel::followShownSize() {
    if (!isStyled()) return;
    // A look drawn for another size is drawn again for the one shown (a
    // rebuild under way started before it was known).
    const std::optional<VideoComposition>& look = m_player->composition();
    constexpr double kRounding = 2; // pixels: the render's even sides
    if (look && std::abs(std::max(look->renderSize.width(), look->renderSize.height()) - previewLongEdge()) <= kRounding)
        return;
    rebuildPreview();
}

QCoro::Task<> VideoEditorModel::previewRebuild(std::weak_ptr<VideoEditorModel> weak, PreviewInputs inputs,
                                               CancellationToken token) {
    try {
        auto waiting = Clock::current().sleep(kPreviewDelayMs, token);
        co_await std::move(waiting);
    } catch (const CancelledError&) {
        co_return;
    }
    if (token.isCancelled()) co_return;
    // Drawn at the size the pictures are shown at, so that a frame is
    // never drawn larger and then scaled down.
    double longEdge = kPreviewLongEdge;
    if (auto model = weak.lock()) {
        longEdge = model->previewLongEdge();
        emit model->previewBuilding();
    } else {
        co_return;
    }
    std::optional<VideoComposition> composition;
    try {
        auto making = StudioScene::make(inputs.source, inputs.style, inputs.zoom, inputs.timeline, 0, longEdge);
        std::shared_ptr<const StudioScene> scene = co_await std::move(making);
        composition = VideoComposition::make(std::move(scene), inputs.item, inputs.webcamTrack);
    } catch (const std::exception& e) {
        qInfo().noquote() << "Framelux: the studio preview of" << inputs.source << "keeps its look:" << describeError(e);
        co_return;
    }
    // From the checks to the assignment nothing suspends: a rebuild that was
    // cancelled meanwhile never lands.
    if (token.isCancelled()) co_return;
    std::shared_ptr<VideoEditorModel> model = weak.lock();
    if (!model) co_return;
    MoviePlayer& player = *model->m_player;
    player.setComposition(std::move(composition));
    emit model->previewApplied();
    if (player.rate() != 0) co_return;
    // A paused player shows the frame it stands on in the new look.
    auto seeking = player.seek(player.currentTime());
    model.reset(); // the preview never keeps the model
    co_await std::move(seeking);
}

QCoro::Task<std::shared_ptr<const StudioScene>> VideoEditorModel::exportScene() {
    if (!isStyled()) co_return std::shared_ptr<const StudioScene>();
    std::optional<double> longEdge;
    if (std::optional<int> edge = VideoEditorModel::longEdge(m_resolution)) longEdge = double(*edge);
    auto making = StudioScene::make(sceneSource(), m_style, zoomActive() ? std::optional<ZoomTrack>(m_zoomTrack) : std::nullopt,
                                    currentTimeline(), m_trimStart, longEdge);
    co_return co_await std::move(making);
}

void VideoEditorModel::exportMP4() {
    if (m_isExporting) return;
    if (!(m_trimEnd - m_trimStart > kShortestRange)) return;
    count(QStringLiteral("video.export"));
    if (m_style.background) count(QStringLiteral("video.background"));
    if (m_style.shape != VideoShape::original) count(QStringLiteral("video.shape.") + toRaw(m_style.shape));
    if (zoomActive()) count(QStringLiteral("video.zoom"));
    if (m_style.captions && !m_captions.empty()) count(QStringLiteral("video.captions"));
    if (hasWebcam()) count(QStringLiteral("video.camera"));
    setExporting(true);
    say(QStringLiteral("Exporting video…"));
    ExportTake take;
    take.start = m_trimStart;
    take.end = m_trimEnd;
    take.mute = m_mute;
    take.volume = m_volume;
    take.mono = m_monoAudio;
    take.sourceBytes = m_sourceBytes;
    take.source = sceneSource();
    take.webcam = m_webcamPath;
    detach(runMovieExport(shared_from_this(), std::move(take)));
}

QCoro::Task<> VideoEditorModel::runMovieExport(std::shared_ptr<VideoEditorModel> self, ExportTake take) {
    QString movie;
    try {
        auto sceneTask = self->exportScene();
        std::shared_ptr<const StudioScene> scene = co_await std::move(sceneTask);
        // Sizes without HEVC export H.264, styled or not: the codec picker
        // keeps its HEVC choice while it is disabled at those sizes.
        const Resolution resolution = self->m_resolution;
        const RecordingCodec codec = supportsHEVC(resolution) ? self->m_codec : RecordingCodec::h264;
        const QString presetName = !scene ? preset(resolution, codec)
                                   : codec == RecordingCodec::hevc ? QString::fromLatin1(EditorExport::kHEVCHighestQuality)
                                                                   : QString::fromLatin1(EditorExport::kHighestQuality);
        auto exporting = exportTrimmed(take.source, take.start, take.end, take.mute, take.volume, presetName, scene,
                                       take.webcam);
        movie = co_await std::move(exporting);
        if (take.mono && !take.mute) {
            // The mix replaces the stereo file; a failed one leaves it as it was.
            try {
                auto mixing = downmixToMono(movie);
                movie = co_await std::move(mixing);
            } catch (const CancelledError&) {
                throw;
            } catch (const std::exception& e) {
                qInfo().noquote() << "Framelux: mono downmix failed:" << describeError(e);
                say(QStringLiteral("Mono downmix failed. Exported in stereo"));
            }
        }
    } catch (const std::exception& e) {
        if (!movie.isEmpty()) QFile::remove(movie);
        self->setExporting(false);
        if (dynamic_cast<const CancelledError*>(&e)) co_return; // the application is quitting
        say(QStringLiteral("Export failed: ") + describeError(e));
        co_return;
    }
    self->setExporting(false);
    const qint64 bytes = fileSize(movie);
    auto delivering = OutputPipeline::deliverMedia(movie, false, DeliveryOptions{});
    const std::optional<QString> stored = co_await std::move(delivering);
    if (!stored) {
        // The pipeline has said it could not store the movie; nothing of it stays.
        QFile::remove(movie);
        co_return;
    }
    self->setExportedBytes(bytes);
    QString message = QStringLiteral("Video exported: ") + EditorExport::byteCount(bytes);
    if (take.sourceBytes > 0) message += QStringLiteral(" (was ") + EditorExport::byteCount(take.sourceBytes) + u')';
    say(message);
}

void VideoEditorModel::exportGIF() {
    if (m_isExporting) return;
    if (!(m_trimEnd - m_trimStart > kShortestRange)) return;
    count(QStringLiteral("video.export_gif"));
    setExporting(true);
    say(QStringLiteral("Exporting GIF…"));
    ExportTake take;
    take.start = m_trimStart;
    take.end = m_trimEnd;
    take.source = sceneSource();
    take.webcam = m_webcamPath;
    take.gifFPS = int(std::clamp<qint64>(Defaults::shared().integer(QStringLiteral("gifFPS")), 1, kMaxGIFFPS));
    take.gifMaxWidth =
        int(std::clamp<qint64>(Defaults::shared().integer(QStringLiteral("gifMaxWidth")), 200, kMaxGIFWidth));
    detach(runGIFExport(shared_from_this(), std::move(take)));
}

QCoro::Task<> VideoEditorModel::runGIFExport(std::shared_ptr<VideoEditorModel> self, ExportTake take) {
    QString gif;
    try {
        auto sceneTask = self->exportScene();
        std::shared_ptr<const StudioScene> scene = co_await std::move(sceneTask);
        if (!scene) {
            auto making = gifFromVideo(take.source, take.start, take.end, take.gifFPS, take.gifMaxWidth, Prefs::gifQuality());
            gif = co_await std::move(making);
        } else {
            auto rendering = exportTrimmed(take.source, take.start, take.end, true, 1.0,
                                           QString::fromLatin1(EditorExport::kHighestQuality), scene, take.webcam);
            const QString styled = co_await std::move(rendering);
            // The styled movie goes whatever becomes of the GIF.
            struct Remove {
                QString path;
                ~Remove() { QFile::remove(path); }
            } removeStyled{styled};
            auto making = gifFromVideo(styled, 0, take.end - take.start, take.gifFPS, take.gifMaxWidth, Prefs::gifQuality());
            gif = co_await std::move(making);
        }
    } catch (const std::exception& e) {
        self->setExporting(false);
        if (dynamic_cast<const CancelledError*>(&e)) co_return;
        say(QStringLiteral("GIF export failed: ") + describeError(e));
        co_return;
    }
    self->setExporting(false);
    auto delivering = OutputPipeline::deliverMedia(gif, true, DeliveryOptions{});
    const std::optional<QString> stored = co_await std::move(delivering);
    if (!stored) QFile::remove(gif);
}
