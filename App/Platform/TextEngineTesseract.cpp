// The text engine on Tesseract's LSTM recogniser.
//
// Screen text is small (a 13 px UI font has a cap height near 9 px) and
// Tesseract reads best at x-heights well above 20 px, so the image is turned
// to grey, flattened onto white and enlarged before recognition. Engines take
// a noticeable time to start and are not thread-safe, so a few are kept in a
// pool and lent out one request at a time.

#include "Platform/TextModule.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include <malloc.h>
#include "Platform/GlyphInk.h"
#include "Platform/Parallel.h"
#include "Platform/TextUnderscores.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <dlfcn.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace {

const QString kTextDomain = QStringLiteral("com.tarnwick.framelux.text");

std::atomic<bool> g_stopped{false};

// Between bands and rows: a reading in progress gives up once the process
// is ending.
void checkNotStopped(const std::function<bool()>& cancelled = {}) {
    if (g_stopped || (cancelled && cancelled()))
        throw AppError(kTextDomain, 4, QStringLiteral("Text recognition was stopped."));
}

struct EngineSettings {
    double scale;   // enlargement before layout analysis (or the quick reading)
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
    return {scale};
}

// Images above this many (enlarged) pixels are laid out in bands, shared
// out between the engines. The layout analysis walks its page from the
// start for every row it finds (its paragraph pass), so its time grows far
// faster than the number of pieces of text it lays out in one go: a screen
// strewn with a thousand small labels took 20 s laid out whole and about
// 1.5 s in bands this size.
constexpr double kPixelsPerBand = 1e6;
constexpr int kMaximumBands = 32;

// Rows are enlarged until their text is this tall (pixels of its box).
constexpr double kRowHeight = 40;


using Api = tesseract::TessBaseAPI;

// Lends out started engines: at most poolLimit() of one kind (with or
// without dictionaries) and one more in all, so that a burst of one kind
// (the sensitive-data scan, one engine per core) and a single reader of the
// other (the history's indexing) do not end each other's idle engines and
// start them again every time. Engines left unused for the idle lifetime
// are ended, so the memory of a burst of recognition goes back once the
// burst is over.
class EnginePool {
public:
    struct Returner {
        EnginePool* pool;
        bool correction;
        void operator()(Api* api) const { pool->giveBack(api, correction); }
    };
    using Lease = std::unique_ptr<Api, Returner>;
    using Clock = std::chrono::steady_clock;

    static EnginePool& shared() {
        // Never destroyed: the reaper thread may wait on it until the end.
        static EnginePool* pool = new EnginePool;
        return *pool;
    }

