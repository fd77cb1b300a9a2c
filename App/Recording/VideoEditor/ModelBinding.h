#pragma once
// A binding to one published field of the editor model, through its getter
// and setter; it reads again only when that field has changed (the model
// also publishes every step of the playhead).

#include "Main/Settings/Binding.h"
#include "Recording/VideoEditorModel.h"

template <typename T, typename Getter, typename Setter>
Binding<T> modelBinding(VideoEditorModel& model, Getter get, Setter set) {
    VideoEditorModel* m = &model;
    return Binding<T>{[m, get] { return T((m->*get)()); }, [m, set](const T& value) { (m->*set)(value); },
                      [m, get](QObject* context, std::function<void()> refresh) {
                          QObject::connect(m, &VideoEditorModel::changed, context,
                                           [m, get, refresh = std::move(refresh), seen = T((m->*get)())]() mutable {
                                               const T now = T((m->*get)());
                                               if (now == seen) return;
                                               seen = now;
                                               refresh();
                                           });
                      }};
}
