#include "Platform/NativeNames.h"
#include "Platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace NativeNames {

QString toPath(const QByteArray& name) {
    const QString decoded = QFile::decodeName(name);
    if (QFile::encodeName(decoded) == name || !name.startsWith('/')) return decoded;
    const QString folder = Paths::makeTempFolder(QStringLiteral("framelux-name"));
    if (folder == Paths::privateTempFolder()) return decoded;
    const QString link = folder + QLatin1Char('/') + QFileInfo(decoded).fileName();
    if (::symlink(name.constData(), QFile::encodeName(link).constData()) != 0) return decoded;
    return link;
}

} // namespace NativeNames
