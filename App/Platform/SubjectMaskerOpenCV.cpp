// The subject masker on OpenCV: cues of what stands out seed GrabCut on a
// small copy of the picture; the result is feathered against the picture's
// own edges with a guided filter.

#include "Platform/VisionModule.h"

#include "Platform/Error.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <algorithm>
#include <cmath>

namespace {

const QString kMaskerDomain = QStringLiteral("com.tarnwick.framelux.subject");

constexpr int kWorkingSide = 1024;        // longest side GrabCut works on
constexpr double kFeatherPixels = 4e6;    // the guided filter's working size
constexpr double kMinimumComponent = 0.01; // of the working area
constexpr double kMinimumForeground = 0.005;
constexpr double kMaximumForeground = 0.95;

// The image as 8-bit BGR and its alpha, at `size`.
void toMats(const QImage& image, QSize size, cv::Mat& bgr, cv::Mat& alpha) {
    QImage small = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888);
    bgr.create(size.height(), size.width(), CV_8UC3);
    alpha.create(size.height(), size.width(), CV_8UC1);
    for (int y = 0; y < size.height(); ++y) {
        const uchar* s = small.constScanLine(y);
        auto* d = bgr.ptr<cv::Vec3b>(y);
        uchar* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < size.width(); ++x, s += 4) {
            d[x] = cv::Vec3b(s[2], s[1], s[0]);
            a[x] = s[3];
        }
    }
}

// 0…1: how far each pixel's colour is from the colours at the border
// (Lab distance to the nearest of a few border clusters, 50 units = 1).
cv::Mat borderDistance(const cv::Mat& bgr, int band) {
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
    lab.convertTo(lab, CV_32FC3);
    std::vector<cv::Vec3f> samples;
    const int step = std::max(1, (2 * (bgr.rows + bgr.cols) * band) / 4000);
    int n = 0;
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x) {
            const bool border = y < band || y >= lab.rows - band || x < band || x >= lab.cols - band;
            if (border && n++ % step == 0) samples.push_back(lab.at<cv::Vec3f>(y, x));
        }
    cv::Mat data(int(samples.size()), 3, CV_32F, samples.data());
    const int k = std::min<int>(8, int(samples.size()));
    cv::Mat labels, centres;
    cv::setRNGSeed(7);
    cv::kmeans(data, k, labels, cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 20, 0.5), 2,
               cv::KMEANS_PP_CENTERS, centres);
    cv::Mat distance(lab.size(), CV_32F, cv::Scalar(1e9));
    std::vector<cv::Mat> channels;
    cv::split(lab, channels);
    for (int c = 0; c < centres.rows; ++c) {
        cv::Mat d = (channels[0] - centres.at<float>(c, 0)).mul(channels[0] - centres.at<float>(c, 0)) +
                    (channels[1] - centres.at<float>(c, 1)).mul(channels[1] - centres.at<float>(c, 1)) +
                    (channels[2] - centres.at<float>(c, 2)).mul(channels[2] - centres.at<float>(c, 2));
        cv::min(distance, d, distance);
    }
    cv::sqrt(distance, distance);
    distance = cv::min(distance / 50.0f, 1.0f);
    return distance;
}

// 0…1: the fine-grained saliency map. The map comes stretched to its own
// range, so the faint steps of a smooth gradient would look as salient as a
// subject; it is weighed by how much local contrast the picture really has
// (grey levels against a blurred copy, 24 levels or more counting fully).
cv::Mat saliency(const cv::Mat& bgr) {
    cv::Mat grey, blurred, difference;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 6);
    cv::absdiff(grey, blurred, difference);
    cv::blur(difference, difference, cv::Size(3, 3));
    double contrast = 0;
    cv::minMaxLoc(difference, nullptr, &contrast);
    const double weight = std::min(1.0, contrast / 24.0);
    cv::Mat map;
    auto s = cv::saliency::StaticSaliencyFineGrained::create();
    if (weight <= 0 || !s->computeSaliency(bgr, map) || map.empty()) return cv::Mat::zeros(bgr.size(), CV_32F);
    map.convertTo(map, CV_32F);
    double peak = 0;
    cv::minMaxLoc(map, nullptr, &peak);
    return peak > 0 ? cv::Mat(map * (weight / peak)) : cv::Mat::zeros(bgr.size(), CV_32F);
}

// 0…1: the share of edge pixels around each pixel, scaled to its peak.
cv::Mat edgeDensity(const cv::Mat& bgr) {
    cv::Mat grey, edges;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Canny(grey, edges, 60, 160);
    edges.convertTo(edges, CV_32F, 1.0 / 255);
    const int window = std::max(5, std::min(bgr.rows, bgr.cols) / 24) | 1;
    cv::boxFilter(edges, edges, CV_32F, cv::Size(window, window));
    double peak = 0;
    cv::minMaxLoc(edges, nullptr, &peak);
    return peak > 0 ? cv::Mat(edges / peak) : cv::Mat::zeros(bgr.size(), CV_32F);
}

