#include "Main/Settings/Binding.h"

#include "Platform/Defaults.h"

#include <cmath>

namespace DefaultsBinding {

namespace {

template <typename T>
Binding<T> bind(const QString& key, std::function<T(const QVariant&)> read) {
    Binding<T> b;
    b.get = [key, read] { return read(Defaults::shared().object(key)); };
    b.set = [key](const T& value) { Defaults::shared().set(key, QVariant::fromValue(value)); };
    b.observe = [key](QObject* context, std::function<void()> refresh) {
        QObject::connect(&Defaults::shared(), &Defaults::changed, context, [key, refresh](const QString& changed) {
            if (changed.isEmpty() || changed == key) refresh();
        });
    };
    return b;
}

} // namespace

Binding<bool> boolean(const QString& key, bool fallback) {
    return bind<bool>(key, [fallback](const QVariant& v) {
        if (v.typeId() == QMetaType::Bool) return v.toBool();
        if (Defaults::isNumber(v)) return v.toDouble() != 0;
        return fallback;
    });
}

Binding<qint64> integer(const QString& key, qint64 fallback) {
    return bind<qint64>(key, [fallback](const QVariant& v) {
        if (!Defaults::isNumber(v)) return fallback;
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::abs(d) > 9e15 || d != std::trunc(d)) return fallback;
        return v.toLongLong();
    });
}

Binding<double> real(const QString& key, double fallback) {
    return bind<double>(key, [fallback](const QVariant& v) {
        if (!Defaults::isNumber(v)) return fallback;
        const double d = v.toDouble();
        return std::isfinite(d) ? d : fallback;
    });
}

Binding<QString> string(const QString& key, const QString& fallback) {
    return bind<QString>(key, [fallback](const QVariant& v) {
        return v.typeId() == QMetaType::QString ? v.toString() : fallback;
    });
}

} // namespace DefaultsBinding
