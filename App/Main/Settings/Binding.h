#pragma once
// A two-way link between a control and one stored value: how to read it,
// how to write it and when to read it again. Controls read on every
// refresh and write only when the user acts on them, so a stored value the
// control cannot show stays as stored.

#include <QObject>
#include <QString>
#include <functional>

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
    // Calls refresh whenever the value may have changed, for as long as
    // context lives. Empty: the value changes only through this binding.
    std::function<void(QObject* context, std::function<void()> refresh)> observe;
};

// Bindings to user-defaults keys. A stored value of another type reads as
// the fallback (the key's default) and is never rewritten; every change of
// the key, by this app, an agent or a hand edit of the file, is followed.
namespace DefaultsBinding {
Binding<bool> boolean(const QString& key, bool fallback);
Binding<qint64> integer(const QString& key, qint64 fallback);
Binding<double> real(const QString& key, double fallback);
Binding<QString> string(const QString& key, const QString& fallback);
} // namespace DefaultsBinding
