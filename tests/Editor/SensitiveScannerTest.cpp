// The sensitive-data scanner: its tables, validators and overlap rules
// through redactText, the mapping and merging of hits on recognised lines,
// long lines, and a real scan of rendered screenshots with known secrets.

#include "Agent/PreviewRedaction.h"
#include "Agent/StyleVocabulary.h"
#include "Editor/SensitiveScanner.h"
#include "SensitiveFixtures.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <gtest/gtest.h>

namespace inSensitiveScannerTest {

namespace {

using SensitiveScanner::redactText;

// A recognised line whose characters sit in a row of 10 x 20 pixel cells of
// an image of `size`, starting at `origin` (pixels, top-left); blanks have
// no box.
RecognizedTextLine lineAt(const QString& text, QPointF origin, QSize size, int cell = 10) {
    RecognizedTextLine line;
    line.text = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ')) {
            line.glyphBoxes.emplace_back();
            continue;
        }
        const QRectF px(origin.x() + double(i) * cell, origin.y(), cell, 20);
        line.glyphBoxes.emplace_back(px.x() / size.width(), 1.0 - px.bottom() / size.height(), px.width() / size.width(),
                                     px.height() / size.height());
    }
    return line;
}

} // namespace

TEST(SensitiveScanner, TablesAreBuiltOnceInOrder) {
    EXPECT_EQ(SensitiveScanner::patternCount(), 9);
    EXPECT_EQ(SensitiveScanner::kinds(), QStringList({"email", "JWT", "AWS key", "key", "IBAN", "card number",
                                                      "IP address", "phone"}));
    EXPECT_EQ(StyleVocabulary::sensitiveKinds(), SensitiveScanner::kinds());

    // The fold table: 46 look-alikes, each to its Latin letter, lengths kept.
    EXPECT_EQ(SensitiveScanner::homoglyphCount(), 46);
    const QString from = QString::fromUtf16(u"аеорсухіјѕԁһԛԝӏАВЕКМНОРСТХУІЈЅΑΒΕΖΗΙΚΜΝΟΡΤΥΧοα");
    const QString to = QStringLiteral("aeopcyxijsdhqwlABEKMHOPCTXYIJSABEZHIKMNOPTYXoa");
    ASSERT_EQ(from.size(), 46);
    EXPECT_EQ(SensitiveScanner::latinized(from), to);
    // Other letters, and astral characters, stay as they are.
    const QString other = QString::fromUtf16(u"жλ😀é");
    EXPECT_EQ(SensitiveScanner::latinized(other), other);
}

TEST(SensitiveScanner, Validators) {
    struct Case {
        const char* text;
        bool luhn, phone;
    };
    const Case cases[] = {
        {"4111 1111 1111 1111", true, false},  // 16 digits: too many for a phone
        {"4111 1111 1111 1112", false, false},
        {"4222222222222", true, true},          // 13 digits
        {"4222222222223", false, true},
        {"378282246310005", true, true},        // 15
        {"4012-8888-8888-1881", true, false},
        {"41111111111111111111", false, false}, // 20 digits
        {"12345678", false, false},             // 8
        {"123456789", false, true},             // 9
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SensitiveScanner::luhnValid(c.text), c.luhn) << c.text;
        EXPECT_EQ(SensitiveScanner::phoneDigitsValid(c.text), c.phone) << c.text;
    }
    // Any decimal digit counts: Arabic-Indic digits of a valid number.
    EXPECT_TRUE(SensitiveScanner::luhnValid(QString::fromUtf16(u"٤١١١١١١١١١١١١١١١")));
}