    Lease borrow(bool correction) {
        checkNotStopped();
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto& idle = m_idle[correction];
            if (!idle.empty()) {
                // The engine used last: the others are the first to expire.
                Api* api = idle.back().api.release();
                idle.pop_back();
                return Lease(api, Returner{this, correction});
            }
            auto& other = m_idle[!correction];
            const int limit = TextEngine::poolLimit();
            if (m_countOf[correction] < limit && (count() <= limit || !other.empty())) {
                // Make room by ending an idle engine of the other kind (past
                // the limit the other kind has two engines at least).
                std::unique_ptr<Api> evicted;
                if (count() > limit) {
                    evicted = std::move(other.front().api);
                    other.erase(other.begin());
                    --m_countOf[!correction];
                }
                ++m_countOf[correction];
                ++m_started;
                lock.unlock();
                evicted.reset();
                std::unique_ptr<Api> api;
                try {
                    api = start(correction);
                } catch (...) {
                    std::lock_guard relock(m_mutex);
                    --m_countOf[correction];
                    m_available.notify_one();
                    throw;
                }
                return Lease(api.release(), Returner{this, correction});
            }
            m_available.wait(lock);
        }
    }

    int alive() {
        std::lock_guard lock(m_mutex);
        return count();
    }

    int started() {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    void setLifetime(std::chrono::milliseconds lifetime) {
        std::lock_guard lock(m_mutex);
        m_lifetime = lifetime;
        m_reap.notify_one();
    }

private:
    struct Idle {
        std::unique_ptr<Api> api;
        Clock::time_point since;
    };

    void giveBack(Api* api, bool correction) {
        api->Clear();
        std::lock_guard lock(m_mutex);
        m_idle[correction].push_back(Idle{std::unique_ptr<Api>(api), Clock::now()});
        m_available.notify_one();
        if (!m_reaping) {
            m_reaping = true;
            std::thread([this] { reap(); }).detach();
        }
        m_reap.notify_one();
    }

    // Ends engines once they have been idle for the lifetime; runs for good.
    void reap() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::optional<Clock::time_point> oldest;
            for (const auto& kind : m_idle)
                for (const Idle& idle : kind)
                    if (!oldest || idle.since < *oldest) oldest = idle.since;
            if (!oldest) {
                m_reap.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (now < *oldest + m_lifetime) {
                m_reap.wait_until(lock, *oldest + m_lifetime);
                continue;
            }
            std::vector<std::unique_ptr<Api>> ended;
            for (int kind = 0; kind < 2; ++kind) {
                for (auto it = m_idle[kind].begin(); it != m_idle[kind].end();) {
                    if (now < it->since + m_lifetime) {
                        ++it;
                        continue;
                    }
                    ended.push_back(std::move(it->api));
                    it = m_idle[kind].erase(it);
                    --m_countOf[kind];
                }
            }
            m_available.notify_all();
            lock.unlock();
            ended.clear();
            malloc_trim(0); // the engines' heaps keep their pages otherwise
            lock.lock();
        }
    }

    static std::unique_ptr<Api> start(bool correction) {
        // Starting reads shared model files and global parameter tables; one
        // start at a time keeps that out of reach of races.
        static std::mutex starting;
        std::lock_guard lock(starting);
        checkNotStopped(); // a start takes a while; none once the process ends
        auto api = std::make_unique<Api>();
        // Dictionaries are init-time settings: an engine without language
        // correction is started without them.
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
        std::vector<std::string> values(2, correction ? "1" : "0");
        if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            throw AppError(kTextDomain, 1, QStringLiteral("The text recognition engine could not be started."));
        api->SetVariable("debug_file", "/dev/null");
        return api;
    }

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::condition_variable m_reap;
    std::vector<Idle> m_idle[2];
    int count() const { return m_countOf[0] + m_countOf[1]; } // under m_mutex
    int m_countOf[2] = {0, 0}; // engines alive by kind: without, with dictionaries
    int m_started = 0;
    bool m_reaping = false;
    std::chrono::milliseconds m_lifetime{20000};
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

