#pragma once
// The editable state of one capture as a file: the base image (redactions
// already burned in), the annotations as objects, the background look and
// the badge counters, so that an edit reopens with every annotation still
// movable. Stored as a binary property list whose keys are the field names;
// files ending in ".framelux" (MIME type application/x-framelux).

#include "Editor/Annotation.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A project file that cannot be used. message() is what the user sees;
// reason() says what was wrong, for the log.
class ProjectError : public AppError {
public:
    ProjectError(QString message, QString reason)
        : AppError(QStringLiteral("com.tarnwick.framelux.project"), 1, std::move(message)), m_reason(std::move(reason)) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

struct ProjectDocument {
    qint64 version = 1;
    QString app = QStringLiteral("Framelux");
    QDateTime savedAt = QDateTime::currentDateTimeUtc();
    QByteArray imagePNG;
    double scale = 1;
    QList<Annotation> annotations;
    double padding = 0;
    double cornerRadius = 0;
    QString background = QStringLiteral("none");
    qint64 nextCounter = 1;
    qint64 nextStep = 1;
    std::optional<QString> sourceFileName;
    bool isWindowCapture = false;
    bool windowShadow = true;
    std::optional<QByteArray> backdropPNG;
    std::optional<QByteArray> customBackgroundPNG;

    static constexpr const char* kExtension = "framelux";
    static constexpr const char* kMimeType = "application/x-framelux";
    // The name filter of file dialogs for project files.
    static QString nameFilter();

    // What the decoder accepts beyond the kinds of the keys, so that a
    // damaged or hostile file cannot make the editor allocate or draw
    // without bound: reals finite (a NaN scale passes; restoring makes it
    // 1), padding and corner radius 0...20000, scale at most 64, points
    // within a million pixels, widths and sizes 0...20000, badge numbers
    // within a billion, sourceFileName a plain file name.
    static constexpr double kMaxPadding = 20000;
    static constexpr double kMaxScale = 64;
    static constexpr double kMaxCoordinate = 1e6;
    static constexpr double kMaxLength = 20000;
    static constexpr qint64 kMaxBadgeNumber = 1'000'000'000;
    // The largest project file read.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    // The property-list form: every key in field order, the optional ones
    // only when set.
    PlistValue encoded() const;
    // The file bytes (binary property list).
    QByteArray encode() const;
    // Reads binary or XML property-list bytes; keys are found by name in any
    // order. Throws ProjectError("Not a Framelux project file", reason).
    static ProjectDocument decode(const QByteArray& bytes);
    static ProjectDocument decoded(const PlistValue& value);

    // Whether a name can be a capture's file name: one plain path component.
    static bool isPlainFileName(const QString& name);
};
