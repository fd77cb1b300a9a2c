#pragma once
// Connects the editor's services to the capture parts that call them
// through hooks (the output pipeline and batch actions, window captures):
// the capture room cannot include the editor, which builds on it.

#include "Capture/CaptureCoordinator.h"
#include "Editor/ProjectDocument.h"

namespace EditorHooks {

// Installs the beautifier of the output pipeline and the saver of
// window-capture projects. Call once at launch.
void install();

// The project document of a fresh window capture: the window as the image,
// no annotations, both badge counters 1.
ProjectDocument windowProjectDocument(const CaptureCoordinator::WindowProject& project);

} // namespace EditorHooks
