// The text engine on Tesseract's LSTM recogniser.
//
// Screen text is small (a 13 px UI font has a cap height near 9 px) and
// Tesseract reads best at x-heights well above 20 px, so the image is turned
// to grey, flattened onto white and enlarged before recognition. Engines take
// a noticeable time to start and are not thread-safe, so a few are kept in a
// pool and lent out one request at a time.

#include "Platform/TextEngine.h"

#include "Platform/Error.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <dlfcn.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kDomain = QStringLiteral("com.tarnwick.framelux.text");

struct EngineSettings {
    double scale;                 // enlargement before recognition
    tesseract::PageSegMode mode;
};

// Measured on rendered UI text (bench/OcrBench): sparse-text segmentation reads
// labels scattered over a window at least as well as page layout and sooner,
// and a 2.5-fold enlargement lifts small text to the size the model reads
// best (2x lost lines of the screenshot sample, 3x only costs time).
EngineSettings settingsFor(const TextRecognitionOptions& options, QSize size) {
    const bool fast = options.level == TextRecognitionLevel::fast;
    double scale = fast ? 2.0 : 2.5;
    // Keep very large images within a sane working size.
    const double maxPixels = fast ? 12e6 : 24e6;
    const double pixels = double(size.width()) * size.height() * scale * scale;
    if (pixels > maxPixels) scale = std::max(1.0, scale * std::sqrt(maxPixels / pixels));
    return {scale, tesseract::PSM_SPARSE_TEXT};
}

// Images above this many (enlarged) pixels are split between engines.
constexpr double kPixelsPerBand = 2e6;

using Api = tesseract::TessBaseAPI;

// Lends out started engines; at most poolLimit() exist at once.
class EnginePool {
public:
    struct Returner {
        EnginePool* pool;
        bool correction;
        void operator()(Api* api) const { pool->giveBack(api, correction); }
    };
    using Lease = std::unique_ptr<Api, Returner>;

    static EnginePool& shared() {
        static EnginePool pool;
        return pool;
    }

    Lease borrow(bool correction) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto& idle = m_idle[correction];
            if (!idle.empty()) {
                Api* api = idle.back().release();
                idle.pop_back();
                return Lease(api, Returner{this, correction});
            }
            auto& other = m_idle[!correction];
            if (m_count < TextEngine::poolLimit() || !other.empty()) {
                // Make room by ending an idle engine of the other kind.
                if (m_count >= TextEngine::poolLimit()) {
                    other.pop_back();
                    --m_count;
                }
                ++m_count;
                lock.unlock();
                std::unique_ptr<Api> api;
                try {
                    api = start(correction);
                } catch (...) {
                    std::lock_guard relock(m_mutex);
                    --m_count;
                    m_available.notify_one();
                    throw;
                }
                return Lease(api.release(), Returner{this, correction});
            }
            m_available.wait(lock);
        }
    }

private:
    void giveBack(Api* api, bool correction) {
        api->Clear();
        std::lock_guard lock(m_mutex);
        m_idle[correction].emplace_back(api);
        m_available.notify_one();
    }

    static std::unique_ptr<Api> start(bool correction) {
        // Starting reads shared model files and global parameter tables; one
        // start at a time keeps that out of reach of races.
        static std::mutex starting;
        std::lock_guard lock(starting);
        auto api = std::make_unique<Api>();
        // Dictionaries are init-time settings: an engine without language
        // correction is started without them.
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
        std::vector<std::string> values(2, correction ? "1" : "0");
        if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            throw AppError(kDomain, 1, QStringLiteral("The text recognition engine could not be started."));
        api->SetVariable("debug_file", "/dev/null");
        return api;
    }

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Api>> m_idle[2];
    int m_count = 0;
};

// The engine's library parallelises each line with OpenMP teams that spin
// while they wait; several engines at once, or a busy machine, make them
// fight over the cores and a request can take many times longer. Requests
// already run side by side, so the calling thread gets no team. (Through the
// symbol table: the runtime comes with the engine, not linked by us.)
void keepEngineSingleThreaded() {
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) setLevels(0);
}

// Grey and opaque, dark text on light.
QImage greyscale(const QImage& image) {
    QImage source = image;
    source.setDevicePixelRatio(1);
    if (source.hasAlphaChannel()) {
        // Transparent parts read as white, as a viewer shows them.
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, source);
        p.end();
        source = flat;
    }
    QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    // The model reads dark text on light best; lines of the other polarity
    // cost it a second reading each, so mostly dark images are turned over.
    qint64 dark = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) dark += row[x] < 128 ? 1 : 0;
    }
    if (dark * 2 > qint64(grey.width()) * grey.height()) grey.invertPixels();
    return grey;
}

QString utf8(char* text) {
    QString s = text ? QString::fromUtf8(text) : QString();
    delete[] text;
    return s;
}

} // namespace

std::optional<QRectF> RecognizedTextLine::boundingBoxOf(qsizetype start, qsizetype length) const {
    if (start < 0 || length <= 0 || start + length > text.size()) return std::nullopt;
    QRectF united;
    for (qsizetype i = start; i < start + length && i < qsizetype(glyphBoxes.size()); ++i) {
        const QRectF& box = glyphBoxes[size_t(i)];
        if (box.isEmpty()) continue;
        united = united.isNull() ? box : united.united(box);
    }
    if (united.isNull()) return std::nullopt;
    return united;
}