// Turns every part of a grey image whose background is dark over, so that
// each window, panel or desktop shows dark text on white, as the layout and
// the model read best, whatever the rest of the screen is: a white terminal
// on a black desktop keeps its colours while the desktop and a dark window
// beside it are turned over (turned over whole, a mostly dark screen would
// make the white terminal's rows light on dark among dark ones).
//
// The parts are found on the image at half its size, which keeps the cost
// small beside the reading (a few tens of milliseconds for a full screen)
// and places the edge of a window within a pixel.
void lightenDarkBackgrounds(QImage& grey) {
    cv::Mat image(grey.height(), grey.width(), CV_8UC1, grey.bits(), size_t(grey.bytesPerLine()));
    cv::Mat half;
    cv::resize(image, half, cv::Size((image.cols + 1) / 2, (image.rows + 1) / 2), 0, 0, cv::INTER_AREA);
    // The background around each pixel: the median of a square (21 pixels
    // a side at full size) that holds more background than the strokes of
    // text.
    constexpr int kWindow = 11;
    if (half.cols < kWindow || half.rows < kWindow) {
        // Too small for parts of its own: turned over whole when mostly dark.
        if (qint64(cv::countNonZero(image < 128)) * 2 > qint64(image.cols) * image.rows) grey.invertPixels();
        return;
    }
    cv::Mat background;
    cv::medianBlur(half, background, kWindow);
    const cv::Mat darkBackground = background < 128;
    if (cv::countNonZero(darkBackground) == 0) return;

    // The median strays near the edge of a window where text runs along it
    // (a terminal's first column), so it decides whole parts instead: each
    // run of connected pixels on one side of mid-grey. A part that holds a
    // square of the median's size (a desktop, a window's inside, a panel) is
    // a background, and goes over with the background most of it lies on,
    // so edges stay where they are. Any other part (a letter, a cursor, a
    // code's modules, a bar too narrow to be told apart from its text) goes
    // with the parts around it it borders most, nearest the backgrounds
    // first: a letter with its window, the hole of an "o" with its letter.
    const int width = half.cols, height = half.rows;
    const cv::Mat darkPixels = half < 128, lightPixels = ~darkPixels;
    cv::Mat part, lightLabels;
    const int darkParts = cv::connectedComponents(darkPixels, part, 8, CV_32S);
    const int lightParts = cv::connectedComponents(lightPixels, lightLabels, 8, CV_32S);
    // One number per part: dark parts first, then light ones.
    cv::add(lightLabels, cv::Scalar(darkParts), part, lightPixels);
    cv::Mat solid;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kWindow, kWindow));
    cv::erode(darkPixels, solid, square);
    cv::Mat solidLight;
    cv::erode(lightPixels, solidLight, square);
    solid |= solidLight;
    const size_t parts = size_t(darkParts) + size_t(lightParts);
    std::vector<int> size(parts, 0), onDark(parts, 0), vote(parts, 0);
    enum : uchar { keep, turn, undecided };
    std::vector<uchar> turns(parts, undecided);
    for (int y = 0; y < height; ++y) {
        const int* p = part.ptr<int>(y);
        const uchar* d = darkBackground.ptr<uchar>(y);
        const uchar* s = solid.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            ++size[size_t(p[x])];
            onDark[size_t(p[x])] += d[x] ? 1 : 0;
            if (s[x]) turns[size_t(p[x])] = keep;
        }
    }
    auto byBackground = [&](size_t p) { return onDark[p] * 2 > size[p] ? turn : keep; };
    for (size_t p = 0; p < parts; ++p)
        if (turns[p] == keep) turns[p] = byBackground(p);
    // Where an undecided part meets a decided one: a vote for its side.
    auto meet = [&](int a, int b) {
        const uchar ta = turns[size_t(a)], tb = turns[size_t(b)];
        if (ta == undecided && tb != undecided) vote[size_t(a)] += tb == turn ? 1 : -1;
        else if (tb == undecided && ta != undecided) vote[size_t(b)] += ta == turn ? 1 : -1;
    };
    // A few rounds reach the holes of letters on a bar; parts nested deeper
    // still (rings of a picture) go by the background they lie on.
    bool decided = true;
    for (int round = 0; round < 6 && decided; ++round) {
        std::fill(vote.begin(), vote.end(), 0);
        for (int y = 0; y < height; ++y) {
            const int* p = part.ptr<int>(y);
            const int* below = y + 1 < height ? part.ptr<int>(y + 1) : nullptr;
            for (int x = 0; x < width; ++x) {
                if (x + 1 < width && p[x] != p[x + 1]) meet(p[x], p[x + 1]);
                if (below && p[x] != below[x]) meet(p[x], below[x]);
            }
        }
        decided = false;
        for (size_t p = 1; p < parts; ++p) {
            if (turns[p] != undecided || vote[p] == 0) continue;
            turns[p] = vote[p] > 0 ? turn : keep;
            decided = true;
        }
    }
    for (size_t p = 0; p < parts; ++p)
        if (turns[p] == undecided) turns[p] = byBackground(p);

    // Which pixels go over, at full size. A line thinner than a pixel of
    // the half-size image is decided with what lies beside it: a window's
    // one-pixel frame on a dark desktop falls in with the white window, so
    // it would stay dark on white between the desktop turned white and the
    // window, broken where a corner went with the desktop, a stroke beside
    // the first letters of the window's rows that the layout takes for
    // their text. Near a change of side each pixel follows its neighbour of
    // its own shade: a dark one beside dark that goes over goes too, a
    // light one beside light that stays stays, over the two pixels one
    // half-size pixel covers.
    cv::Mat turnedHalf(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        const int* p = part.ptr<int>(y);
        uchar* t = turnedHalf.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) t[x] = turns[size_t(p[x])] == turn ? 255 : 0;
    }
    cv::Mat turned(image.rows, image.cols, CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* t = turnedHalf.ptr<uchar>(y / 2);
        uchar* out = turned.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) out[x] = t[x / 2];
    }
    const cv::Mat dark = image < 128, light = ~dark;
    const cv::Mat neighbours = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    for (int round = 0; round < 2; ++round) {
        cv::Mat turnedDark = turned & dark, keptLight = ~turned & light;
        cv::dilate(turnedDark, turnedDark, neighbours);
        cv::dilate(keptLight, keptLight, neighbours);
        turned |= turnedDark & dark;
        turned &= ~(keptLight & light);
    }

    // A part turned over takes a white background, as a light one has: a
    // dark grey sidebar or a blue status bar would turn light grey, and the
    // layout, which splits ink from paper at one level for a whole band,
    // would take it for ink beside the white of a page.
    for (int y = 0; y < image.rows; ++y) {
        const uchar* goes = turned.ptr<uchar>(y);
        const uchar* around = background.ptr<uchar>(y / 2);
        uchar* pixel = image.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (!goes[x]) continue;
            const int over = 255 - pixel[x], paper = 255 - around[x / 2];
            pixel[x] = uchar(paper >= 128 ? std::min(255, over * 255 / paper) : over);
        }
    }
}

