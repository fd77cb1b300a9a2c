#include "Main/Pages/LibraryPage.h"

#include "History/HistoryView.h"
#include "Main/Pages/PageTitle.h"
#include "Main/ThemePaint.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

constexpr double kFrameRadius = 18;

// The browser's frame: its content clipped to a rounded rectangle, with a
// 12% white hairline drawn over the content's edge. The browser paints its
// own opaque background, which stands in for the material.
class GlassFrame : public QWidget {
public:
    explicit GlassFrame(QWidget* content, QWidget* parent = nullptr) : QWidget(parent), m_content(content) {
        content->setParent(this);
        m_rim = new Rim(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        const QRect r(QPoint(), event->size());
        m_content->setGeometry(r);
        m_content->setMask(QRegion(ThemePaint::continuousRect(QRectF(r), kFrameRadius).toFillPolygon().toPolygon()));
        m_rim->setGeometry(r);
        m_rim->raise();
    }

private:
    class Rim : public QWidget {
    public:
        explicit Rim(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1.0));
            p.drawPath(ThemePaint::continuousRectInset(QRectF(rect()), kFrameRadius, 0.5));
        }
    };

    QWidget* m_content;
    Rim* m_rim;
};

} // namespace

LibraryPage::LibraryPage(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new PageTitle(QStringLiteral("Library"), QStringLiteral("Every capture, searchable by the text inside it"));
    auto* titleRow = new QVBoxLayout;
    titleRow->setContentsMargins(28, 34, 28, 10);
    titleRow->addWidget(title);
    column->addLayout(titleRow);

    m_history = new HistoryView;
    auto* frame = new GlassFrame(m_history);
    auto* frameRow = new QVBoxLayout;
    frameRow->setContentsMargins(20, 0, 20, 20);
    frameRow->addWidget(frame, 1);
    column->addLayout(frameRow, 1);
}
