// Quality and speed of the subject cut-out.
//
//   CutOutBench [--runs N]
//   CutOutBench --cut IN OUT   (one cut-out of IN written to OUT as PNG; prints
//                               the milliseconds of both, for agent_image_tools.py)
//
// Quality: mean IoU of the cut-out's mask against the true masks of
// generated scenes (textured shapes, a drawn figure, two subjects) on flat,
// gradient, noisy and busy backgrounds, 800 x 600, three seeds each (the
// limit is 1.0; aims: >= 0.90 flat and gradient, >= 0.75 busy), and whether
// blank backgrounds give "no subject".
// Speed: a 3840 x 2160 cut-out against one full-resolution GrabCut seeded
// with the true box (5 iterations), alternating, median and spread
// (aim: ours / theirs <= 0.5).

#include "../tests/Editor/CutOutScenes.h"
#include "BenchSupport.h"
#include "Editor/BackgroundRemover.h"

#include <QGuiApplication>
#include <opencv2/imgproc.hpp>
#include <cstdio>

using namespace CutOutScenes;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf("--cut"); at > 0) {
        const QImage in(args.value(at + 1));
        QElapsedTimer t;
        t.start();
        try {
            const BackgroundRemover::CutOut cut = BackgroundRemover::cutOutBlocking(in, false);
            if (!cut.image.save(args.value(at + 2), "PNG")) return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("%.1f\n", double(t.nsecsElapsed()) / 1e6);
        return 0;
    }
    const int runs = args.indexOf("--runs") > 0 ? args.value(args.indexOf("--runs") + 1).toInt() : 3;

    std::printf("%-10s %8s %8s %8s %8s %10s\n", "backdrop", "shape", "figure", "two", "mean", "blank");
    for (Backdrop b : {Backdrop::flat, Backdrop::gradient, Backdrop::noisy, Backdrop::busy}) {
        double sum = 0;
        int n = 0;
        double perSubject[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const Subject subject = std::array{Subject::texturedShape, Subject::figure, Subject::twoShapes}[size_t(k)];
            for (quint32 seed = 1; seed <= 3; ++seed) {
                const Scene s = make(b, subject, QSize(800, 600), seed);
                double score = 0;
                try {
                    const auto r = BackgroundRemover::cutOutBlocking(s.image, false);
                    score = iou(r.image, s.truth);
                    if (r.subjects != s.subjects) std::fprintf(stderr, "%s seed %u: %d subjects, %d true\n",
                                                                qPrintable(s.name), seed, r.subjects, s.subjects);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s seed %u: %s\n", qPrintable(s.name), seed, e.what());
                }
                perSubject[k] += score / 3;
                sum += score;
                ++n;
            }
        }
        int blanks = 0;
        for (quint32 seed = 1; seed <= 3; ++seed) {
            try {
                BackgroundRemover::cutOutBlocking(make(b, Subject::none, QSize(800, 600), seed).image, false);
            } catch (const BackgroundRemover::Error& e) {
                blanks += e.failure() == BackgroundRemover::Failure::noSubject;
            }
        }
        std::printf("%-10s %8.3f %8.3f %8.3f %8.3f %6d/3 none\n", qPrintable(name(b)), perSubject[0], perSubject[1],
                    perSubject[2], sum / n, blanks);
    }

    // Speed at 3840 x 2160.
    const Scene big = make(Backdrop::gradient, Subject::texturedShape, QSize(3840, 2160));
    cv::Mat bgr(big.image.height(), big.image.width(), CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(big.image.constScanLine(y));
        for (int x = 0; x < bgr.cols; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(qBlue(row[x]), qGreen(row[x]), qRed(row[x]));
    }
    const cv::Rect box(big.extent.x(), big.extent.y(), big.extent.width(), big.extent.height());
    double lastIoU = 0;
    const auto result = BenchSupport::alternate(
        runs,
        [&] {
            QElapsedTimer t;
            t.start();
            const auto r = BackgroundRemover::cutOutBlocking(big.image, false);
            const double ms = t.nsecsElapsed() / 1e6;
            lastIoU = iou(r.image, big.truth);
            return ms;
        },
        [&] {
            QElapsedTimer t;
            t.start();
            cv::Mat mask, bg, fg;
            cv::grabCut(bgr, mask, box, bg, fg, 5, cv::GC_INIT_WITH_RECT);
            return t.nsecsElapsed() / 1e6;
        });
    std::printf("\n3840x2160 IoU %.3f\n", lastIoU);
    BenchSupport::printComparison("cut-out 3840x2160 (aim: <= 0.5)", "grabCut", result);
    return 0;
}