// Grey and opaque, dark text on light in every part of the image.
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
    lightenDarkBackgrounds(grey);
    return grey;
}

// The grey image as the layout analysis should see it: every background
// white and text dark, whatever the colours. The layout splits ink from
// paper at one grey level for the whole image, so light text on a
// mid-tone panel (white on a blue chat bubble in a light window) falls on
// the paper side with its panel and is never found. Here each pixel keeps
// only its difference from the background around it (the median of a
// square larger than a stroke is the background there, and it keeps the
// edges of panels sharp). Rows are still read from the grey image. Dense
// monospaced text loses rows this way (terminals and code read worse), so
// only readers that ask for it get it.
QImage layoutImage(const QImage& grey) {
    // About three times the height of 13 px text at 2x and seven times its stroke.
    constexpr int kWindow = 21;
    if (grey.width() < kWindow || grey.height() < kWindow) return grey;
    const cv::Mat source(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                         size_t(grey.bytesPerLine()));
    cv::Mat background;
    cv::medianBlur(source, background, kWindow);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* g = source.ptr<uchar>(y);
        const uchar* b = background.ptr<uchar>(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) o[x] = uchar(255 - std::abs(int(g[x]) - int(b[x])));
    }
    return out;
}

QString utf8Of(char* text) {
    QString s = text ? QString::fromUtf8(text) : QString();
    delete[] text;
    return s;
}

} // namespace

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

// A horizontal band of the image that one engine lays out: it reads the
// rows [top, bottom) and keeps the pieces of text whose middle lies in its
// own share [ownTop, ownBottom). Bands cut through a quiet run share no rows;
// bands cut through text overlap, so a piece cut by one band's edge is seen
// whole by its neighbour.
struct Band {
    int top, bottom;
    int ownTop, ownBottom;
};

// Rows a band cut through text reaches into its neighbour's share: pieces
// up to twice as tall are seen whole by the band they belong to.
constexpr int kBandOverlap = 40;

// Splits a large image into `count` horizontal bands, so the bands can be
// laid out at once by separate engines. Each cut goes through the middle of
// a run of quiet rows tall enough to leave a margin around the text on both
// sides when there is one near; elsewhere (a screen full of text with no
// gap) the bands overlap there.
std::vector<Band> bands(const QImage& grey, int count) {
    const int H = grey.height();
    if (count <= 1) return {{0, H, 0, H}};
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
    std::vector<Band> result;
    Band band{0, H, 0, H};
    for (int i = 1; i < count; ++i) {
        const int target = H * i / count;
        int cut = -1;
        for (int d = 0; d < H / (2 * count) && cut < 0; ++d) {
            for (int y : {target - d, target + d}) {
                if (y > band.ownTop && y < H && middle[size_t(y)] > band.ownTop) {
                    cut = middle[size_t(y)];
                    break;
                }
            }
        }
        const bool quietCut = cut >= 0;
        if (!quietCut) cut = target;
        if (cut <= band.ownTop) continue;
        band.ownBottom = cut;
        band.bottom = quietCut ? cut : std::min(H, cut + kBandOverlap);
        result.push_back(band);
        band = Band{quietCut ? cut : std::max(0, cut - kBandOverlap), H, cut, H};
    }
    result.push_back(band);
    return result;
}

// Where a band of the grey image sits in the image read by an engine: the
// band is cut out, enlarged by `scale`, and boxes map back to the whole image.
struct Placement {
    QRect source;   // grey image pixels
    double scale = 1;
};

