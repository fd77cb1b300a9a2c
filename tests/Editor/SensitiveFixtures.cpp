#include "SensitiveFixtures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace SensitiveFixtures {
namespace {

// One piece of text at a column of its row (logical pixels from the left).
struct Segment {
    double x;
    QString text;
};
using Row = std::vector<Segment>;

std::vector<Row> rowsOf(Layout layout) {
    switch (layout) {
    case Layout::form:
        return {
            {{24, "Email: maria.lopez@example.com"}},
            {{24, "Phone: +1 415 555 0132"}},
            {{24, "Card: 4539 1488 0343 6467"}},
            {{24, "IBAN: DE89 3704 0044 0532 0130 00"}},
            {{24, "Order: #A-10023-77"}},
            {{24, "Date: 2024-03-15"}},
            {{24, "Server: 192.168.10.24"}},
            {{24, "Password: Tr0ub4dor&3x"}},
        };
    case Layout::terminal:
        return {
            {{16, "$ export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE"}},
            {{16, "$ export STRIPE_KEY=sk_live_4eC39HqLyjWDarjtT1zdp7dc"}},
            {{16, "$ gh auth login --with-token ghp_R4nd0mT0k3nStr1ngF0rT3st"}},
            {{16, "sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd1"}},
            {{16, "uuid 3f2b8c1e-9d4a-4e7b-8c2d-5a6f7e8d9c0b"}},
            {{16, "$ ssh admin@10.0.4.17"}},
            {{16, "TOKEN=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.Sfl9KxwRJSMeKKF2QT4f"}},
            {{16, "db password: Tr0ub4dor&3x"}},
            {{16, "slack xoxb-2048-113355-AbCdEfGhIjKl"}},
        };
    case Layout::chat:
        return {
            {{40, "Sure, my email is tom.baker@mail.co.uk"}},
            {{260, "Call me on 020 7946 0958"}},
            {{40, "Card is 5555 5555 5555 4444, exp 09/27"}},
            {{260, "Use api key: pk_test_TYooMQauvdEDq54NiTphI7jx"}},
            {{40, "Order #48213 shipped on 12.03.2024"}},
            {{260, "Server is at 172.16.254.1"}},
            {{40, "Old card 4111 1111 1111 1112 was declined"}},
        };
    case Layout::settings:
        return {
            {{24, "Account"}, {300, "alex.kim@company.io"}},
            {{24, "Recovery phone"}, {300, "+44 7700 900123"}},
            {{24, "Payout IBAN"}, {300, "FR76 3000 6000 0112 3456 7890 189"}},
            {{24, "API token"}, {300, "rk_live_51HxYzAbCdEfGhIjKlMn"}},
            {{24, "Gateway"}, {300, "10.20.30.40"}},
            {{24, "Build"}, {300, "2f1e9a7c"}},
            {{24, "Licence"}, {300, "3f2b8c1e-9d4a-4e7b-8c2d-5a6f7e8d9c0b"}},
            {{24, "Member since"}, {300, "2019-11-02"}},
        };
    }
    return {};
}

QRectF normalised(const QRectF& px, QSizeF size) {
    return QRectF(px.x() / size.width(), 1.0 - (px.y() + px.height()) / size.height(), px.width() / size.width(),
                  px.height() / size.height());
}

// Draws text with its baseline starting at `at` (logical pixels) and gives
// the line a perfect reader would: a box per character.
RecognizedTextLine drawn(QPainter& p, const QFontMetricsF& fm, QPointF at, const QString& text, int scale,
                         QSizeF pixels) {
    p.drawText(at, text);
    RecognizedTextLine line;
    line.text = text;
    line.confidence = 1;
    const double y0 = (at.y() - fm.ascent()) * scale, y1 = (at.y() + fm.descent()) * scale;
    QRectF united;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            line.glyphBoxes.emplace_back();
            continue;
        }
        const double x0 = (at.x() + fm.horizontalAdvance(text.left(i))) * scale;
        const double x1 = (at.x() + fm.horizontalAdvance(text.left(i + 1))) * scale;
        const QRectF px(x0, y0, x1 - x0, y1 - y0);
        united = united.isNull() ? px : united.united(px);
        line.glyphBoxes.push_back(normalised(px, pixels));
    }
    line.boundingBox = normalised(united, pixels);
    return line;
}

} // namespace

const QString screenName = QStringLiteral("Dana Whitfield");

