#pragma once
// The editing state of one image: the image, its annotations, the selection,
// the current tool and the style new annotations get, the background,
// padding and corners of the output, the flags of a window capture, the
// badge counters, the user's colour palette and a snapshot undo history.
//
// One model per editor window (the window binds its toolbar, inspector and
// canvas to it); the beautifier and the agent image tools make models with
// no window. GUI thread only. Models know nothing of windows.
//
// Coordinates and lengths are pixels of baseImage (Annotation.h). The model's
// images have device pixel ratio 1 whatever the source's; `scale` says how
// many pixels make a point of the source, for output sizes.
//
// Observers connect to changed(Property): it is emitted after each published
// property is set (the canvas redraws, the inspector rebinds).
//
// Undo: every mutating operation records one snapshot first (pushUndo());
// snapshots share the image and the annotation list with the model (copy on
// write), so recording a step copies no pixels and no annotations.
//
// Hooks for the code that builds on the model:
// - setSmartHighlightPreparer(): what prepareSmartHighlight() runs once its
//   guards pass. The change handlers of baseImage and tool call
//   prepareSmartHighlight() when the tool is highlight. By default it is the
//   word recognition of the base image (tests install their own; an empty
//   function makes preparation do nothing).
// - blurCache(), wordBoxes(), setWordBoxTask(): the state of redaction and
//   smart highlight, which this model invalidates when baseImage changes.
// - onDone, sourcePath, projectFilePath, openedFromProject,
//   didPersistProject: what the window controller and project persistence
//   keep on the model.

#include "Editor/Annotation.h"
#include "Editor/BackgroundStyle.h"
#include "Editor/CropAspect.h"
#include "Editor/ProjectDocument.h"
#include "Editor/SensitiveHit.h"
#include "Platform/Task.h"
#include "Settings/BeautifyPreset.h"

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

// One undo or redo step.
struct EditorSnapshot {
    QList<Annotation> annotations;
    QImage baseImage;
    double padding = 0;
    double cornerRadius = 0;
    BackgroundStyle background = BackgroundStyle::none;
    bool isWindowCapture = false;
};

// A redaction patch already made for a blur annotation, with the rectangle
// it was made for.
struct BlurPatch {
    QRectF rect;
    QImage image;
    BlurStyle style = BlurStyle::pixelate;
};

class EditorModel : public QObject {
    Q_OBJECT
public:
    // The published properties, named in changed().
    enum class Property {
        baseImage, annotations, selectedID, tool, draft,
        color, useBrandGradient, blurStyle, lineWidth, fontSize, opacity, objectShadow, fontName, textStyle,
        emoji, cropAspect, smartHighlight, customColors,
        sensitiveHits, scanningSensitive, sensitiveScanned, removingBackground,
        padding, cornerRadius, background, isWindowCapture, windowShadow, backdropImage, customBackground,
        nextCounter, nextStep,
    };
    Q_ENUM(Property)

    static constexpr int kUndoLimit = 60;
    static constexpr int kMaxImageSide = 20000;

    // A fresh model on the image with every editing default and the saved
    // palette. The image is kept in ARGB32 premultiplied sRGB at ratio 1.
    EditorModel(const QImage& image, double scale, QObject* parent = nullptr);
    ~EditorModel() override;

    // --- document -------------------------------------------------------
    const QImage& baseImage() const { return m_baseImage; }
    // Runs the change handler: drops redaction patches, word boxes and the
    // sensitive-data hits (they point at the old pixels), and prepares smart
    // highlight again when the highlight tool is active. Setting the image
    // the model already holds (undo of a step that kept it) changes nothing.
    void setBaseImage(const QImage& image);
    double scale() const { return m_scale; }
    QSizeF imageSize() const;
    // imageSize grown by padding on every side: the output canvas.
    QSizeF contentSize() const;

    // In drawing order. Redactions belong to the image: the blurs come first
    // (beneath every other annotation) in their own order, as a project
    // document keeps them, burned into its image with the rest drawn over
    // it, so an edit looks the same after a save and reopen.
    const QList<Annotation>& annotations() const { return m_annotations; }
    // Takes the list with its blurs moved first.
    void setAnnotations(const QList<Annotation>& annotations);
    // Replaces the annotation with the same id (no undo step: callers push
    // one first). False when no annotation has that id.
    bool replaceAnnotation(const Annotation& annotation);

