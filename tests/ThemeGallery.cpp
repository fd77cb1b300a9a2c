// Shows every element of the shared theme in one window, for review by eye.
//   framelux_theme_gallery [--dark|--light] [--time SECONDS] [--grab FILE] [FILES...]
// --time pins the backdrop's animation; --grab saves the window to FILE and
// quits; FILES are previewed as thumbnails (sample pictures otherwise).

#include "Main/AuroraBackdrop.h"
#include "Main/Brand.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemeViews.h"
#include "Main/ThumbnailStore.h"
#include "Main/ThumbnailView.h"
#include "Platform/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* x : widgets) l->addWidget(x, 0, Qt::AlignVCenter);
    l->addStretch();
    return w;
}

GlassCard* card(QWidget* content, double padding = 18, double radius = 18) {
    auto* c = new GlassCard(padding, radius);
    c->setContent(content);
    return c;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* x : widgets) l->addWidget(x);
    return w;
}

// A self-drawn tile that lifts on hover and gives way when pressed.
class Tile : public QPushButton {
public:
    explicit Tile(QString title) : m_title(std::move(title)) { setFixedSize(150, 70); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::withOpacity(Brand::primary(Brand::isDark()), 0.08));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        p.setPen(Brand::primary(Brand::isDark()));
        p.setFont(Brand::uiFont(12, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, m_title);
    }

private:
    QString m_title;
};

QStringList samplePictures(const QString& folder) {
    QStringList out;
    const QList<QColor> colours{Brand::blue(), Brand::coral(), Brand::mint()};
    for (int i = 0; i < colours.size(); ++i) {
        QImage img(i == 1 ? QSize(600, 1400) : QSize(1200, 750), QImage::Format_RGB32);
        img.fill(colours[i]);
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 24));
        p.drawLine(0, 0, img.width(), img.height());
        p.setFont(QFont(QString(), 120, QFont::Bold));
        p.drawText(img.rect(), Qt::AlignCenter, QString::number(i + 1));
        const QString path = QStringLiteral("%1/sample-%2.png").arg(folder).arg(i + 1);
        img.save(path);
        out << path;
    }
    out << folder + "/not-a-picture.txt"; // keeps its spinner
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    FakeAppearance fixed(Appearance::Scheme::dark);
    std::optional<double> pinned;
    QString grab;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--dark" || args[i] == "--light") {
            fixed.setScheme(args[i] == "--dark" ? Appearance::Scheme::dark : Appearance::Scheme::light);
            Appearance::setCurrent(&fixed);
        } else if (args[i] == "--time" && i + 1 < args.size()) {
            pinned = args[++i].toDouble();
        } else if (args[i] == "--grab" && i + 1 < args.size()) {
            grab = args[++i];
        } else {
            files << args[i];
        }
    }
    QTemporaryDir temp;
    if (files.isEmpty()) files = samplePictures(temp.path());
    ThumbnailStore store(temp.path() + "/cache");

    auto* window = new AuroraBackdrop(1.0);
    window->setWindowTitle("Framelux theme gallery");
    if (pinned) window->setAnimationTime(*pinned);
    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(28, 24, 28, 24);
    root->setSpacing(16);

    root->addWidget(new SectionHeader("Theme gallery", QStringLiteral("Every element of the shared theme"),
                                      new CopyButton("Copy Link", "framelux://gallery")));

    // Icons and pills.
    auto* icons = row({new GradientIcon("camera", Brand::gradientColors(), 44),
                       new GradientIcon("record.circle", {Brand::coral(), Brand::amber()}, 44),
                       new GradientIcon("text.viewfinder", {Brand::violet(), Brand::sky()}, 44),
                       new GradientIcon("sparkles", Brand::heroGradientColors(), 44),
                       new GradientIcon("printer", {Brand::mint(), Brand::sky()}, 44, 16),
                       new GradientIcon("checkmark", {}, 44)},
                      10);
    auto* pills = row({new StatusPill("Recording", Brand::coral(), true), new StatusPill("Ready", Brand::mint()),
                       new StatusPill("Agent connected", Brand::sky(), true), new StatusPill("Paused", Brand::amber())},
                      8);
    root->addWidget(card(column({new SectionHeader("Icons and status"), icons, pills})));

    // Buttons and small controls.
    auto* soft = new SoftButton("Open Folder");
    soft->setSymbol("folder");
    auto* counter = new CountingText(7, Brand::uiFont(28, QFont::Bold));
    auto* tick = new QTimer(window);
    QObject::connect(tick, &QTimer::timeout, counter, [counter] { counter->setValue(counter->value() + 3); });
    if (!pinned) tick->start(1500);
    auto* lift = new Tile("Hover lift");
    HoverLift::install(lift, 1.04);
    PressFeedback::install(lift);
    auto* buttons = row({soft, new SoftButton("Settings"), new GlowButton("Start Recording", Brand::gradientColors()),
                         new GlowButton("No colours", {}), new CopyButton("Copy", "copied from the gallery")});
    auto* keys = row({new KeyCap("Ctrl+Shift+4"), new KeyCap("Esc"), new KeyCap("⌘"), new KeyCap("Space"),
                      new QLabel(), counter, lift});
    root->addWidget(card(column({new SectionHeader("Buttons", QStringLiteral("Soft, glow, copy, key caps, numbers")),
                                 buttons, keys})));

    // Thumbnails.
    auto* thumbs = new QWidget;
    auto* grid = new QHBoxLayout(thumbs);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (const QString& f : files.mid(0, 5)) {
        auto* v = new ThumbnailView(nullptr, &store);
        v->setFixedSize(150, 100);
        v->setPath(f);
        grid->addWidget(v);
    }
    grid->addStretch();
    root->addWidget(card(column({new SectionHeader("Recent captures"), thumbs}), 14, 16));
    root->addStretch();

    window->resize(900, 720);
    window->show();
    if (!grab.isEmpty()) {
        QTimer::singleShot(1200, window, [window, grab] {
            window->grab().save(grab);
            QApplication::quit();
        });
    }
    return app.exec();
}
