#pragma once
#include <QString>

namespace AppInfo {
// The product's display name.
inline const QString name = QStringLiteral("Framelux");
// The version text shown and sent everywhere.
inline const QString version = QStringLiteral("1.0.0");
// The domain of errors the user may see.
inline const QString errorDomain = QStringLiteral("com.tarnwick.framelux");
} // namespace AppInfo
