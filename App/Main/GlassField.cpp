#include "Main/GlassField.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

// Paints the field's plate under whatever the field paints itself.
class GlassPlate : public QObject {
public:
    explicit GlassPlate(QWidget* field) : QObject(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor ink = Brand::primary(Brand::isDark());
            const QRectF r = QRectF(w->rect());
            p.fillPath(ThemePaint::continuousRect(r, 9), Brand::withOpacity(ink, 0.06));
            p.setPen(QPen(Brand::withOpacity(ink, 0.1), 1));
            p.drawPath(ThemePaint::continuousRectInset(r, 9, 0.5));
        }
        return false;
    }
};

void clearBackground(QWidget* w) {
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Brand::primary(Brand::isDark()));
    w->setPalette(pal);
    Appearance::repaintOnChange(w, [w] {
        QPalette p = w->palette();
        p.setColor(QPalette::Text, Brand::primary(Brand::isDark()));
        w->setPalette(p);
    });
}

} // namespace

namespace GlassField {

QFont font(bool monospaced) {
    if (!monospaced) return Brand::uiFont(13);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Brand::setDesignSize(f, 12);
    return f;
}

void apply(QLineEdit* field, bool monospaced) {
    field->setFrame(false);
    field->setFont(font(monospaced));
    field->setTextMargins(10, 7, 10, 7);
    clearBackground(field);
    // A style sheet on a page above would otherwise paint the field's own
    // panel over the glass.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    new GlassPlate(field);
}

void apply(QPlainTextEdit* field, bool monospaced) {
    field->setFrameShape(QFrame::NoFrame);
    field->setFont(font(monospaced));
    field->setContentsMargins(6, 3, 6, 3);
    field->document()->setDocumentMargin(4); // with the contents margins: 10 × 7
    clearBackground(field);
    clearBackground(field->viewport());
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    new GlassPlate(field);
}

} // namespace GlassField