Fixture screen() {
    // Two columns of a settings screen; the decoys sit in the right one.
    const std::vector<std::pair<QPointF, QString>> texts{
        {{120, 160}, "Contact: jane.doe@example.org"},
        {{120, 230}, "Billing: accounts@northwind.io"},
        {{120, 300}, "Session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.Sfl9KxwRJSMeKKF2QT4f"},
        {{120, 370}, "Access key AKIAIOSFODNN7EXAMPLE"},
        {{120, 440}, "Stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
        {{120, 510}, "IBAN DE89 3704 0044 0532 0130 00"},
        {{120, 580}, "Card 4539 1488 0343 6467"},
        {{120, 650}, "Server 192.168.10.24"},
        {{120, 720}, "Gateway 10.20.30.40"},
        {{120, 790}, "Phone +1 415 555 0132"},
        {{120, 860}, "Mobile +44 7700 900123"},
        {{120, 930}, "Password: Tr0ub4dor&3x"},
        {{1100, 160}, "Reviewed by Dana Whitfield"},
        {{1100, 230}, "Token: a1B"},
        {{1100, 300}, "Old card 4111 1111 1111 1112"},
        {{1100, 370}, "Build 2f1e9a7c, 2024-03-15"},
        {{1100, 440}, "Signed: Dana Whitfield"},
    };
    Fixture f;
    f.spec = {Layout::settings, QStringLiteral("DejaVu Sans"), 22, 1, false};
    f.name = QStringLiteral("screen-1920x1080");
    f.image = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    f.image.fill(QColor(246, 246, 248));
    QFont font(f.spec.family);
    font.setPixelSize(f.spec.pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetricsF fm(font);
    QPainter p(&f.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRect(0, 0, 1920, 80), QColor(40, 44, 52));
    p.setFont(font);
    p.setPen(QColor(28, 28, 30));
    for (const auto& [at, text] : texts) f.lines.push_back(drawn(p, fm, at, text, 1, QSizeF(f.image.size())));
    p.end();
    return f;
}

QString layoutName(Layout layout) {
    switch (layout) {
    case Layout::form: return QStringLiteral("form");
    case Layout::terminal: return QStringLiteral("terminal");
    case Layout::chat: return QStringLiteral("chat");
    case Layout::settings: return QStringLiteral("settings");
    }
    return {};
}

Fixture render(const Spec& spec) {
    Fixture f;
    f.spec = spec;
    f.name = QStringLiteral("%1-%2-%3px-%4x-%5")
                 .arg(layoutName(spec.layout), QString(spec.family).remove(' '))
                 .arg(spec.pixelSize)
                 .arg(spec.scale)
                 .arg(spec.dark ? "dark" : "light");
    const std::vector<Row> rows = rowsOf(spec.layout);
    QFont font(spec.family);
    font.setPixelSize(spec.pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetricsF fm(font);
    const double rowHeight = std::ceil(fm.height() * (spec.layout == Layout::chat ? 2.6 : 2.0));
    double widest = 0;
    for (const Row& row : rows)
        for (const Segment& s : row) widest = std::max(widest, s.x + fm.horizontalAdvance(s.text));
    const QSizeF logical(std::ceil(widest + 48), std::ceil(rowHeight * double(rows.size()) + 32));
    const QSizeF pixels = logical * spec.scale;
    f.image = QImage(pixels.toSize(), QImage::Format_ARGB32_Premultiplied);

    const QColor background = spec.dark ? QColor(30, 31, 34) : QColor(250, 250, 250);
    const QColor ink = spec.dark ? QColor(225, 226, 230) : QColor(28, 28, 30);
    f.image.fill(spec.layout == Layout::terminal && !spec.dark ? QColor(255, 255, 255) : background);
    QPainter p(&f.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(spec.scale, spec.scale);
    p.setFont(font);
    for (size_t r = 0; r < rows.size(); ++r) {
        const double top = 16 + rowHeight * double(r);
        const double baseline = top + (rowHeight - fm.height()) / 2 + fm.ascent();
        for (const Segment& s : rows[r]) {
            if (spec.layout == Layout::chat) {
                // A bubble behind the message.
                QPainterPath bubble;
                const QRectF box(s.x - 12, top + 4, fm.horizontalAdvance(s.text) + 24, rowHeight - 8);
                bubble.addRoundedRect(box, 12, 12);
                const bool mine = s.x > 100;
                p.fillPath(bubble, mine ? QColor(10, 132, 255) : (spec.dark ? QColor(58, 58, 60) : QColor(229, 229, 234)));
                p.setPen(mine ? QColor(Qt::white) : ink);
            } else if (spec.layout == Layout::settings && s.x < 100) {
                p.setPen(spec.dark ? QColor(160, 160, 166) : QColor(100, 100, 106));
            } else {
                p.setPen(ink);
            }
            f.lines.push_back(drawn(p, fm, QPointF(s.x, baseline), s.text, spec.scale, pixels));
        }
        if (spec.layout == Layout::settings && r + 1 < rows.size()) {
            p.setPen(spec.dark ? QColor(60, 60, 64) : QColor(220, 220, 224));
            p.drawLine(QPointF(16, top + rowHeight), QPointF(logical.width() - 16, top + rowHeight));
        }
    }
    p.end();
    return f;
}

std::vector<Spec> allSpecs() {
    std::vector<Spec> specs;
    const QStringList families = {"DejaVu Sans", "Nimbus Sans", "DejaVu Sans Mono"};
    const int sizes[] = {11, 12, 13, 15, 17, 20};
    for (Layout layout : {Layout::form, Layout::terminal, Layout::chat, Layout::settings}) {
        for (int fi = 0; fi < families.size(); ++fi) {
            // Terminals are monospaced; the other pages use all three.
            if (layout == Layout::terminal && families[fi] != "DejaVu Sans Mono") continue;
            for (int si = 0; si < 6; ++si)
                for (int scale : {1, 2}) specs.push_back({layout, families[fi], sizes[si], scale, (si + fi) % 2 == 1});
        }
    }
    return specs;
}

} // namespace SensitiveFixtures