TEST(SensitiveScanner, RedactTextTable) {
    struct Case {
        QString input, text;
        QStringList hidden;
    };
    const QString cyrillicMail = QString::fromUtf16(u"write to j\u0430ne@example.com today");
    const Case cases[] = {
        // Cards: Luhn decides; a trailing blank belongs to the match.
        {"card 4111 1111 1111 1111 ok", "card [card number hidden]ok", {"card number"}},
        {"card 4111 1111 1111 1112", "card 4111 1111 1111 1112", {}},
        {"run 12345678 end", "run 12345678 end", {}},
        {"run 1234567812345670 end", "run [card number hidden]end", {"card number"}},
        {"run 1234567812345678 end", "run 1234567812345678 end", {}},
        // Phones: 9 to 12 digits, with or without "+" or "00".
        {"call +1 (555) 123-4567", "call [phone hidden]", {"phone"}},
        {"call 0049 301 2345 now", "call [phone hidden] now", {"phone"}},
        {"call 020 7946 0958", "call [phone hidden]", {"phone"}},
        // 13 to 15 digits: a card when Luhn passes, else a phone.
        {"n 4222222222222", "n [card number hidden]", {"card number"}},
        {"n 4222222222223", "n [phone hidden]", {"phone"}},
        {"n 378282246310005", "n [card number hidden]", {"card number"}},
        // Look-alike letters: found, and replaced as written.
        {cyrillicMail, "write to [email hidden] today", {"email"}},
        // An earlier pattern's match wins over a later overlapping one.
        {"token: sk_live_abcdefghijklmnop", "token: [key hidden]", {"key"}},
        {"x eyJhbGciOiJI.eyJzdWIiOiIx.Sfl9KxwRJSMe", "x [JWT hidden]", {"JWT"}},
        {"id AKIAIOSFODNN7EXAMPLE", "id [AWS key hidden]", {"AWS key"}},
        {"ghp_R4nd0mT0k3nStr1ng xoxb-2048-113355-AbCdEf", "[key hidden] [key hidden]", {"key", "key"}},
        // A match may start right where the previous one ended.
        {"a@ex.com+b@ex.org", "[email hidden][email hidden]", {"email", "email"}},
        // Touching matches are both taken.
        {"+14155552671+14155552672", "[phone hidden][phone hidden]", {"phone", "phone"}},
        // Labelled secrets: six characters after the separator, any case.
        {"PassWord: hunter", "[key hidden]", {"key"}},
        {"password: hunte", "password: hunte", {}},
        {"password:\nhunter22", "password:\nhunter22", {}},
        {"API-Key = abc123def", "[key hidden]", {"key"}},
        // IBAN form, no checksum.
        {"XX12ABCD1234EFGH5678", "[IBAN hidden]", {"IBAN"}},
        {"ip 192.168.0.1, 256.1.1.1", "ip [IP address hidden], 256.1.1.1", {"IP address"}},
        // The kinds pattern by pattern, then by position.
        {"call +44 20 7946 0958 or ann@example.com and bob@example.org",
         "call [phone hidden] or [email hidden] and [email hidden]",
         {"email", "email", "phone"}},
        // Matches never span a line break.
        {"+1 555\n123 4567", "+1 555\n123 4567", {}},
        {"a@example.com\r\nb@example.org", "[email hidden]\r\n[email hidden]", {"email", "email"}},
        // Decoys.
        {"on 2024-03-15, uuid 3f2b8c1e-9d4a-4e7b, sha 9f86d081884c7d659a2f, order #A-10023",
         "on 2024-03-15, uuid 3f2b8c1e-9d4a-4e7b, sha 9f86d081884c7d659a2f, order #A-10023",
         {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const auto r = redactText(c.input);
        EXPECT_EQ(r.text, c.text) << c.input.toStdString();
        EXPECT_EQ(r.hidden, c.hidden) << c.input.toStdString();
    }
    // The sample shows the folded letter.
    const auto m = SensitiveScanner::matchLine(cyrillicMail);
    ASSERT_EQ(m.matches.size(), 1u);
    EXPECT_EQ(m.matches[0].sample, "jane@example.com");
    EXPECT_EQ(m.matches[0].start, 9);
}

TEST(SensitiveScanner, Summaries) {
    EXPECT_EQ(uniqueCounts({}), "");
    EXPECT_EQ(uniqueCounts({"email"}), "email");
    EXPECT_EQ(uniqueCounts({"phone", "email", "phone"}), "2 phones, email");
    EXPECT_EQ(uniqueCounts({"IP address", "IP address"}), "2 IP addresss");
}

TEST(SensitiveScanner, LongLinesTakeBoundedTimeAndNeverGoOutInClear) {
    QElapsedTimer timer;
    // A long run of word characters with no at sign: read in linear time.
    const QString run(1000000, QLatin1Char('a'));
    timer.start();
    EXPECT_EQ(redactText(run).text, run);
    EXPECT_LT(timer.elapsed(), 20000);

    // Token-like runs the token patterns backtrack on: the line runs out of
    // time and is hidden whole, the lines around it are matched as usual.
    QString tokens;
    while (tokens.size() < 300000) tokens += QStringLiteral("eyJ-");
    const QString text = QStringLiteral("before ann@example.com\n") + tokens + QStringLiteral("\nafter");
    timer.restart();
    const auto r = redactText(text);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(r.text, "before [email hidden]\n[JWT hidden]\nafter");
    EXPECT_EQ(r.hidden, QStringList({"email", "JWT"}));

    // Long ordinary text is read, not hidden.
    QString prose;
    while (prose.size() < 400000) prose += QStringLiteral("the quick brown fox, call 020 7946 0958; ");
    timer.restart();
    const auto p = redactText(prose);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(p.text.startsWith("the quick brown fox, call [phone hidden]; the quick"));
    EXPECT_FALSE(p.text.contains("7946"));
}

TEST(SensitiveScanner, HitsAreMappedGrownMergedAndClipped) {
    const QSize size(400, 100);
    // "ann@example.com" at x 10 + 3 * 10, y 40: 15 cells.
    std::vector<RecognizedTextLine> lines = {lineAt("to ann@example.com", {10, 40}, size)};
    auto hits = SensitiveScanner::hitsInLines(lines, size);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].kind, "email");
    EXPECT_EQ(hits[0].sample, "ann@example.com");
    EXPECT_EQ(hits[0].rect, QRectF(40 - 3, 40 - 3, 150 + 6, 20 + 6));

    // Two hits of one line whose grown boxes meet: one hit, the first kind.
    lines = {lineAt("ann@example.com+14155552671", {0, 0}, size)};
    hits = SensitiveScanner::hitsInLines(lines, size);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].kind, "email");
    EXPECT_EQ(hits[0].rect, QRectF(0, 0, 270 + 3, 23)); // cut at the image's top-left

    // Clipped by the image edge to 2 pixels or less: dropped.
    lines = {lineAt("ann@example.com", {10, 101}, QSize(400, 100))};
    EXPECT_TRUE(SensitiveScanner::hitsInLines(lines, QSize(400, 100)).isEmpty());

    // A match without boxes is dropped.
    RecognizedTextLine noBoxes = lineAt("0049 301 2345 678", {0, 50}, size);
    for (auto& b : noBoxes.glyphBoxes) b = QRectF();
    EXPECT_TRUE(SensitiveScanner::hitsInLines({noBoxes}, size).isEmpty());
    // A match refused at that step claims nothing: a later pattern takes its text.
    const auto m = SensitiveScanner::matchLine("n 4222222222222", [](const SensitiveScanner::TextMatch& t) {
        return t.kind != QLatin1String("card number");
    });
    ASSERT_EQ(m.matches.size(), 1u);
    EXPECT_EQ(m.matches[0].kind, "phone");
}

