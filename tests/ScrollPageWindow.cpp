// A window for the scrolling-capture tests: a long page of numbered rows
// between a sticky header and footer, scrolled by the wheel a fixed number
// of pixels per click.
//
//   framelux_scroll_page [--px-per-click N] [--sideways] [--classic] [--knob]
//                        [--rows N] [--width N] [--view N] [--jump-at K]
//                        [--header N] [--footer N] [--list] [--wide-by N]
//                        [--dump FILE]
//
// --knob draws an overlay knob that fades 0.6 s after the last scroll;
// --classic draws a bar in a column of its own; --jump-at K makes the K-th
// wheel click jump 400 extra pixels; --width and --view set the page's
// width and the height of the content between header and footer (points);
// --header and --footer their heights; --list fills the rows with lines of
// text that differ only in their numbers; --wide-by N makes the content N
// points wider than the view, moved by sideways wheel clicks while the
// page scrolls down; --dump writes the whole page as a perfect capture would show it, and
// exits.

#include "Capture/ScrollPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

namespace {

class PageView final : public QWidget {
public:
    PageView(ScrollPage::Style style, int pxPerClick, int jumpAt)
        : m_style(style), m_page(ScrollPage::content(style)), m_pxPerClick(pxPerClick), m_jumpAt(jumpAt) {
        const QImage f = ScrollPage::frame(m_style, m_page, 0, false);
        setFixedSize(f.size());
        setWindowTitle(QStringLiteral("Scroll page"));
        m_fade.setSingleShot(true);
        connect(&m_fade, &QTimer::timeout, this, [this] { update(); });
        m_sinceScroll.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool shown = m_scrolled && m_sinceScroll.elapsed() < 600;
        QPainter(this).drawImage(0, 0, ScrollPage::frame(m_style, m_page, m_position, shown, m_across));
    }
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        if (m_style.wideBy > 0 && !m_style.sideways && delta.x() != 0) {
            m_across = std::clamp(m_across - delta.x() / 120 * m_pxPerClick, 0, m_style.wideBy);
            update();
            return;
        }
        const int notches = -(m_style.sideways ? (delta.x() != 0 ? delta.x() : 0) : delta.y()) / 120;
        if (notches == 0) return;
        int moved = notches * m_pxPerClick;
        m_clicks += std::abs(notches);
        if (m_jumpAt > 0 && m_clicks >= m_jumpAt && !m_jumped) {
            moved += 400;
            m_jumped = true;
        }
        m_position = std::clamp(m_position + moved, 0, std::max(0, m_style.pageLength() - m_style.view));
        m_scrolled = true;
        m_sinceScroll.restart();
        m_fade.start(650);
        update();
    }

private:
    ScrollPage::Style m_style;
    QImage m_page;
    int m_pxPerClick;
    int m_jumpAt;
    int m_position = 0;
    int m_across = 0;
    int m_clicks = 0;
    bool m_jumped = false;
    bool m_scrolled = false;
    QElapsedTimer m_sinceScroll;
    QTimer m_fade;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ScrollPage::Style style;
    int pxPerClick = 47, jumpAt = 0;
    QString dump;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == u"--px-per-click") pxPerClick = next().toInt();
        else if (a == u"--sideways") style.sideways = true;
        else if (a == u"--classic") style.classicBar = true;
        else if (a == u"--knob") style.knob = true;
        else if (a == u"--rows") style.rows = next().toInt();
        else if (a == u"--view") style.view = next().toInt();
        else if (a == u"--width") style.width = next().toInt();
        else if (a == u"--jump-at") jumpAt = next().toInt();
        else if (a == u"--header") style.header = next().toInt();
        else if (a == u"--footer") style.footer = next().toInt();
        else if (a == u"--list") style.list = true;
        else if (a == u"--wide-by") style.wideBy = next().toInt();
        else if (a == u"--dump") dump = next();
    }
    if (!dump.isEmpty()) return ScrollPage::dump(style).save(dump) ? 0 : 1;
    PageView view(style, pxPerClick, jumpAt);
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.move(40, 30);
    view.show();
    // Tells the test where the page is on screen once it is up.
    QTimer::singleShot(300, &view, [&view] {
        const QPoint at = view.mapToGlobal(QPoint(0, 0));
        std::printf("ready %d %d %d %d\n", at.x(), at.y(), view.width(), view.height());
        std::fflush(stdout);
    });
    return app.exec();
}
