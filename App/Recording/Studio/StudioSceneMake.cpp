#include "AppInfo.h"
#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"
#include "Platform/Task.h"
#include "Recording/Studio/StudioScene.h"

#include <QDebug>
#include <cmath>

QCoro::Task<std::shared_ptr<const StudioScene>> StudioScene::make(QString movie, StudioStyle style,
                                                                  std::optional<ZoomTrack> zoom,
                                                                  std::optional<RecordingTimeline> timeline,
                                                                  double timeOffset,
                                                                  std::optional<double> longEdgeLimit) {
    // Named locals: g++ 12 may destroy temporaries of a co_await expression twice.
    auto work = [=]() -> std::shared_ptr<const StudioScene> {
        const AppError noVideo(AppInfo::errorDomain, 10, QStringLiteral("No video track found"));
        // The first video stream.
        const std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(movie);
        const std::optional<MovieStream> video = decoder->videoStream();
        if (!video) throw noVideo;
        // Its display size, which the scene can only draw when it is sensible.
        const QSize source = video->size;
        if (source.width() <= 0 || source.height() <= 0 || source.width() > kMaxSourceSide ||
            source.height() > kMaxSourceSide) {
            qWarning().noquote() << "The video track of" << movie << "is" << source.width() << "×" << source.height()
                                 << "pixels; no studio frame can be made of it";
            throw noVideo;
        }
        // Rate and duration, with their defaults.
        const double fps = video->rate && std::isfinite(*video->rate) && *video->rate > 1 ? *video->rate : 30;
        const double duration = decoder->duration().value_or(0);
        // Render size, background, scene.
        const QSize render = style.renderSize(QSizeF(source), longEdgeLimit);
        return std::make_shared<const StudioScene>(style, QSizeF(source), render, zoom, timeline, duration, fps,
                                                   timeOffset, style.backgroundImage(QSizeF(render)));
    };
    QCoro::Task<std::shared_ptr<const StudioScene>> measuring = runBlocking(std::move(work));
    std::shared_ptr<const StudioScene> scene = co_await std::move(measuring);
    co_return scene;
}
