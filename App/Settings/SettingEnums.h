#pragma once
// Enum-valued settings of the recorder and GIF writer, stored as raw strings.

#include "Base/RawEnum.h"

enum class RecordingCodec { h264, hevc };
FL_RAW_ENUM(RecordingCodec, {RecordingCodec::h264, "h264"}, {RecordingCodec::hevc, "hevc"})

enum class RecordingResolution { native, uhd, fullHD, hd };
FL_RAW_ENUM(RecordingResolution, {RecordingResolution::native, "native"}, {RecordingResolution::uhd, "uhd"},
            {RecordingResolution::fullHD, "fullHD"}, {RecordingResolution::hd, "hd"})

enum class GIFQuality { small, balanced, sharp };
FL_RAW_ENUM(GIFQuality, {GIFQuality::small, "small"}, {GIFQuality::balanced, "balanced"}, {GIFQuality::sharp, "sharp"})

// Quick Access thumbnail size.
enum class QAOSize { small, medium, large };
FL_RAW_ENUM(QAOSize, {QAOSize::small, "small"}, {QAOSize::medium, "medium"}, {QAOSize::large, "large"})

// Direction of a scrolling capture.
enum class ScrollAxis { automatic, vertical, horizontal };
FL_RAW_ENUM(ScrollAxis, {ScrollAxis::automatic, "auto"}, {ScrollAxis::vertical, "vertical"},
            {ScrollAxis::horizontal, "horizontal"})

// What runs after a capture, and for which captures.
namespace PostCaptureAction {
enum class Kind { none, script, shortcut };
enum class Scope { both, images, recordings };
} // namespace PostCaptureAction
FL_RAW_ENUM(PostCaptureAction::Kind, {PostCaptureAction::Kind::none, "none"},
            {PostCaptureAction::Kind::script, "script"}, {PostCaptureAction::Kind::shortcut, "shortcut"})
FL_RAW_ENUM(PostCaptureAction::Scope, {PostCaptureAction::Scope::both, "both"},
            {PostCaptureAction::Scope::images, "images"}, {PostCaptureAction::Scope::recordings, "recordings"})

// Status item and Dock settings.
enum class MenuBarGroup { recording, tools, desktop, files, agents };
FL_RAW_ENUM(MenuBarGroup, {MenuBarGroup::recording, "recording"}, {MenuBarGroup::tools, "tools"},
            {MenuBarGroup::desktop, "desktop"}, {MenuBarGroup::files, "files"}, {MenuBarGroup::agents, "agents"})

enum class MenuBarIcon { mark, viewfinder, frame, aperture, camera, selection, crop };
FL_RAW_ENUM(MenuBarIcon, {MenuBarIcon::mark, "mark"}, {MenuBarIcon::viewfinder, "viewfinder"},
            {MenuBarIcon::frame, "frame"}, {MenuBarIcon::aperture, "aperture"}, {MenuBarIcon::camera, "camera"},
            {MenuBarIcon::selection, "selection"}, {MenuBarIcon::crop, "crop"})

enum class MenuBarClick { menu, captureArea, allInOne, openApp };
FL_RAW_ENUM(MenuBarClick, {MenuBarClick::menu, "menu"}, {MenuBarClick::captureArea, "captureArea"},
            {MenuBarClick::allInOne, "allInOne"}, {MenuBarClick::openApp, "openApp"})

enum class DockIconMode { whileOpen, always };
FL_RAW_ENUM(DockIconMode, {DockIconMode::whileOpen, "whileOpen"}, {DockIconMode::always, "always"})
