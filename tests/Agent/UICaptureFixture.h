#pragma once
// A light 1920 x 1080 UI capture with dark 40 px text where the tests know
// it is: "Sign in" twice on one line, "Cancel", "Café" and a word at the
// bottom edge. Shared by annotate_image's tests in process and end to end.

#include <QFont>
#include <QImage>
#include <QPainter>

inline QImage uiCapture() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 245));
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(200, 300, "Sign in to continue or Sign in later");
    p.drawText(200, 600, "Cancel");
    p.drawText(900, 600, QString::fromUtf8("Caf\u00e9 menu"));
    p.drawText(1500, 1072, "Footer");
    return image;
}