// Lines stacked closely, of different kinds: the grown boxes of
// neighbouring lines meet, yet each hit boxes its own line, with its own
// kind, as given and as the text engine reads a rendered terminal.
TEST(SensitiveScanner, StackedLinesOfDifferentKindsKeepTheirOwnBoxes) {
    const QSize size(600, 120);
    const std::vector<RecognizedTextLine> lines = {
        lineAt("sk-test-4eC39HqLyjWDarjtT1zdp7dc", {10, 10}, size),
        lineAt("Server: 192.168.10.42", {10, 31}, size),
        lineAt("ann@example.com", {10, 52}, size),
    };
    const QList<SensitiveHit> hits = SensitiveScanner::hitsInLines(lines, size);
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].kind, "key");
    EXPECT_EQ(hits[0].rect, QRectF(7, 7, 320 + 6, 26));
    EXPECT_EQ(hits[1].kind, "IP address");
    EXPECT_EQ(hits[1].rect, QRectF(10 + 80 - 3, 28, 130 + 6, 26));
    EXPECT_EQ(hits[2].kind, "email");
    EXPECT_EQ(hits[2].rect, QRectF(7, 49, 150 + 6, 26));

    // Rendered in a terminal's font, line under line, and read for real.
    QImage image(560, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(15);
        p.setFont(mono);
        p.setPen(Qt::black);
        p.drawText(QPointF(10, 25), QStringLiteral("export KEY=sk-test-4eC39HqLyjWDarjtT1zdp7dc"));
        p.drawText(QPointF(10, 43), QStringLiteral("Server: 192.168.10.42"));
    }
    const QList<SensitiveHit> read = SensitiveScanner::recognizeAndScanBlocking(image);
    ASSERT_EQ(read.size(), 2) << "both lines read";
    const auto of = [&](const char* kind) {
        const auto it = std::find_if(read.begin(), read.end(), [&](const SensitiveHit& h) { return h.kind == kind; });
        return it == read.end() ? QRectF() : it->rect;
    };
    const QRectF key = of("key"), ip = of("IP address");
    ASSERT_FALSE(key.isNull());
    ASSERT_FALSE(ip.isNull());
    // The key's box ends above the middle of the address's line, and the
    // address's box starts below the middle of the key's.
    EXPECT_LT(key.bottom(), 38) << key.y() << "+" << key.height();
    EXPECT_GT(ip.top(), 20) << ip.y() << "+" << ip.height();
    EXPECT_LT(key.height(), 26);
    EXPECT_LT(ip.height(), 26);
}