// Cuts out and enlarges a part of the grey image for an engine. Layout
// analysis is content with bilinear enlargement; rows read from text only
// a few pixels tall (a terminal's 8 px font) keep their strokes apart
// better with bicubic (measured on bench/OcrBench's terminal samples).
enum class Enlarge { bilinear = cv::INTER_LINEAR, bicubic = cv::INTER_CUBIC };
QImage prepared(const QImage& grey, const Placement& at, Enlarge how = Enlarge::bilinear) {
    if (at.scale == 1.0) return grey.copy(at.source);
    const QRect r = at.source;
    QImage out(qRound(r.width() * at.scale), qRound(r.height() * at.scale), QImage::Format_Grayscale8);
    const cv::Mat whole(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()), size_t(grey.bytesPerLine()));
    const cv::Mat from = whole(cv::Rect(r.x(), r.y(), r.width(), r.height()));
    cv::Mat to(out.height(), out.width(), CV_8UC1, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(from, to, to.size(), 0, 0, int(how));
    return out;
}

void setImage(Api& api, const QImage& part, double scale) {
    api.SetImage(part.constBits(), part.width(), part.height(), 1, int(part.bytesPerLine()));
    api.SetSourceResolution(int(96 * scale));
}

// The engine's lines and symbols from its last recognition, with boxes
// normalised to the whole image. With one line only, everything the engine
// read goes into a single line.
std::vector<RecognizedTextLine> collectLines(Api& api, const Placement& at, QSize imageSize, bool oneLine) {
    const double W = imageSize.width(), H = imageSize.height();
    const double s = at.scale;
    auto normalised = [&](int left, int top, int right, int bottom) {
        return QRectF((left / s + at.source.left()) / W, 1.0 - (bottom / s + at.source.top()) / H,
                      (right - left) / s / W, (bottom - top) / s / H);
    };
    std::vector<RecognizedTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    it->Begin();
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        const bool newLine = lines.empty() || (!oneLine && it->IsAtBeginningOf(tesseract::RIL_TEXTLINE));
        if (newLine) {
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
        const QString symbol = utf8Of(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        int l, t, r, b;
        const QRectF box = it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) ? normalised(l, t, r, b) : QRectF();
        line.text += symbol;
        for (qsizetype i = 0; i < symbol.size(); ++i) line.glyphBoxes.push_back(box);
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (oneLine && lines.size() == 1) {
        // The line's box: the union of its glyphs (the engine's line box is
        // the whole strip it was given).
        QRectF united;
        for (const QRectF& box : lines.front().glyphBoxes)
            if (!box.isEmpty()) united = united.isNull() ? box : united.united(box);
        if (!united.isNull()) lines.front().boundingBox = united;
    }
    return lines;
}

// Reads one band in a single pass of sparse-text segmentation (quick; the
// interactive word boxes use it).
std::vector<RecognizedTextLine> readBand(const QImage& grey, const Placement& at, bool correction) {
    keepEngineSingleThreaded();
    const QImage part = prepared(grey, at);
    auto api = EnginePool::shared().borrow(correction);
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    setImage(*api, part, at.scale);
    if (api->Recognize(nullptr) != 0) throw AppError(kTextDomain, 3, QStringLiteral("Text recognition failed."));
    return collectLines(*api, at, grey.size(), false);
}

// The boxes (grey image pixels) of the pieces of text the layout analysis
// finds in a band; nothing is read yet. The engine is of the kind that reads
// the rows next (dictionaries do not change the layout), so the rows find
// it started.
std::vector<QRect> layoutBand(const QImage& grey, const Placement& at, bool correction) {
    keepEngineSingleThreaded();
    const QImage part = prepared(grey, at);
    auto api = EnginePool::shared().borrow(correction);
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    setImage(*api, part, at.scale);
    std::vector<QRect> boxes;
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    if (!it) return boxes;
    it->Begin();
    do {
        int l, t, r, b;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
        const QRect box(QPoint(int(std::floor(l / at.scale)) + at.source.left(), int(std::floor(t / at.scale)) + at.source.top()),
                        QPoint(int(std::ceil(r / at.scale)) + at.source.left() - 1,
                               int(std::ceil(b / at.scale)) + at.source.top() - 1));
        if (box.width() > 1 && box.height() > 1) boxes.push_back(box);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return boxes;
}

} // namespace

namespace {

// The darkest and lightest grey levels of a strip and its median level.
struct StripLevels {
    int low = 0, high = 255, median = 0;
};

StripLevels stripLevels(const QImage& grey) {
    int histogram[256] = {};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) ++histogram[row[x]];
    }
    const qint64 total = qint64(grey.width()) * grey.height();
    StripLevels l;
    while (l.low < 255 && histogram[l.low] == 0) ++l.low;
    while (l.high > 0 && histogram[l.high] == 0) --l.high;
    for (qint64 seen = 0; l.median < 255 && (seen += histogram[l.median]) * 2 < total;) ++l.median;
    return l;
}

