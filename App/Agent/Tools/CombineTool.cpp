// combine_images: two to twelve captures stacked top to bottom or side by
// side into one new capture, with a gap over a fill colour.
#include "Agent/AgentColors.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentWorkGate.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"

#include <QFileInfo>
#include <cmath>

namespace AnnotateActions {

namespace {

constexpr double defaultSpacing = 24;

QColor fillOf(const std::optional<QString>& text) {
    if (!text) return Qt::white;
    if (text->compare(u"transparent", Qt::CaseInsensitive) == 0) return Qt::transparent;
    return AgentColors::parse(text->toLower()).value_or(QColor(Qt::white));
}

QString pixels(double value) {
    return std::abs(value) < 1e12 ? QString::number(value, 'f', 0) : QString::number(value, 'g', 3);
}

// The canvas the images make, worked out as the model does from their sizes.
QSizeF canvasOf(const QList<QSize>& sizes, bool vertical, double gap) {
    double along = gap * double(sizes.size() - 1), across = 0;
    for (const QSize& size : sizes) {
        along += vertical ? size.height() : size.width();
        across = std::max(across, double(vertical ? size.width() : size.height()));
    }
    return vertical ? QSizeF(std::round(across), std::round(along)) : QSizeF(std::round(along), std::round(across));
}

void checkCanvas(const QSizeF& canvas) {
    const double side = EditorModel::kMaxImageSide;
    const QString size = QStringLiteral("The combined image would be ") + pixels(canvas.width()) + QStringLiteral(" \u00D7 ") +
                         pixels(canvas.height()) + QStringLiteral(" pixels; ");
    if (canvas.width() > side || canvas.height() > side)
        throw ToolError(size + QStringLiteral("at most ") + pixels(side) + QStringLiteral(" on a side."));
    if (canvas.width() < 1 || canvas.height() < 1) throw ToolError(size + QStringLiteral("at least 1 on a side."));
}

QString unreadable(const QString& path) {
    return AgentImage::unreadable(path, QStringLiteral("Could not read ") + QFileInfo(path).fileName() +
                                            QStringLiteral(" as an image."));
}

// The pictures of the files, decoded in order; `failed` names the first
// file that gave none.
struct Decoded {
    QList<QImage> images;
    QString failed;
};

Decoded decode(const QStringList& paths) {
    Decoded decoded;
    for (const QString& path : paths) {
        std::optional<QImage> image = picture(path);
        if (!image || image->isNull()) {
            decoded.failed = path;
            break;
        }
        decoded.images << std::move(*image);
    }
    return decoded;
}

} // namespace

QCoro::Task<ToolOutput> combine(ToolArgs args, ToolContext context) {
    const QStringList items = args.strings(QStringLiteral("captures"));
    if (items.size() < 2) throw ToolError(QStringLiteral("Pass at least two `captures` (ids or paths)."));
    const qsizetype n = std::min<qsizetype>(items.size(), maxCombined);
    const bool vertical = args.string(QStringLiteral("direction")) != u"horizontal";
    // Text that reads as no finite number is absent.
    const double gap = args.real(QStringLiteral("spacing")).value_or(defaultSpacing);
    const QColor fill = fillOf(args.string(QStringLiteral("fill")));

    // Each item resolved (maybe asking for history access) and its size read
    // from its header before the next, so an oversized canvas is refused
    // before anything is decoded.
    QStringList paths;
    QList<QSize> sizes;
    for (qsizetype i = 0; i < n; ++i) {
        auto resolving = AgentFiles::resolveID(items[i], context);
        const QString path = co_await std::move(resolving);
        auto measuring = runBlocking([path] { return pictureSize(path); });
        const std::optional<QSize> size = co_await std::move(measuring);
        if (!size || size->isEmpty()) throw ToolError(unreadable(path));
        paths << path;
        sizes << *size;
    }
    checkCanvas(canvasOf(sizes, vertical, gap));

    // Decoded and joined on the thread pool, one call's images at a time.
    // The model is made here, on the GUI thread, and shared with nothing
    // until the join is done.
    std::shared_ptr<EditorModel> model;
    QList<QImage> images;
    {
        AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(context.cancellation);
        co_await turn;
        auto decoding = runBlocking([paths] { return decode(paths); });
        const Decoded decoded = co_await std::move(decoding);
        if (!decoded.failed.isEmpty()) throw ToolError(unreadable(decoded.failed));
        images = decoded.images;
        model = std::make_shared<EditorModel>(images.first(), 1);
        EditorModel* joining = model.get();
        const QList<QImage> others = images.mid(1);
        auto combining = runBlocking([joining, others, vertical, gap, fill] {
            return joining->combine(others, vertical, gap, fill);
        });
        const bool combined = co_await std::move(combining);
        if (!combined) {
            // A header that told another size than the pixels.
            QList<QSize> decodedSizes;
            for (const QImage& image : images) decodedSizes << image.size();
            checkCanvas(canvasOf(decodedSizes, vertical, gap));
            throw ToolError(QStringLiteral("Could not combine the images."));
        }
    }

    // No file and no project: always a new capture.
    AgentFiles::LoadedImage input;
    input.image = images.first();
    auto saving = save(model, std::move(input), std::move(args), std::move(context),
                       QStringLiteral("Combined ") + QString::number(n) + QStringLiteral(" images"));
    ToolOutput output = co_await std::move(saving);
    if (items.size() > maxCombined)
        output.notes << QStringLiteral("Only the first ") + QString::number(maxCombined) +
                            QStringLiteral(" captures were combined.");
    co_return output;
}

} // namespace AnnotateActions