    double padding() const { return m_padding; }
    void setPadding(double padding);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    BackgroundStyle background() const { return m_background; }
    void setBackground(BackgroundStyle style);
    bool isWindowCapture() const { return m_isWindowCapture; }
    void setWindowCapture(bool on);
    bool windowShadow() const { return m_windowShadow; }
    void setWindowShadow(bool on);
    const std::optional<QImage>& backdropImage() const { return m_backdropImage; }
    void setBackdropImage(std::optional<QImage> image);
    const std::optional<QImage>& customBackground() const { return m_customBackground; }
    void setCustomBackground(std::optional<QImage> image);
    qint64 nextCounter() const { return m_nextCounter; }
    void setNextCounter(qint64 n);
    qint64 nextStep() const { return m_nextStep; }
    void setNextStep(qint64 n);

    // --- interaction ----------------------------------------------------
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    // The first annotation with the selected id; none without one.
    std::optional<Annotation> selectedAnnotation() const;
    EditorTool tool() const { return m_tool; }
    // Runs the change handler: choosing highlight prepares smart highlight.
    void setTool(EditorTool tool);
    const std::optional<Annotation>& draft() const { return m_draft; }
    void setDraft(std::optional<Annotation> draft);
    CropAspect cropAspect() const { return m_cropAspect; }
    void setCropAspect(CropAspect aspect);
    const QString& emoji() const { return m_emoji; }
    void setEmoji(const QString& emoji);
    bool smartHighlight() const { return m_smartHighlight; }
    void setSmartHighlight(bool on);
    // The saved palette, newest first (loaded with ColorPalette::load()).
    const QList<QColor>& customColors() const { return m_customColors; }
    // Sets the list without saving it (the inspector saves with
    // ColorPalette::save()).
    void setCustomColors(const QList<QColor>& colors);
    const QList<SensitiveHit>& sensitiveHits() const { return m_sensitiveHits; }
    void setSensitiveHits(const QList<SensitiveHit>& hits);
    bool scanningSensitive() const { return m_scanningSensitive; }
    void setScanningSensitive(bool on);
    bool sensitiveScanned() const { return m_sensitiveScanned; }
    void setSensitiveScanned(bool on);
    bool removingBackground() const { return m_removingBackground; }
    void setRemovingBackground(bool on);

    // --- style of new annotations -----------------------------------------
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    bool useBrandGradient() const { return m_useBrandGradient; }
    void setUseBrandGradient(bool on);
    BlurStyle blurStyle() const { return m_blurStyle; }
    // Only the setting; the redaction code owns applying it to a selection.
    void setBlurStyleSetting(BlurStyle style);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool objectShadow() const { return m_objectShadow; }
    void setObjectShadow(bool on);
    const std::optional<QString>& fontName() const { return m_fontName; }
    void setFontName(std::optional<QString> name);
    TextStyle textStyle() const { return m_textStyle; }
    void setTextStyle(TextStyle style);
    // A new annotation of the tool with the current style settings copied
    // into it (what the canvas creates on a drag).
    Annotation makeAnnotation(EditorTool tool, QPointF p1, QPointF p2) const;

    // Applies a style change to the selected annotation: one undo step, the
    // change made in place, its redaction patch dropped. Nothing without a
    // selection. The step is recorded whatever the change does, so callers
    // set the model's default first and then call this.
    void updateSelected(const std::function<void(Annotation&)>& change);
    // A continuous edit (a slider drag, the colour dialog) is one gesture:
    // between begin and end, only the first updateSelected records a step.
    void beginStyleGesture();
    void endStyleGesture();
    bool inStyleGesture() const { return m_styleGesture; }

    // --- lifecycle --------------------------------------------------------
    std::function<void()> onDone;           // the user finished the edit
    std::optional<QString> sourcePath;      // the image file this edit came from
    std::optional<QString> projectFilePath; // the project document of this edit
    bool openedFromProject = false;
    bool didPersistProject = false;
    // Off for a model edited without a user: pushUndo records nothing (each
    // image operation would keep its old image).
    bool keepsUndo = true;

