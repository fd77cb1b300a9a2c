#pragma once
// What the editor window's X11 tests share: the real pointer through
// xdotool, the window's frame as the X server sees it, and a plain picture
// to open.

#include "Platform/X11Clients.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace EditorX11Test {

inline QRect xFrame(QWidget* w) { return X11Clients::xwininfoRect(quint32(w->winId())); }

inline void xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
}

inline QStringList at(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }

inline QImage picture(int w, int h, QColor colour = QColor(240, 240, 230)) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace EditorX11Test