// Maps `low` to black and `white` (and anything lighter) to white.
void mapLevels(QImage& grey, int low, int white) {
    uchar map[256];
    for (int v = 0; v < 256; ++v) map[v] = uchar(std::clamp((v - low) * 255 / (white - low), 0, 255));
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) row[x] = map[row[x]];
    }
}

// Spreads the grey levels of a strip over the full range, so faint strokes
// (an underscore drawn as one light row of pixels) keep their contrast.
void stretchContrast(QImage& grey) {
    const StripLevels l = stripLevels(grey);
    if (l.high - l.low < 16 || (l.low == 0 && l.high == 255)) return;
    mapLevels(grey, l.low, l.high);
}

// Makes a strip dark text on white, whatever its own colours: the
// background (the strip's most common half of grey levels) and anything
// lighter turn white and the text's levels spread over the rest, so faint
// strokes keep their contrast. Light text on a darker background (a
// coloured chat bubble or a selected row inside an otherwise light image)
// is turned over first. Terminal and code rows read worse this way than
// with stretchContrast, so only readers that ask for text on panels get it.
void normaliseStrip(QImage& grey) {
    StripLevels l = stripLevels(grey);
    if (l.high - l.low < 16) return;
    // The background lies nearer the dark end: the text is the light one.
    if (l.median - l.low < l.high - l.median) {
        grey.invertPixels();
        l = {255 - l.high, 255 - l.low, 255 - l.median};
    }
    // A strip that is mostly text has no clear background: spread it whole.
    mapLevels(grey, l.low, l.median - l.low >= 16 ? l.median : l.high);
}

// The part of the grey image a row is read from: the row with a margin for
// underscores, accents and dots the layout left out, but not into the rows
// above and below it.
QRect rowSource(const std::vector<QRect>& rows, size_t index, QSize imageSize) {
    const QRect row = rows[index];
    const int h = row.height();
    int top = row.top() - std::max(2, h / 4), bottom = row.bottom() + std::max(2, h / 3);
    for (size_t j = 0; j < rows.size(); ++j) {
        const QRect& other = rows[j];
        if (j == index || other.right() < row.left() || other.left() > row.right()) continue;
        if (other.bottom() < row.top()) top = std::max(top, (other.bottom() + row.top()) / 2 + 1);
        // Underscores sit at the very bottom of a terminal's row.
        if (other.top() > row.bottom()) bottom = std::min(bottom, other.top() - 1);
    }
    return QRect(QPoint(row.left() - h, top), QPoint(row.right() + h, bottom)).intersected(QRect(QPoint(), imageSize));
}

// Beside the row (a stroke's width off its ends) the strip shows only its
// background: a window's edge or a dark desktop right beside the first
// letter reads as a letter of its own.
void blankBeside(QImage& part, const QRect& row, const Placement& at) {
    const int left = std::max(0, int(std::floor((row.left() - at.source.left() - 2) * at.scale)));
    const int right = std::min(part.width(), int(std::ceil((row.right() + 3 - at.source.left()) * at.scale)));
    if (left <= 0 && right >= part.width()) return;
    const uchar background = uchar(stripLevels(part.copy(left, 0, std::max(1, right - left), part.height())).median);
    for (int y = 0; y < part.height(); ++y) {
        uchar* line = part.scanLine(y);
        std::fill(line, line + left, background);
        std::fill(line + std::max(left, right), line + part.width(), background);
    }
}

