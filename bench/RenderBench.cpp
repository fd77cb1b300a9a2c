// The flattened output of an edit: a 3840 x 2160 capture with 50 mixed
// annotations (arrows, shapes, a 200-point stroke, ten texts in every style,
// badges, five redactions, spotlights, highlights, emoji), no background.
// Warm renderFinal (redaction patches cached) runs side by side, alternating,
// with the physical floor: a fresh 3840 x 2160 ARGB32 premultiplied image
// cleared and the same capture drawn into it with QPainter. The clock stops
// when the image is complete. Beside it: the cold render (a new model), PNG
// export of the result and a glassTarnwick beautify of the capture.

#include "BenchSupport.h"
#include "Editor/Beautifier.h"
#include "Editor/EditorModel.h"
#include "Formats/ImageUtils.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

double timeMs(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

QList<Annotation> mixedAnnotations() {
    QList<Annotation> list;
    auto add = [&](EditorTool tool, QPointF p1, QPointF p2) -> Annotation& {
        list << Annotation(tool, p1, p2);
        return list.last();
    };
    for (int i = 0; i < 8; ++i) add(EditorTool::arrow, {200.0 + i * 300, 300}, {400.0 + i * 300, 600});
    for (int i = 0; i < 4; ++i) add(EditorTool::rect, {200.0 + i * 500, 800}, {500.0 + i * 500, 1000});
    for (int i = 0; i < 3; ++i) add(EditorTool::ellipse, {2400.0 + i * 300, 800}, {2600.0 + i * 300, 1000});
    for (int i = 0; i < 2; ++i) add(EditorTool::line, {100, 1100.0 + i * 50}, {3700, 1150.0 + i * 50});
    Annotation& stroke = add(EditorTool::freehand, {}, {});
    for (int k = 0; k < 200; ++k) stroke.points << QPointF(300 + k * 15, 1300 + 80 * std::sin(k / 8.0));
    const TextStyle styles[] = {TextStyle::plain, TextStyle::filled, TextStyle::outlined};
    for (int i = 0; i < 10; ++i) {
        Annotation& t = add(EditorTool::text, {200.0 + (i % 5) * 700, 1500.0 + (i / 5) * 120}, {});
        t.text = QStringLiteral("Release notes %1").arg(i);
        t.textStyle = styles[i % 3];
        t.brandGradient = i == 4;
    }
    for (int i = 0; i < 5; ++i) add(EditorTool::counter, {300.0 + i * 120, 1800}, {}).number = i + 1;
    for (int i = 0; i < 3; ++i) add(EditorTool::step, {1200.0 + i * 250, 1800}, {}).number = i + 1;
    for (int i = 0; i < 5; ++i) {
        Annotation& b = add(EditorTool::blur, {2200.0 + i * 300, 1700}, {2450.0 + i * 300, 1900});
        b.blurStyle = i % 2 ? BlurStyle::gaussian : BlurStyle::pixelate;
    }
    for (int i = 0; i < 2; ++i) add(EditorTool::spotlight, {100.0 + i * 1900, 100}, {1700.0 + i * 1900, 2000});
    for (int i = 0; i < 3; ++i) add(EditorTool::highlight, {200.0 + i * 900, 2000}, {800.0 + i * 900, 2060});
    for (int i = 0; i < 4; ++i) add(EditorTool::emoji, {3000.0 + i * 150, 200}, {}).text = QStringLiteral("\U0001F600");
    // 50 with the first arrow given an odd opacity.
    list[0].opacity = 0.5;
    return list;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QImage capture =
        BenchSupport::busyPicture(QSize(3840, 2160), true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QList<Annotation> annotations = mixedAnnotations();
    std::printf("3840 x 2160, %lld annotations, background none\n", (long long)annotations.size());

    double cold = 0;
    EditorModel model(capture, 1);
    model.setAnnotations(annotations);
    cold = timeMs([&] { (void)model.renderFinal(); });

    if (argc > 1 && QByteArray(argv[1]) == "--by-tool") {
        // Where the time goes: the warm render with one kind of annotation.
        for (int t = -1; t < int(EditorTool::crop); ++t) {
            QList<Annotation> some;
            for (const Annotation& a : annotations)
                if (int(a.tool) == t) some << a;
            if (some.isEmpty() && t >= 0) continue;
            EditorModel part(capture, 1);
            part.setAnnotations(some);
            (void)part.renderFinal();
            std::vector<double> v;
            for (int i = 0; i < 5; ++i) v.push_back(timeMs([&] { (void)part.renderFinal(); }));
            std::printf("  %-10s x%-3lld %.1f ms\n", qPrintable(t < 0 ? QStringLiteral("(image)") : toRaw(EditorTool(t))), (long long)some.size(),
                        BenchSupport::summarize(v).median);
        }
        return 0;
    }

    if (argc > 1 && QByteArray(argv[1]) == "--warm") {
        // Warm renders only, for a profiler; a tool's name after it keeps
        // only that tool's annotations.
        EditorModel part(capture, 1);
        QList<Annotation> some;
        for (const Annotation& a : annotations)
            if (argc < 3 || toRaw(a.tool) == QString::fromLatin1(argv[2])) some << a;
        part.setAnnotations(some);
        (void)part.renderFinal();
        std::vector<double> v;
        for (int i = 0; i < 40; ++i) v.push_back(timeMs([&] { (void)part.renderFinal(); }));
        std::printf("warm renderFinal x40 median %.1f ms\n", BenchSupport::summarize(v).median);
        return 0;
    }

    const BenchSupport::SideBySide r = BenchSupport::alternate(
        9, [&] { return timeMs([&] { (void)model.renderFinal(); }); },
        [&] {
            return timeMs([&] {
                QImage out(capture.size(), QImage::Format_ARGB32_Premultiplied);
                out.fill(Qt::transparent);
                QPainter p(&out);
                p.drawImage(QPointF(0, 0), capture);
            });
        });
    BenchSupport::printComparison("warm renderFinal vs drawImage floor", "floor", r);

    std::vector<double> colds, pngs, beautify;
    const QImage rendered = *model.renderFinal();
    for (int i = 0; i < 3; ++i) {
        colds.push_back(timeMs([&] {
            EditorModel fresh(capture, 1);
            fresh.setAnnotations(annotations);
            (void)fresh.renderFinal();
        }));
        pngs.push_back(timeMs([&] { (void)ImageUtils::pngData(rendered); }));
        BeautifyPreset preset;
        preset.style = QStringLiteral("glassTarnwick");
        preset.padding = 100;
        preset.radius = 24;
        beautify.push_back(timeMs([&] { (void)Beautifier::apply(capture, preset, false); }));
    }
    const auto c = BenchSupport::summarize(colds), p = BenchSupport::summarize(pngs),
               b = BenchSupport::summarize(beautify);
    std::printf("first render %.1f ms; cold render (new model) median %.1f ms [%.1f-%.1f]\n", cold, c.median, c.low,
                c.high);
    std::printf("PNG export of the render median %.1f ms [%.1f-%.1f]\n", p.median, p.low, p.high);
    std::printf("glassTarnwick beautify (padding 100, radius 24) median %.1f ms [%.1f-%.1f]\n", b.median, b.low,
                b.high);
    return 0;
}
