#pragma once
// What the PDF module (Engines::Module::pdf, on poppler) does for PdfPages.

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class PdfModule {
public:
    virtual int pageCount(const QString& path) = 0;
    virtual std::optional<QImage> render(const QString& path, int page, int maxSide) = 0;
    virtual std::optional<QSize> renderedSize(const QString& path, int page, int maxSide) = 0;

protected:
    ~PdfModule() = default;
};
