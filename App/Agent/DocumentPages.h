#pragma once
// Word-processor documents (docx, doc, rtf, odt) turned into PDF pages, so
// that a tool can render one page like any PDF. The document converter
// (LibreOffice's soffice, run headless with a profile of its own so that a
// running LibreOffice never takes the job) lays the pages out with the
// document's own page setup: paper and margins come from the document.
// Finished PDFs are kept in a private folder, named after the source's
// path, size and modification time, and reused while those stay the same.

#include "Platform/Task.h"

#include <QSet>
#include <QString>
#include <optional>

namespace DocumentPages {

// Lower-case extensions that need converting.
const QSet<QString>& extensions();
bool isDocument(const QString& path);

// The conversion folder: "FrameluxDocuments" in the private temporary folder.
QString folder();
// The PDF of the document, converting it when no finished conversion of
// this version exists. Runs the converter off the GUI thread and kills it
// after the timeout or on cancellation. Throws ToolError "Could not read
// <name>: <reason>." or "Could not lay out <name> as pages."
QCoro::Task<QString> pdf(QString path, CancellationToken cancellation = {});

// The converter program; none: look for soffice on PATH. An empty text
// stands for "no converter installed". For tests.
void setConverter(std::optional<QString> program);
// How long a conversion may run (60 s by default).
void setTimeoutMs(int ms);

} // namespace DocumentPages
