#pragma once
// Connects the editor's services to the parts that call them through hooks
// (the capture pipeline, Quick Access and batch actions, window captures).

#include "Capture/CaptureCoordinator.h"
#include "Editor/ProjectDocument.h"

namespace EditorHooks {

// Installs the beautifier of the output pipeline and of history items, and
// the saver of window-capture projects. Call once at launch.
void install();

// The project document of a fresh window capture: the window as the image,
// no annotations, both badge counters 1.
ProjectDocument windowProjectDocument(const CaptureCoordinator::WindowProject& project);

} // namespace EditorHooks