    // --- annotations, selection, undo ---------------------------------------
    // One undo step: appends the annotation (drawn on top; a blur after the
    // other blurs), selects it and counts "editor.tool.<raw>".
    void addAnnotation(const Annotation& annotation);
    // Adds a copy of the selection with a new id, moved by (16, 16).
    void duplicateSelected();
    // Removes the selection (one undo step) and recalculates the counters.
    void deleteSelected();
    // Records the current state; at most 60 steps; empties the redo history.
    void pushUndo();
    void undo();
    void redo();
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }
    // nextCounter / nextStep: one more than the highest counter / step number.
    void recalcBadgeCounters();

    // Adds `color` to the front of the palette unless a matching colour
    // (ColorPalette::colorsMatch) is there; keeps at most 12; saves. Both
    // this and removeCustomColor start from the stored palette, so what
    // another window saved meanwhile is kept.
    void saveCurrentColor();
    // Removes every palette entry that matches the colour; saves.
    void removeCustomColor(const QColor& color);

    // Asks for a picture (PNG, JPEG, HEIC, TIFF, GIF) through the file-dialog
    // presenter and makes it the customImage background, as one undo step
    // (the picture itself is not part of undo); padding 0 becomes 64. A file
    // that is not a readable image shows "Could not read that image" and
    // changes nothing. Safe when the model goes away while the dialog is up.
    QCoro::Task<> chooseCustomBackground();
    // The picture of a file, its format told by its content (HEIC through
    // the HEIF reader), read with an explicit allocation limit; none when it
    // is not an image, is truncated or too large.
    static std::optional<QImage> readPicture(const QString& path);

    // --- image operations (each one undo step, or nothing at all) ----------
    // Crops to the rectangle made integral outward and clipped to the image;
    // nothing under 10 x 10 pixels. Annotations move by minus the origin.
    void applyCrop(const QRectF& rect);
    void rotate(bool clockwise);
    void flip(bool horizontal);
    // Scales image, points, widths and font sizes by width / current width,
    // for factors strictly between 0.02 and 16 that differ from 1 by more
    // than 0.001, and results up to 20000 pixels per side.
    void resizeImage(double width);
    // Margins rounded (halves away from zero), negatives as 0; transparent
    // without a fill. Nothing when all are 0 or a side leaves 1...20000.
    void expandCanvas(double top, double left, double bottom, double right, std::optional<QColor> fill);
    // The image followed by the others, stacked top to bottom (vertical) or
    // left to right, gap pixels apart, each centred across the stacking
    // axis, on `fill`; annotations stay on the first image. False when it
    // changed nothing (no images, a bad gap, a side outside 1...20000).
    bool combine(const QList<QImage>& others, bool vertical, double gap, const QColor& fill);

    // --- output ---------------------------------------------------------------
    // The flattened edit: the scene without selection, draft or hints, in a
    // transparent ARGB32 premultiplied sRGB image of contentSize (rounded,
    // at least 1 x 1). None when no image of that size can be made.
    std::optional<QImage> renderFinal() const;
    // One undo step: background (glassTarnwick for an unknown style id),
    // padding and corner radius of the preset.
    void applyPreset(const BeautifyPreset& preset);

    // --- projects and output (EditorModelProject.cpp, EditorModelOutput.cpp) ---
    // A model restored from a document: its image, scale (at least 1; NaN
    // gives 1), annotations, padding, corners, background (an unknown id
    // gives none), window flags, backdrop and custom picture (each none when
    // it does not decode), openedFromProject set and the badge counters
    // derived from the annotations. None when the image does not decode or
    // is larger than a document may hold (32768 pixels a side, 250 MP).
    static std::shared_ptr<EditorModel> make(const ProjectDocument& document);
    static constexpr int kMaxProjectSide = 32768;
    static constexpr qint64 kMaxProjectPixels = 250'000'000;

    // What a project document of the current state holds, before its images
    // are encoded: the base image with every redaction burned in and the
    // other annotations (or the plain image and every annotation when there
    // is no redaction). None when redactions exist but cannot be burned in:
    // unredacted pixels are never stored.
    struct ProjectContent {
        QImage image;
        ProjectDocument document; // every field but the PNGs
        std::optional<QImage> backdrop;
        std::optional<QImage> customBackground;
        // Encodes the PNGs; any thread. None when the image's PNG fails.
        std::optional<ProjectDocument> encoded() const;
    };
    std::optional<ProjectContent> projectContent() const;
    // A document of the current state, encoded here and now.
    std::optional<ProjectDocument> makeProject() const;

    // Writes the edit into the capture history (over the capture it came
    // from when that lies in the History folder and its format can be
    // written, else as a new capture) and saves its project document in
    // the Projects folder and over projectFilePath. Encoding and writing run
    // off the GUI thread. False when saveEditableProjects is off, nothing
    // could be rendered or stored, or the capture could not be rewritten
    // (that is reported; the project is still saved). The model may go away
    // while it runs: the files are still written.
    QCoro::Task<bool> persistProject();
    // The window's close handler: persists once, when the edit came from a
    // project or has annotations, padding or a background.
    QCoro::Task<> persistProjectOnCloseIfNeeded();
    // Whether a persist of any model is still writing; quitting waits for
    // them (waitForRunningPersists()).
    static bool persistRunning();
    static void waitForRunningPersists();

    // Asks for a file through the file-dialog presenter and writes the
    // document of the state at that moment there.
    QCoro::Task<> exportProject();
    // Asks for a file and writes the flattened image there in the imageFormat
    // format; a failed write shows "Save failed: " and the reason.
    QCoro::Task<> saveViaPanel();
    // Writes the flattened image into the save folder under a new name. The
    // file, or none.
    QCoro::Task<std::optional<QString>> saveToDefaultLocation();
    // Copies the flattened image (PNG at 72 x scale dpi, and the image).
    QCoro::Task<> copyToClipboard();
    // Saves to the save folder, persists and calls onDone.
    QCoro::Task<> done();
    // Recognises the text and codes of the base image and shows them.
    void extractText();

    // --- redaction --------------------------------------------------------------
    // Sets the style of new redactions; a selected redaction of another
    // style takes it too, as one undo step, and gets a fresh patch.
    void setBlurStyle(BlurStyle style);
    // The rectangle a redaction covers: its corners made whole pixels
    // outward, cut to the image.
    QRectF redactionRect(const Annotation& annotation) const;
    // Pixelation block and blur radius for a redaction of a size in pixels:
    // at least half its height per block and a third of it per radius.
    static double pixelateBlock(QSizeF size);
    static double blurRadius(QSizeF size);
    // The opaque patch drawn over a blur annotation, made from the base image
    // under it in the annotation's own style and cached by id and rectangle.
    // When the filter fails the patch is the region's mean colour, so the
    // pixels never show. None only for a rectangle under 2 x 2 pixels.
    std::optional<QImage> blurPatch(const Annotation& annotation) const;
    // The base image with every blur annotation baked in, and the other
    // annotations in order: what a stored project keeps, so no unredacted
    // pixels are saved. `failed`: there are blurs but no image could be made
    // (the caller must not store the plain image then).
    struct Flattened {
        enum class Status { noBlurs, baked, failed } status = Status::noBlurs;
        QImage image;
        QList<Annotation> annotations;
    };
    Flattened flattenedRedactions() const;
    // Looks for sensitive text in the background and shows the hits as
    // hints; one scan at a time. "Nothing sensitive found" when empty. A
    // result for an image that has been replaced meanwhile is dropped.
    void scanForSensitive();
    // Covers every hit with a blur annotation of the current style (one
    // undo step) and reports "Redacted N items".
    void redactDetected();

    // --- subject cut-out -------------------------------------------------------
    // Lifts the subjects out of the image in the background (counts usage
    // first; while one runs, a second command only counts) and installs the
    // result with applyCutOut; toasts "Background removed" (with the number
    // of subjects when more than one), or the failure for 3.5 s, when the
    // document stays as it was. Closing the editor meanwhile drops the result.
    void removeBackground();
    // One undo step: the image becomes `image`, shown like a transparent
    // window capture (with its shadow); a desktop background becomes none,
    // and a background with no padding gets 64.
    void applyCutOut(const QImage& image);

    // --- smart highlight -------------------------------------------------------
    // A highlighter rectangle snapped to the recognised words it touches (a
    // click probes 8 pixels around); unchanged without word boxes or with
    // smart highlight off.
    QRectF snappedHighlightRect(const QRectF& rect) const;

    // --- smart highlight and redaction state --------------------------------
    using SmartHighlightPreparer = std::function<void(EditorModel&)>;
    // Process-wide; an empty function makes preparation a no-op.
    static void setSmartHighlightPreparer(SmartHighlightPreparer preparer);
    // The default preparer: recognises the words of the base image in the
    // background and keeps their boxes when the image is still the same.
    static void recognizeWordBoxes(EditorModel& model);
    // With smart highlight on, no word boxes and no recognition running,
    // runs the installed preparer.
    void prepareSmartHighlight();
    const QList<QRectF>& wordBoxes() const { return m_wordBoxes; }
    void setWordBoxes(const QList<QRectF>& boxes) { m_wordBoxes = boxes; }
    // The running word recognition; replacing the image cancels it.
    const std::optional<CancellationToken>& wordBoxTask() const { return m_wordBoxTask; }
    void setWordBoxTask(std::optional<CancellationToken> task) { m_wordBoxTask = std::move(task); }
    QHash<QUuid, BlurPatch>& blurCache() { return m_blurCache; }
    const QHash<QUuid, BlurPatch>& blurCache() const { return m_blurCache; }

    // The undo history, oldest first (tests and the toolbar read it).
    const QList<EditorSnapshot>& undoStack() const { return m_undoStack; }
    const QList<EditorSnapshot>& redoStack() const { return m_redoStack; }