// Reads one row as a single line from its part of the image, enlarged to the
// height the recogniser reads best.
std::optional<RecognizedTextLine> readRow(Api& api, const QImage& grey, const QRect& row, const QRect& source,
                                          bool onPanels) {
    // Text about 40 px tall: screen text (8 to 14 px) gets 3x and more, and
    // large text is not shrunk below its own size.
    const double scale = std::clamp(kRowHeight / std::max(1, row.height()), 1.0, 5.0);
    const Placement at{source, scale};
    QImage part = prepared(grey, at, Enlarge::bicubic);
    if (onPanels) {
        normaliseStrip(part);
    } else {
        stretchContrast(part);
        blankBeside(part, row, at);
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    setImage(api, part, scale);
    if (api.Recognize(nullptr) != 0) throw AppError(kTextDomain, 3, QStringLiteral("Text recognition failed."));
    auto lines = collectLines(api, at, grey.size(), true);
    if (lines.empty() || lines.front().text.trimmed().isEmpty()) return std::nullopt;
    GlyphInk::fitBoxes(lines.front(), grey, source);
    TextUnderscores::restore(lines.front(), grey, source);
    return std::move(lines.front());
}

std::vector<RecognizedTextLine> recognizeWithTesseract(const QImage& image, const TextRecognitionOptions& options) {
    checkNotStopped(options.cancelled);
    const EngineSettings settings = settingsFor(options, image.size());
    const QImage grey = greyscale(image);
    const bool fast = options.level == TextRecognitionLevel::fast;
    // Rows are found on the flattened image, when asked, and read from the grey one.
    const QImage layoutGrey = !fast && options.findTextOnPanels ? layoutImage(grey) : grey;

    // Large images are laid out (or, when fast, read) in bands by several
    // engines at once.
    const double pixels = double(grey.width()) * grey.height() * settings.scale * settings.scale;
    const int engines = std::max(options.engines, 1);
    // As many bands as the size asks for, also with fewer engines: the
    // layout's time grows far faster than the number of separate pieces of
    // text it finds, smaller pieces hold less memory, and a stop waits for
    // one band at most.
    const int wanted = std::clamp(int(pixels / kPixelsPerBand), 1, kMaximumBands);
    const auto parts = bands(grey, wanted);
    std::vector<std::vector<RecognizedTextLine>> read(parts.size());
    std::vector<std::vector<QRect>> pieces(parts.size());
    Parallel::run(parts.size(), engines, [&](std::atomic<size_t>& next, size_t count) {
        for (size_t i; (i = next++) < count;) {
            checkNotStopped(options.cancelled);
            const Band& band = parts[i];
            const Placement at{QRect(0, band.top, grey.width(), band.bottom - band.top), settings.scale};
            if (fast) read[i] = readBand(grey, at, options.languageCorrection);
            else pieces[i] = layoutBand(layoutGrey, at, options.languageCorrection);
        }
    });
    std::vector<RecognizedTextLine> lines;
    if (fast) {
        for (size_t i = 0; i < parts.size(); ++i)
            for (auto& line : read[i]) {
                const double middle = std::min((1.0 - line.boundingBox.center().y()) * grey.height(), grey.height() - 1.0);
                if (middle >= parts[i].ownTop && middle < parts[i].ownBottom) lines.push_back(std::move(line));
            }
        return lines;
    }

    // Then every row of text is read as one line, rows shared out between
    // the engines, each at the scale its own text height needs.
    std::vector<QRect> all;
    for (size_t i = 0; i < parts.size(); ++i)
        std::copy_if(pieces[i].begin(), pieces[i].end(), std::back_inserter(all), [&](const QRect& piece) {
            const int middle = piece.center().y();
            return middle >= parts[i].ownTop && middle < parts[i].ownBottom;
        });
    const std::vector<QRect> rows = TextLayout::splitStacked(TextLayout::rows(std::move(all)), grey);
    std::vector<std::optional<RecognizedTextLine>> results(rows.size());
    Parallel::run(rows.size(), engines, [&](std::atomic<size_t>& next, size_t count) {
        keepEngineSingleThreaded();
        auto api = EnginePool::shared().borrow(options.languageCorrection);
        for (size_t i; (i = next++) < count;) {
            checkNotStopped(options.cancelled);
            results[i] = readRow(*api, grey, rows[i], rowSource(rows, i, grey.size()), options.findTextOnPanels);
        }
    });
    for (auto& line : results)
        if (line) lines.push_back(std::move(*line));
    return lines;
}

class TesseractModule final : public TextModule {
public:
    std::vector<RecognizedTextLine> recognize(const QImage& image, const TextRecognitionOptions& options) override {
        return recognizeWithTesseract(image, options);
    }
    int enginesAlive() override { return EnginePool::shared().alive(); }
    int enginesStarted() override { return EnginePool::shared().started(); }
    void setIdleEngineLifetime(int ms) override {
        EnginePool::shared().setLifetime(std::chrono::milliseconds(std::max(0, ms)));
    }
    void stopAll() override { g_stopped = true; }
};

} // namespace

FRAMELUX_MODULE_ENTRY(TesseractModule)
