#include "OCR/TextLocator.h"

#include "OCR/TextRecognizer.h"
#include "Platform/BarcodeReader.h"
#include "Platform/GlyphInk.h"
#include "Platform/Task.h"

#include <algorithm>

namespace {

// A box's rows narrowed to its own ink within its columns: a line's strip
// may also hold ink of things beside the text (a cursor below a word).
void fitRect(QRectF& rect, const QImage& grey) {
    if (rect.isEmpty()) return;
    const QRect pixels = rect.toAlignedRect();
    const QRect ink = GlyphInk::ownInk(grey, pixels);
    if (ink == pixels) return;
    rect.setTop(std::max(rect.top(), double(ink.top())));
    rect.setBottom(std::min(rect.bottom(), double(ink.bottom() + 1)));
}

void fitBoxes(std::vector<TextBox>& boxes, const QImage& grey) {
    for (TextBox& box : boxes) {
        fitRect(box.rect, grey);
        fitRect(box.line, grey);
    }
}

QImage greyOf(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

// A string reduced for case- and diacritic-insensitive comparison, with the
// position in the source of every unit of the reduced form.
struct SearchKey {
    QString text;
    std::vector<qsizetype> source;
};

SearchKey searchKey(const QString& s) {
    SearchKey key;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        QString chunk;
        for (QChar c : s.mid(i, n).normalized(QString::NormalizationForm_D)) {
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing) chunk += c;
        }
        chunk = chunk.toCaseFolded();
        for (QChar c : chunk) {
            key.text += c;
            key.source.push_back(i);
        }
        i += n;
    }
    return key;
}

// The source range of key.text.mid(start, length), widened to whole source
// characters and over marks that combine with its last character.
std::pair<qsizetype, qsizetype> sourceRange(const SearchKey& key, const QString& s, qsizetype start, qsizetype length) {
    const qsizetype from = key.source[size_t(start)];
    const qsizetype lastUnit = start + length;
    qsizetype to = lastUnit < qsizetype(key.source.size()) ? key.source[size_t(lastUnit)] : s.size();
    // Units that produced no key (combining marks) belong to the match.
    while (to < s.size() && to > from) {
        const auto cat = s[to].category();
        if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_Enclosing) break;
        ++to;
    }
    return {from, to - from};
}

} // namespace

// Lines read inside a QR code or barcode are its modules, not text: they are
// left out, as the recognised text leaves them out.
std::vector<RecognizedTextLine> TextLocator::recognizeLines(const QImage& image, const Recognizer& recognize) {
    try {
        const TextRecognitionOptions options{TextRecognitionLevel::accurate, false};
        std::vector<RecognizedTextLine> lines =
            recognize ? recognize(image, options) : TextEngine::recognize(image, options);
        if (lines.empty()) return lines;
        return TextRecognizer::outsideCodes(std::move(lines), BarcodeReader::detect(image));
    } catch (const std::exception&) {
        return {};
    }
}

QString TextLocator::folded(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        const qsizetype n = (c.isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        const QString ch = s.mid(i, n);
        i += n;
        switch (c.unicode()) {
        case u'I': case u'l': case u'1': case u'|': case u'í': case u'ì': out += u'l'; continue;
        case u'O': case u'0': case u'o': out += u'o'; continue;
        case 0x2019: case 0x2018: case u'`': out += u'\''; continue;
        case 0x201C: case 0x201D: out += u'"'; continue;
        default: break;
        }
        const QString lower = ch.toLower();
        out += lower.size() == ch.size() ? lower : ch;
    }
    return out;
}