int TextEngine::poolLimit() {
    return std::clamp(QThread::idealThreadCount(), 1, 6);
}

namespace {

// Rows a band may end at: rows with almost no horizontal contrast (a border
// or two may cross them, text never does).
std::vector<bool> quietRows(const QImage& grey) {
    std::vector<bool> quiet(size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        int edges = 0;
        for (int x = 1; x < grey.width() && edges <= 6; ++x) edges += std::abs(row[x] - row[x - 1]) > 24 ? 1 : 0;
        quiet[size_t(y)] = edges <= 6;
    }
    return quiet;
}

// Splits a large image into up to `count` horizontal bands cut only through
// the middle of runs of quiet rows tall enough to leave a margin around the
// text on both sides, so the bands can be read at once by separate engines.
// Bands are [top, bottom) in the image's rows.
std::vector<std::pair<int, int>> bands(const QImage& grey, int count) {
    const int H = grey.height();
    if (count <= 1) return {{0, H}};
    constexpr int kMinimumGap = 8;
    // For every row in a quiet run: the run's middle row, when tall enough.
    const auto quiet = quietRows(grey);
    std::vector<int> middle(size_t(H), -1);
    for (int y = 0; y < H;) {
        if (!quiet[size_t(y)]) { ++y; continue; }
        int end = y;
        while (end < H && quiet[size_t(end)]) ++end;
        if (end - y >= kMinimumGap)
            for (int r = y; r < end; ++r) middle[size_t(r)] = (y + end) / 2;
        y = end;
    }
    std::vector<std::pair<int, int>> result;
    int top = 0;
    for (int i = 1; i < count; ++i) {
        const int target = H * i / count;
        int cut = -1;
        for (int d = 0; d < H / (2 * count) && cut < 0; ++d) {
            for (int y : {target - d, target + d}) {
                if (y > top && y < H && middle[size_t(y)] > top) {
                    cut = middle[size_t(y)];
                    break;
                }
            }
        }
        if (cut < 0) continue;
        result.emplace_back(top, cut);
        top = cut;
    }
    result.emplace_back(top, H);
    return result;
}

// Enlarges and reads one band of the grey image; boxes normalised to the
// whole image.
std::vector<RecognizedTextLine> recognizeBand(const QImage& grey, std::pair<int, int> band, double scale,
                                              const TextRecognitionOptions& options, tesseract::PageSegMode mode) {
    const double W = grey.width(), H = grey.height();
    const int offset = band.first;
    QImage part = grey.copy(0, band.first, grey.width(), band.second - band.first);
    if (scale != 1.0) {
        const QSize target(qRound(part.width() * scale), qRound(part.height() * scale));
        part = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const double sx = part.width() / W, sy = part.height() / double(band.second - band.first);
    auto normalised = [&](int left, int top, int right, int bottom) {
        return QRectF(left / sx / W, 1.0 - (bottom / sy + offset) / H, (right - left) / sx / W,
                      (bottom - top) / sy / H);
    };

    keepEngineSingleThreaded();
    auto api = EnginePool::shared().borrow(options.languageCorrection);
    api->SetPageSegMode(mode);
    api->SetImage(part.constBits(), part.width(), part.height(), 1, int(part.bytesPerLine()));
    api->SetSourceResolution(int(96 * scale));
    if (api->Recognize(nullptr) != 0)
        throw AppError(kDomain, 3, QStringLiteral("Text recognition failed."));

    std::vector<RecognizedTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it) return lines;
    it->Begin();
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            RecognizedTextLine line;
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            int l, t, r, b;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) line.boundingBox = normalised(l, t, r, b);
            lines.push_back(std::move(line));
        } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
            lines.back().text += QLatin1Char(' ');
            lines.back().glyphBoxes.emplace_back();
        }
        RecognizedTextLine& line = lines.back();
        const QString symbol = utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        int l, t, r, b;
        const QRectF box = it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) ? normalised(l, t, r, b) : QRectF();
        line.text += symbol;
        for (qsizetype i = 0; i < symbol.size(); ++i) line.glyphBoxes.push_back(box);
    } while (it->Next(tesseract::RIL_SYMBOL));
    return lines;
}

} // namespace

std::vector<RecognizedTextLine> TextEngine::recognize(const QImage& image, const TextRecognitionOptions& options) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw AppError(kDomain, 2, QStringLiteral("The image could not be read."));
    const EngineSettings settings = settingsFor(options, image.size());
    const QImage grey = greyscale(image);

    // Large images are read in bands by several engines at once.
    const double pixels = double(grey.width()) * grey.height() * settings.scale * settings.scale;
    const int wanted = std::clamp(int(pixels / kPixelsPerBand), 1, poolLimit());
    const auto parts = bands(grey, wanted);
    std::vector<std::vector<RecognizedTextLine>> results(parts.size());
    std::vector<std::exception_ptr> errors(parts.size());
    auto work = [&](size_t i) {
        try {
            results[i] = recognizeBand(grey, parts[i], settings.scale, options, settings.mode);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < parts.size(); ++i) helpers.emplace_back(work, i);
    work(0);
    for (auto& t : helpers) t.join();
    std::vector<RecognizedTextLine> lines;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        for (auto& line : results[i]) lines.push_back(std::move(line));
    }
    return lines;
}
