#pragma once
// Small PDF files written by hand for tests: each page has its own media
// box, optional crop box and /Rotate, and a red square over the top-left
// quarter of its crop box.

#include <QByteArray>
#include <QFile>
#include <QRectF>
#include <QString>
#include <vector>

namespace PdfFixtures {

struct Page {
    double width = 595, height = 842;
    int rotate = 0;
    QRectF crop; // empty: the media box
};

inline QByteArray make(const std::vector<Page>& pages) {
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    auto object = [&](const QByteArray& body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += QByteArray::number(qsizetype(3 + 2 * i)) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(pages.size())) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        const QRectF box = p.crop.isEmpty() ? QRectF(0, 0, p.width, p.height) : p.crop;
        QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(p.width) + " " +
                          QByteArray::number(p.height) + "] ";
        if (!p.crop.isEmpty())
            page += "/CropBox [" + QByteArray::number(box.left()) + " " + QByteArray::number(box.top()) + " " +
                    QByteArray::number(box.right()) + " " + QByteArray::number(box.bottom()) + "] ";
        if (p.rotate) page += "/Rotate " + QByteArray::number(p.rotate) + " ";
        page += "/Contents " + QByteArray::number(qsizetype(4 + 2 * i)) + " 0 R >>";
        object(page);
        // PDF y runs upward: the top-left quarter starts at the box's middle height.
        const QByteArray draw = "1 0 0 rg " + QByteArray::number(box.left()) + " " +
                                QByteArray::number(box.top() + box.height() / 2) + " " +
                                QByteArray::number(box.width() / 2) + " " + QByteArray::number(box.height() / 2) +
                                " re f\n";
        object("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "endstream");
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size() + 1)) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline bool write(const QString& path, const std::vector<Page>& pages) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(make(pages)) > 0;
}

} // namespace PdfFixtures