signals:
    void changed(EditorModel::Property property);

private:
    template <typename T>
    void assign(T& field, const T& value, Property property);
    void notify(Property property) { emit changed(property); }
    EditorSnapshot snapshot() const;
    void restore(const EditorSnapshot& s);
    // The shared tail of rotate, flip, expand and combine.
    void applyPointTransform(const std::function<QPointF(QPointF)>& map, const QImage& newImage);
    void countOutput(const QString& key) const;

    QImage m_baseImage;
    double m_scale = 1;
    QList<Annotation> m_annotations;
    std::optional<QUuid> m_selectedID;
    EditorTool m_tool = EditorTool::arrow;
    QColor m_color;
    bool m_useBrandGradient = false;
    BlurStyle m_blurStyle = BlurStyle::pixelate;
    double m_lineWidth = 4;
    double m_fontSize = 28;
    double m_opacity = 1;
    bool m_objectShadow = true;
    std::optional<QString> m_fontName;
    TextStyle m_textStyle = TextStyle::plain;
    QString m_emoji;
    CropAspect m_cropAspect = CropAspect::free;
    bool m_smartHighlight = true;
    QList<SensitiveHit> m_sensitiveHits;
    bool m_scanningSensitive = false;
    bool m_removingBackground = false;
    bool m_sensitiveScanned = false;
    QList<QColor> m_customColors;
    bool m_isWindowCapture = false;
    bool m_windowShadow = true;
    std::optional<QImage> m_backdropImage;
    std::optional<QImage> m_customBackground;
    double m_padding = 0;
    double m_cornerRadius = 0;
    BackgroundStyle m_background = BackgroundStyle::none;
    std::optional<Annotation> m_draft;
    qint64 m_nextCounter = 1;
    qint64 m_nextStep = 1;

    bool m_styleGesture = false;
    bool m_styleGestureRecorded = false;

    QList<EditorSnapshot> m_undoStack;
    QList<EditorSnapshot> m_redoStack;
    mutable QHash<QUuid, BlurPatch> m_blurCache; // filled while drawing
    QList<QRectF> m_wordBoxes;
    std::optional<CancellationToken> m_wordBoxTask;
};