std::optional<SubjectMask> findWithOpenCV(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const int W = image.width(), H = image.height();
    // A working copy at most kWorkingSide across.
    const double s = std::min(1.0, double(kWorkingSide) / std::max(W, H));
    const QSize working(std::max(1, int(std::lround(W * s))), std::max(1, int(std::lround(H * s))));
    if (working.width() < 16 || working.height() < 16) return std::nullopt; // too small to hold a subject
    cv::Mat bgr, alpha;
    toMats(image, working, bgr, alpha);
    const int band = std::max(2, std::min(working.width(), working.height()) / 40);

    // The seed: what stands out by saliency, by colour against the border
    // and by detail.
    const cv::Mat seed = 0.3 * saliency(bgr) + 0.5 * borderDistance(bgr, band) + 0.2 * edgeDensity(bgr);
    cv::Mat transparent = alpha < 128;
    cv::Scalar mean, deviation;
    cv::meanStdDev(seed, mean, deviation, ~transparent);
    double low = 0, high = 0;
    cv::minMaxLoc(seed, &low, &high, nullptr, nullptr, ~transparent);
    if (high - low < 0.15 || deviation[0] < 0.02) return std::nullopt; // nothing stands out

    // Otsu splits it into probable subject and probable background; the
    // border band and transparent pixels are background for sure.
    cv::Mat seed8, probable;
    seed.convertTo(seed8, CV_8U, 255);
    cv::threshold(seed8, probable, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat mask(working.height(), working.width(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
    mask.setTo(cv::GC_PR_FGD, probable);
    mask.rowRange(0, band).setTo(cv::GC_BGD);
    mask.rowRange(mask.rows - band, mask.rows).setTo(cv::GC_BGD);
    mask.colRange(0, band).setTo(cv::GC_BGD);
    mask.colRange(mask.cols - band, mask.cols).setTo(cv::GC_BGD);
    mask.setTo(cv::GC_BGD, transparent);
    if (cv::countNonZero(mask == cv::GC_PR_FGD) == 0) return std::nullopt;

    // GrabCut refines it.
    try {
        cv::Mat bgModel, fgModel;
        cv::grabCut(bgr, mask, cv::Rect(), bgModel, fgModel, 5, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Mat foreground = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    cv::morphologyEx(foreground, foreground, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3}));

    // Subjects: connected parts above 1 % of the picture.
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(foreground, labels, stats, centroids, 8, CV_32S);
    const double area = double(working.width()) * working.height();
    std::vector<uchar> keep(size_t(count), 0);
    int subjects = 0;
    double kept = 0;
    for (int i = 1; i < count; ++i) {
        const int a = stats.at<int>(i, cv::CC_STAT_AREA);
        if (a <= kMinimumComponent * area) continue;
        keep[size_t(i)] = 255;
        ++subjects;
        kept += a;
    }
    if (subjects == 0 || kept < kMinimumForeground * area || kept > kMaximumForeground * area) return std::nullopt;
    cv::Mat lut(1, 256, CV_8U, cv::Scalar(0));
    for (int i = 0; i < count && i < 256; ++i) lut.at<uchar>(i) = keep[size_t(i)];
    cv::Mat subjectMask(labels.size(), CV_8U);
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = subjectMask.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x) m[x] = keep[size_t(l[x])];
    }

    // Feather against the picture's edges at a bounded size, then bring
    // the mask to the picture's size.
    const double f = std::min(1.0, std::sqrt(kFeatherPixels / (double(W) * H)));
    const cv::Size featherSize(std::max(1, int(std::lround(W * f))), std::max(1, int(std::lround(H * f))));
    const QImage guideImage =
        image.scaled(QSize(featherSize.width, featherSize.height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    if (guideImage.isNull()) throw AppError(kMaskerDomain, 1, QStringLiteral("The picture is too large to analyse."));
    const cv::Mat guide(guideImage.height(), guideImage.width(), CV_8U, const_cast<uchar*>(guideImage.constBits()),
                        size_t(guideImage.bytesPerLine()));
    cv::Mat soft;
    subjectMask.convertTo(soft, CV_32F, 1.0 / 255);
    cv::resize(soft, soft, featherSize, 0, 0, cv::INTER_LINEAR);
    cv::Mat guideF;
    guide.convertTo(guideF, CV_32F, 1.0 / 255);
    const int radius = std::max(2, int(std::lround(std::min(featherSize.width, featherSize.height) / 300.0)));
    cv::ximgproc::guidedFilter(guideF, soft, soft, radius, 1e-3);
    // Faint leaks become nothing, near-certain becomes opaque.
    soft = (soft - 0.04f) / 0.92f;
    soft = cv::max(cv::min(soft, 1.0f), 0.0f);
    cv::Mat soft8;
    soft.convertTo(soft8, CV_8U, 255);
    const cv::Rect box = cv::boundingRect(soft8 > 8);
    if (box.area() == 0) return std::nullopt;

    SubjectMask out;
    out.alpha = QImage(W, H, QImage::Format_Grayscale8);
    if (out.alpha.isNull()) throw AppError(kMaskerDomain, 1, QStringLiteral("The picture is too large to analyse."));
    cv::Mat full(H, W, CV_8U, out.alpha.bits(), size_t(out.alpha.bytesPerLine()));
    if (featherSize == cv::Size(W, H)) soft8.copyTo(full);
    else cv::resize(soft8, full, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    out.subjects = subjects;
    const double back = 1.0 / f;
    out.extent = QRect(QPoint(int(std::floor(box.x * back)), int(std::floor(box.y * back))),
                       QPoint(int(std::ceil((box.x + box.width) * back)) - 1,
                              int(std::ceil((box.y + box.height) * back)) - 1))
                     .intersected(QRect(0, 0, W, H));
    return out;
}

} // namespace

std::optional<SubjectMask> VisionOpenCV::findSubjects(const QImage& image) {
    try {
        return findWithOpenCV(image);
    } catch (const cv::Exception& e) {
        throw AppError(kMaskerDomain, 2, QStringLiteral("The picture could not be analysed."));
    }
}