void TextLocator::sortInMatchOrder(std::vector<TextBox>& boxes) {
    // A plain "tops within 4 px compare by x" comparator is not transitive;
    // grouping into rows anchored at their topmost box gives the same order
    // on such pairs and is defined for every input.
    std::stable_sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) {
        return a.rect.top() < b.rect.top();
    });
    auto rowStart = boxes.begin();
    while (rowStart != boxes.end()) {
        const double anchor = rowStart->rect.top();
        auto rowEnd = std::find_if(rowStart, boxes.end(), [&](const TextBox& b) { return b.rect.top() - anchor >= 4; });
        std::stable_sort(rowStart, rowEnd, [](const TextBox& a, const TextBox& b) {
            return a.rect.left() < b.rect.left();
        });
        rowStart = rowEnd;
    }
}

std::vector<TextBox> TextLocator::matches(const QString& query, const std::vector<RecognizedTextLine>& lines,
                                          QSizeF pixelSize, bool fold) {
    std::vector<TextBox> boxes;
    const SearchKey needle = searchKey(fold ? folded(query) : query);
    if (needle.text.isEmpty()) return boxes;
    for (const auto& line : lines) {
        const QString& t = line.text;
        const QString h = fold ? folded(t) : t;
        if (h.size() != t.size() || h.isEmpty()) continue;
        const SearchKey hay = searchKey(h);
        const QRectF lineRect = TextRecognizer::imageRect(line.boundingBox, pixelSize);
        qsizetype from = 0;
        while (from <= hay.text.size()) {
            const qsizetype at = hay.text.indexOf(needle.text, from);
            if (at < 0) break;
            const auto [start, length] = sourceRange(hay, h, at, needle.text.size());
            if (auto box = line.boundingBoxOf(start, length)) {
                boxes.push_back({t.mid(start, length), TextRecognizer::imageRect(*box, pixelSize), line.confidence,
                                 lineRect});
            }
            from = at + needle.text.size();
        }
    }
    sortInMatchOrder(boxes);
    return boxes;
}

std::vector<TextBox> TextLocator::find(const QString& query, const std::vector<RecognizedTextLine>& lines,
                                       QSizeF pixelSize) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return {};
    auto plain = matches(trimmed, lines, pixelSize, false);
    if (!plain.empty()) return plain;
    return matches(trimmed, lines, pixelSize, true);
}

TextLocator::Reading TextLocator::read(const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize) {
    Reading reading;
    for (const auto& line : lines) {
        reading.lines.push_back({line.text, TextRecognizer::imageRect(line.boundingBox, pixelSize), line.confidence, {}});
        for (const auto& [start, length] : TextRecognizer::wordRanges(line.text)) {
            if (auto box = line.boundingBoxOf(start, length)) {
                reading.words.push_back({line.text.mid(start, length), TextRecognizer::imageRect(*box, pixelSize),
                                         line.confidence, {}});
            }
        }
    }
    std::stable_sort(reading.lines.begin(), reading.lines.end(), [](const TextBox& a, const TextBox& b) {
        if (a.rect.top() != b.rect.top()) return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    return reading;
}

void TextLocator::fitToInk(Reading& reading, const QImage& image) {
    const QImage grey = greyOf(image);
    fitBoxes(reading.lines, grey);
    fitBoxes(reading.words, grey);
}

void TextLocator::fitToInk(std::vector<TextBox>& boxes, const QImage& image) { fitBoxes(boxes, greyOf(image)); }

QCoro::Task<TextLocator::Reading> TextLocator::read(QImage image) {
    // Awaited tasks are held in variables: GCC 12 destroys temporaries of a
    // co_await expression twice.
    auto reading = runBlocking([image] {
        Reading located = read(recognizeLines(image), QSizeF(image.width(), image.height()));
        fitToInk(located, image);
        return located;
    });
    co_return co_await reading;
}

QCoro::Task<std::vector<TextBox>> TextLocator::find(QString query, QImage image) {
    if (query.trimmed().isEmpty()) co_return std::vector<TextBox>{};
    auto finding = runBlocking([query, image] {
        std::vector<TextBox> found = find(query, recognizeLines(image), QSizeF(image.width(), image.height()));
        fitToInk(found, image);
        return found;
    });
    co_return co_await finding;
}
