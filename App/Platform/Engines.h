#pragma once
// The heavy engines live in modules of their own, loaded the first time
// something needs one: the movie library, text recognition, speech, PDF
// pages, image analysis, HEIF pictures and the sound server. Linked into
// the app, they made every launch map some two hundred shared libraries
// (the movie library alone brings a hundred) that an app waiting in the
// tray never uses; now a module and its libraries are mapped only once a
// feature asks for it.
//
// A module is <name>.so in the engine folder: lib/framelux beside the
// program's bin folder (FRAMELUX_ENGINE_DIR overrides it). It exports one
// function, frameluxModule(), giving its engine: an object implementing the
// interface its header in this folder declares (MediaModule.h, ...).

#include <QString>
#include <exception>

namespace Engines {

enum class Module { media, text, speech, pdf, vision, heif, sound };

// The module's engine, loading the module on first use. Thread-safe.
// Throws AppError (naming the module and why) when it cannot be loaded; the
// reason is kept, so later calls fail alike without trying again.
void* load(Module module);
template <typename Engine>
Engine& get(Module module) {
    return *static_cast<Engine*>(load(module));
}
// The module's engine, or none when it cannot be loaded (the loader has
// logged why): for callers that do without it.
template <typename Engine>
Engine* find(Module module) {
    try {
        return &get<Engine>(module);
    } catch (const std::exception&) {
        return nullptr;
    }
}
// Whether the module is loaded in this process (asking loads nothing).
bool isLoaded(Module module);
// The module's file name without its folder ("media.so").
QString fileName(Module module);
// Where modules are loaded from.
QString folder();

} // namespace Engines

// Each module defines its entry with this, at file scope:
//   FRAMELUX_MODULE_ENTRY(PopplerEngine)
// (a default-constructible class implementing the module's interface).
#define FRAMELUX_MODULE_ENTRY(Type)                                                  \
    extern "C" __attribute__((visibility("default"))) void* frameluxModule() {       \
        static Type engine;                                                          \
        return &engine;                                                              \
    }
