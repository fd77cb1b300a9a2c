// The editor model's state, creation and loading (the export engine's
// statics are in Export/VideoExport.cpp).

#include "Recording/VideoEditorModel.h"

#include "Platform/MediaProbe.h"
#include "Platform/SafeFiles.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Studio/WebcamComposer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// What the loader learns off the GUI thread.
struct LoadedMovie {
    double duration = 0;
    QSize size;
    MovieAsset item;                                // the movie itself, when no camera pair plays
    std::optional<WebcamComposer::Playback> pair;   // the screen and camera pair
    QString refusal;                                // why its pictures are not read, when they are not
};

// Blocking. Anything but a regular file (a folder, a FIFO that would wait
// for a writer, a device) gives nothing to play.
LoadedMovie readMovie(const QString& path, std::optional<QString> clean, std::optional<QString> camera) {
    LoadedMovie out;
    if (!SafeFiles::checkRegularFile(path)) return out;
    const MediaProbeResult probe = MediaProbe::probe(path);
    if (probe.duration && std::isfinite(*probe.duration) && *probe.duration > 0) out.duration = *probe.duration;
    if (!probe.size.isEmpty()) out.size = probe.size;
    out.refusal = probe.refusal;
    if (!out.refusal.isEmpty()) return out;
    if (clean && camera) {
        try {
            out.pair = WebcamComposer::playbackAsset(*clean, *camera);
        } catch (const std::exception& e) {
            qInfo().noquote() << "Framelux: the camera recording of" << path << "plays without its camera:" << e.what();
        }
    }
    if (!out.pair) {
        try {
            out.item = MovieAsset::load(path);
        } catch (const std::exception&) {
            // Not a movie: an item that plays nothing.
        }
    }
    return out;
}

} // namespace

StudioStyle VideoEditorModel::defaultLook() { return StudioStyle{}; }

StudioStyle VideoEditorModel::studioLook() {
    StudioStyle look;
    look.background = QStringLiteral("tarnwick");
    return look;
}

std::shared_ptr<VideoEditorModel> VideoEditorModel::create(const QString& path,
                                                           std::optional<RecordingTimeline> timeline) {
    std::shared_ptr<VideoEditorModel> model(new VideoEditorModel(path, std::move(timeline)));
    // The loader holds the model until it ends.
    detach(load(model));
    return model;
}

VideoEditorModel::VideoEditorModel(const QString& path, std::optional<RecordingTimeline> timeline)
    : m_path(path), m_player(std::make_unique<MoviePlayer>()) {
    // Settings read at this moment.
    m_codec = Prefs::recCodec();
    m_captionLanguage = QLocale::system().name();
    // The player gets its item from the loader.
    m_sourceBytes = fileSize(path);
    // The sidecar.
    m_timeline = std::move(timeline);
    if (m_timeline) {
        m_clicks = m_timeline->clicks;
        // Companions only for a recording that kept its camera, and only as a pair.
        if (m_timeline->webcam) {
            if (auto clean = TimelineStore::existing(TimelineStore::Companion::clean, path)) {
                if (auto camera = TimelineStore::existing(TimelineStore::Companion::camera, path)) {
                    m_cleanPath = clean;
                    m_webcamPath = camera;
                }
            }
        }
        m_clicksTracked = m_timeline->clicksTracked;
        m_captions = m_timeline->captions;
        m_captionLookup = CaptionLookup(m_captions);
        ++m_captionsRevision;
        // The captions' language, when the sidecar says it.
        if (m_timeline->captionsLanguage) m_captionLanguage = *m_timeline->captionsLanguage;
    }
    // Captions show when there are any.
    StudioStyle look = m_style;
    look.captions = !m_captions.empty();
    setStyle(look);
    // A studio recording opens in its studio look, zoomed where it was clicked.
    if (isStudioRecording()) {
        look = studioLook();
        look.captions = !m_captions.empty();
        setStyle(look);
        setZoomEnabled(!m_clicks.empty());
    }
    // The playhead follows the player.
    connect(m_player.get(), &MoviePlayer::timeChanged, this, &VideoEditorModel::setPlayhead);
    connect(m_player.get(), &MoviePlayer::videoOutputSizeChanged, this, &VideoEditorModel::followShownSize);
}

VideoEditorModel::~VideoEditorModel() = default;

