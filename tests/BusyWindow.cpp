// A window of one colour from a program too busy to answer the window
// system promptly: its event loop stalls for --stall milliseconds out of
// every --stall + 20, so what one of our windows uncovers over it is drawn
// again late, as on a loaded machine. It prints "ready" once shown.
//
//   framelux_busy_window [--stall MS] [--rect X,Y,W,H] [--colour #rrggbb]

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QPainter>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Plain final : public QWidget {
public:
    explicit Plain(QColor colour) : m_colour(colour) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int stall = 300;
    QRect rect(200, 150, 400, 300);
    QColor colour(0x14, 0x8c, 0x3c);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--stall")) stall = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--colour")) colour = QColor(args[i + 1]);
        else if (args[i] == QLatin1String("--rect")) {
            const QStringList n = args[i + 1].split(u',');
            if (n.size() == 4) rect = QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        }
    }
    Plain window(colour);
    window.setGeometry(rect);
    window.show();
    QTimer busy;
    busy.setInterval(20);
    QObject::connect(&busy, &QTimer::timeout, [stall] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < stall) {
        }
    });
    // Busy only once it is on screen, so that it shows in good time.
    QTimer::singleShot(500, [&busy] {
        busy.start();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