// Recognition reads a key's underscores as blanks or adds a blank after
// one; ordinary words after a prefix stay apart.
TEST(SensitiveScanner, KeysWithBlanksForUnderscoresInRecognisedText) {
    const QSize size(800, 100);
    struct Case {
        const char* read;
        const char* kind; // nullptr: no hit
        int firstCell, cells;
    };
    const Case cases[] = {
        {"STRIPE KEY=sk live 4eC39HqLyjwDarjtT1zdp7dc", "key", 11, 32},
        {"rk_live_ 51HxYzAbCdEfGhIjKIMn", "key", 0, 29},
        {"token ghp R4nd0mT0k3nStr1ngF0rT3st", "key", 6, 28},
        {"xoxb 2048-113355-AbCdEfGhIjKl", "key", 0, 29},
        {"I met sk team yesterday afternoon", nullptr, 0, 0},
        {"pk test TYooMQ", nullptr, 0, 0},
        {"sk   live 4eC39HqLyjwDarjtT1zdp7dc", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        const auto hits = SensitiveScanner::hitsInLines({lineAt(c.read, {0, 40}, size)}, size);
        if (!c.kind) {
            EXPECT_TRUE(hits.isEmpty()) << c.read;
            continue;
        }
        ASSERT_EQ(hits.size(), 1) << c.read;
        EXPECT_EQ(hits[0].kind, c.kind) << c.read;
        const QRectF grown(c.firstCell * 10 - 3, 37, c.cells * 10 + 6, 26);
        EXPECT_EQ(hits[0].rect, grown.intersected(QRectF(QPointF(), size))) << c.read;
    }
    // Text for agents is taken as written.
    EXPECT_EQ(redactText("sk live 4eC39HqLyjwDarjtT1zdp7dc").text, "sk live 4eC39HqLyjwDarjtT1zdp7dc");
}

// Recognition puts blanks after the full stops and beside the at sign of
// small addresses; such a run is matched joined, and boxed whole.
TEST(SensitiveScanner, AddressesReadWithBlanksAreFoundWhole) {
    const QSize size(800, 100);
    struct Case {
        const char* read;
        int firstCell, cells; // cells 0: no hit
        const char* redacted;
    };
    const Case cases[] = {
        {"mail bob. builder@example. org", 5, 25, "mail [email hidden]"},
        {"bob @ example.org, thanks", 0, 17, "[email hidden], thanks"},
        {"to bob@ example. co. uk now", 3, 20, "to [email hidden] now"},
        {"bob. builder@example. org. bob@example.org", 0, 25, "[email hidden]. [email hidden]"},
        // Two blanks are a gap: only what follows them is an address.
        {"bob.  builder@example.org", 6, 19, "bob.  [email hidden]"},
        // Without an at sign, sentences stay apart.
        {"Done. see example. org", 0, 0, "Done. see example. org"},
        {"meet me @ home", 0, 0, "meet me @ home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(redactText(c.read).text, c.redacted);
        const auto hits = SensitiveScanner::hitsInLines({lineAt(c.read, {0, 40}, size)}, size);
        if (c.cells == 0) {
            EXPECT_TRUE(hits.isEmpty());
            continue;
        }
        ASSERT_GE(hits.size(), 1);
        EXPECT_EQ(hits[0].kind, "email");
        EXPECT_EQ(hits[0].rect, QRectF(c.firstCell * 10 - 3, 37, c.cells * 10 + 6, 26).intersected(QRectF(QPointF(), size)));
    }
    EXPECT_EQ(SensitiveScanner::matchLine("mail bob. builder@example. org").matches.at(0).sample, "bob.builder@example.org");
}

TEST(SensitiveScanner, PreviewMaskingUsesTheScanner) {
    EXPECT_EQ(PreviewRedaction::redactText("mail ann@example.com"), "mail [email hidden]");
}

// The real thing: screenshots rendered with known secrets, read by the text
// engine. Every secret of these sizes must be boxed with its kind, and no
// decoy may be.
TEST(SensitiveScanner, FindsTheSecretsOfRenderedScreenshots) {
    using namespace SensitiveFixtures;
    const Spec specs[] = {
        {Layout::form, "DejaVu Sans", 15, 1, false},
        {Layout::terminal, "DejaVu Sans Mono", 20, 1, true},
        {Layout::settings, "Nimbus Sans", 17, 1, true},
    };
    for (const Spec& spec : specs) {
        const Fixture f = render(spec);
        const QList<SensitiveHit> limit = SensitiveScanner::hitsInLines(f.lines, f.image.size());
        const QList<SensitiveHit> hits = SensitiveScanner::recognizeAndScanBlocking(f.image);
        ASSERT_GE(limit.size(), 5) << f.name.toStdString();
        for (const SensitiveHit& want : limit) {
            const double area = want.rect.width() * want.rect.height();
            const bool found = std::any_of(hits.begin(), hits.end(), [&](const SensitiveHit& h) {
                const QRectF common = h.rect.intersected(want.rect);
                return h.kind == want.kind && common.width() * common.height() >= 0.5 * area;
            });
            EXPECT_TRUE(found) << f.name.toStdString() << ": no " << want.kind.toStdString() << " hit at "
                               << want.rect.x() << "," << want.rect.y();
        }
        for (const SensitiveHit& h : hits) {
            const bool expected = std::any_of(limit.begin(), limit.end(),
                                              [&](const SensitiveHit& w) { return w.rect.intersects(h.rect); });
            EXPECT_TRUE(expected) << f.name.toStdString() << ": unexpected " << h.kind.toStdString();
        }
    }
    // Nothing in an empty or noisy image.
    QImage noise(300, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * y) % 256, 90));
    EXPECT_TRUE(SensitiveScanner::recognizeAndScanBlocking(noise).isEmpty());
    EXPECT_TRUE(SensitiveScanner::recognizeAndScanBlocking(QImage()).isEmpty());
}

} // namespace inSensitiveScannerTest
