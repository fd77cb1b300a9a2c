#include "Platform/FaceDetector.h"
#include "Platform/VisionModule.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace {

// A classifier keeps scratch buffers while it looks, so each thread has its
// own; none when the cascade cannot be read.
cv::CascadeClassifier* classifier(const QString& path) {
    thread_local std::unique_ptr<cv::CascadeClassifier> mine;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        auto c = std::make_unique<cv::CascadeClassifier>();
        bool loaded = false;
        try {
            loaded = QFile::exists(path) && c->load(path.toStdString());
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (loaded) {
            mine = std::move(c);
        } else {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                qWarning("Framelux: no face finder (%s cannot be read); the camera background stays sharp",
                         qPrintable(path));
        }
    }
    return mine.get();
}

} // namespace

std::vector<QRect> VisionOpenCV::faces(const QImage& picture, const QString& cascade) {
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8) return {};
    cv::CascadeClassifier* finder = classifier(cascade);
    if (!finder) return {};
    const double scale = std::min(1.0, double(FaceDetector::kWorkingWidth) / picture.width());
    const QSize small(std::max(1, int(std::lround(picture.width() * scale))),
                      std::max(1, int(std::lround(picture.height() * scale))));
    const QImage grey = (scale < 1 ? picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : picture)
                            .convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    cv::Mat equalised;
    cv::equalizeHist(view, equalised);
    std::vector<cv::Rect> found;
    // A face in front of a camera fills a fair part of the picture: looking
    // for small ones too would cost most of the time and find mostly noise.
    const int least = std::max(16, std::min(grey.width(), grey.height()) / 8);
    try {
        finder->detectMultiScale(equalised, found, 1.15, 3, cv::CASCADE_SCALE_IMAGE, cv::Size(least, least));
    } catch (const cv::Exception&) {
        return {};
    }
    std::vector<QRect> out;
    for (const cv::Rect& r : found)
        out.push_back(QRect(int(std::lround(r.x / scale)), int(std::lround(r.y / scale)),
                            int(std::lround(r.width / scale)), int(std::lround(r.height / scale)))
                          .intersected(picture.rect()));
    std::sort(out.begin(), out.end(),
              [](const QRect& a, const QRect& b) { return a.width() * a.height() > b.width() * b.height(); });
    return out;
}

