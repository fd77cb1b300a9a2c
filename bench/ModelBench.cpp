// Image operations of the editing model on a 3840 x 2160 capture with 500
// annotations, side by side with OpenCV doing the same pixel work on the
// same pixels: rotate (cv::rotate), flip (cv::flip), crop (ROI clone),
// expand (cv::copyMakeBorder) and resize (cv::resize, INTER_AREA). Runs
// alternate (ours, theirs, ours, ...); the clock stops when the new image
// is complete (ours: installed in the model with annotations mapped and one
// undo step recorded). Then the cost of recording an undo step against one
// full-image copy, and the peak memory of 60 quarter turns.

#include "BenchSupport.h"
#include "Editor/EditorModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

struct Stats {
    double median, low, high;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double timeMs(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Peak resident memory of this process so far, in MB.
double peakMB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void addAnnotations(EditorModel& m) {
    QList<Annotation> list;
    for (int i = 0; i < 500; ++i) {
        Annotation a(i % 3 == 0 ? EditorTool::freehand : EditorTool::arrow, {double(i * 7 % 3800), double(i * 13 % 2100)},
                     {double(i * 11 % 3800), double(i * 5 % 2100)});
        if (a.tool == EditorTool::freehand)
            for (int k = 0; k < 20; ++k) a.points << QPointF(k * 3.0 + i, k * 2.0 + i);
        list << a;
    }
    m.setAnnotations(list);
}

// One operation, ours against theirs, alternating; prints and returns the
// ratio of the medians (ours / theirs).
double compare(const char* name, EditorModel& model, const std::function<void()>& ours,
               const std::function<void()>& theirs, int rounds = 9) {
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(timeMs(ours));
        model.undo(); // back to the original, off the clock
        b.push_back(timeMs(theirs));
    }
    const Stats s = stats(a), t = stats(b);
    const double ratio = s.median / t.median;
    std::printf("%-8s ours %7.2f ms [%6.2f..%6.2f]  opencv %7.2f ms [%6.2f..%6.2f]  ours/opencv %.2f\n", name,
                s.median, s.low, s.high, t.median, t.low, t.high, ratio);
    return ratio;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QImage source = BenchSupport::busyPicture(QSize(3840, 2160), true)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EditorModel model(source, 2);
    addAnnotations(model);
    const QImage& pixels = model.baseImage();
    // OpenCV works on the same bytes (BGRA in memory).
    const cv::Mat mat(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar*>(pixels.constBits()),
                      size_t(pixels.bytesPerLine()));
    // Each peer run writes a fresh output, as ours does (the old image stays
    // in the undo history); reusing one buffer would skip its page faults.
    // The peer's last output also stays alive while the next is made, as
    // ours stays in the redo history until the next step replaces it.
    cv::Mat out, previous;
    auto fresh = [&out, &previous] {
        previous = out;
        out = cv::Mat();
    };

    std::printf("3840 x 2160, 500 annotations; median [min..max] of 9 alternating runs\n");
    compare("rotate", model, [&] { model.rotate(true); }, [&] { fresh(); cv::rotate(mat, out, cv::ROTATE_90_CLOCKWISE); });
    compare("flip", model, [&] { model.flip(true); }, [&] { fresh(); cv::flip(mat, out, 1); });
    const QRect crop(400, 300, 2560, 1440);
    compare("crop", model, [&] { model.applyCrop(crop); },
            [&] { fresh(); out = mat(cv::Rect(crop.x(), crop.y(), crop.width(), crop.height())).clone(); });
    compare("expand", model, [&] { model.expandCanvas(64, 64, 64, 64, QColor(Qt::white)); },
            [&] { fresh(); cv::copyMakeBorder(mat, out, 64, 64, 64, 64, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 255)); });
    compare("resize", model, [&] { model.resizeImage(1920); },
            [&] { fresh(); cv::resize(mat, out, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA); });

    // Recording an undo step against copying the image once.
    std::vector<double> push, copy;
    for (int i = 0; i < 9; ++i) {
        push.push_back(timeMs([&] { model.pushUndo(); }));
        copy.push_back(timeMs([&] { QImage c = model.baseImage().copy(); }));
    }
    const Stats ps = stats(push), cs = stats(copy);
    std::printf("pushUndo %.4f ms, one full-image copy %.2f ms: %.3f %% of a copy\n", ps.median, cs.median,
                100.0 * ps.median / cs.median);

    // Sixty quarter turns: each undo step keeps the image it replaced.
    const double before = peakMB();
    EditorModel turns(source, 2);
    addAnnotations(turns);
    const double turnMs = timeMs([&] {
        for (int i = 0; i < 60; ++i) turns.rotate(true);
    });
    std::printf("60 quarter turns: %.0f ms, %d undo steps, peak memory %.0f MB (was %.0f MB before; one image is %.0f MB)\n",
                turnMs, turns.undoCount(), peakMB(), before, double(source.sizeInBytes()) / (1024 * 1024));
    return 0;
}
