#pragma once
// What the frame pump draws: a studio scene over an asset's screen track,
// with the camera track when there is one, at the scene's render size and
// a whole frame rate between 24 and 60.

#include "Recording/Studio/MovieAsset.h"
#include "Recording/Studio/StudioScene.h"

#include <QSize>
#include <memory>
#include <optional>

struct VideoComposition {
    QSize renderSize;
    double frameDuration = 1.0 / 30; // seconds
    std::shared_ptr<const StudioScene> scene;
    AssetTrack screen;
    std::optional<AssetTrack> camera;
    double duration = 0; // of the asset

    // 1 / r, r the rate rounded half away from zero and held within 24 to
    // 60; a rate that is not a number gives 1/60.
    static double frameDurationFor(double fps);

    // The composition of `scene` over `asset`. With `webcamTrack` the
    // screen is the first video track with another id (none: AppError 41
    // "No screen track found") and the camera that track; without it, the
    // first video track (none: AppError 10 "No video track found").
    static VideoComposition make(std::shared_ptr<const StudioScene> scene, const MovieAsset& asset,
                                 std::optional<int> webcamTrack = std::nullopt);
};