QCoro::Task<> VideoEditorModel::load(std::shared_ptr<VideoEditorModel> model) {
    auto read = runBlocking([path = model->m_path, clean = model->m_cleanPath, camera = model->m_webcamPath] {
        return readMovie(path, clean, camera);
    });
    LoadedMovie movie = co_await std::move(read);
    VideoEditorModel& m = *model;
    if (!movie.refusal.isEmpty())
        Toast::show(QStringLiteral("This movie cannot be played: %1.").arg(movie.refusal), Toast::kSeconds * 3);
    // Duration, trim end and upright size; zero when unknown.
    m.setDuration(movie.duration);
    m.setTrimEnd(movie.duration);
    m.assign(m.m_videoSize, movie.size);
    // The camera pair plays when it could be put together; otherwise the
    // movie itself, without companions.
    if (movie.pair) {
        m.m_webcamTrackID = movie.pair->webcamTrack;
        m.m_player->replaceCurrentItem(std::move(movie.pair->asset));
    } else {
        if (m.hasWebcam()) {
            m.m_cleanPath.reset();
            m.m_webcamPath.reset();
            emit m.changed();
        }
        m.m_player->replaceCurrentItem(std::move(movie.item));
    }
    m.m_player->setMuted(m.m_mute);
    m.m_player->setVolume(std::min(m.m_volume, 1.0));
    // The zoom and the preview, now that the movie is known.
    m.rebuildZoom();
    m.refreshPreview();
    m.m_loaded = true;
    emit m.loaded();
}

void VideoEditorModel::setMute(bool v) {
    m_mute = v;
    m_player->setMuted(v);
    emit changed();
}

void VideoEditorModel::setVolume(double v) {
    m_volume = v;
    m_player->setVolume(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0);
    emit changed();
}

void VideoEditorModel::setStyle(const StudioStyle& v) {
    const bool different = !(v == m_style);
    assign(m_style, v);
    if (different) refreshPreview();
}

void VideoEditorModel::setZoomEnabled(bool v) {
    assign(m_zoomEnabled, v);
    refreshPreview();
}

void VideoEditorModel::setZoomTrack(ZoomTrack v) {
    assign(m_zoomTrack, std::move(v));
    refreshPreview();
}

bool VideoEditorModel::isStyled() const {
    return hasWebcam() || isStudioRecording() || zoomActive() || m_style.background.has_value() ||
           m_style.shape != VideoShape::original || (m_style.captions && !m_captions.empty()) ||
           (m_style.clickRipples && !m_clicks.empty());
}

std::optional<RecordingTimeline> VideoEditorModel::currentTimeline() const {
    std::optional<RecordingTimeline> out = m_timeline;
    if (!out && !m_captions.empty()) out = RecordingTimeline({}, false);
    if (out) out->captions = m_captions;
    return out;
}

void VideoEditorModel::rebuildZoom() {
    if (m_duration > 0) setZoomTrack(ZoomTrack::automatic(m_clicks, m_zoomLevel, m_zoomHold, m_duration));
}

void VideoEditorModel::removeZoom(const ZoomKeyframe& keyframe) {
    ZoomTrack track = m_zoomTrack;
    std::erase_if(track.keyframes, [&](const ZoomKeyframe& k) { return k.id == keyframe.id; });
    setZoomTrack(std::move(track));
}

void VideoEditorModel::addZoomAtPlayhead() {
    // The player's own time; a time that is not a number counts as 0.
    double t = m_player->currentTime();
    if (!std::isfinite(t)) t = 0;
    // The nearest click over the whole list; the earlier entry wins a tie.
    QPointF center(0.5, 0.5);
    if (!m_clicks.empty()) {
        const ClickMark* best = &m_clicks.front();
        for (const ClickMark& c : m_clicks)
            if (std::abs(c.time - t) < std::abs(best->time - t)) best = &c;
        center = QPointF(best->x, best->y);
    }
    // A zoom that starts 0.2 s before the playhead, at the preferred hold and level.
    ZoomKeyframe keyframe;
    keyframe.id = QUuid::createUuid();
    keyframe.time = t - 0.2 >= 0 ? t - 0.2 : 0;
    keyframe.hold = m_zoomHold;
    keyframe.level = m_zoomLevel;
    keyframe.center = center;
    // Appended, then in time order with the new move after equal times.
    ZoomTrack track = m_zoomTrack;
    track.keyframes.push_back(keyframe);
    setZoomTrack(track);
    std::stable_sort(track.keyframes.begin(), track.keyframes.end(),
                     [](const ZoomKeyframe& a, const ZoomKeyframe& b) { return a.time < b.time; });
    setZoomTrack(std::move(track));
}
