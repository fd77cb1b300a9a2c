#pragma once
// The editor's right-hand column: the inspector sections in a scrolling
// list whose bars never show (the wheel and keys still scroll it), above
// the export bar, which stays put. Camera (only while the movie has its
// camera pair), Background and Frame are built here; the Pointer, Zoom,
// Captions and Audio sections and the export bar go into slots their
// owners fill. A translucent fill with a hairline down its leading edge.

#include <QWidget>
#include <array>

class BackgroundSection;
class CameraSection;
class FrameSection;
class QScrollArea;
class QVBoxLayout;
class VideoEditorModel;

class VideoInspector : public QWidget {
    Q_OBJECT
public:
    // The sections in the order the column shows them.
    enum class Section { camera, background, frame, pointer, zoom, captions, audio };
    static constexpr int kSectionSpacing = 12;
    static constexpr int kSidePadding = 14;
    static constexpr int kTopPadding = 16;

    explicit VideoInspector(VideoEditorModel& model, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return m_scroll; }
    CameraSection* cameraSection() const { return m_camera; }
    BackgroundSection* backgroundSection() const { return m_background; }
    FrameSection* frameSection() const { return m_frame; }
    // The widget showing a section (its slot for the later ones).
    QWidget* section(Section which) const;
    // Puts a section into its slot (pointer, zoom, captions or audio), or
    // the export bar under the list; the slot owns it and shows it.
    void setSection(Section which, QWidget* content);
    void setExportBar(QWidget* bar);
    QWidget* exportBarSlot() const { return m_exportSlot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    VideoEditorModel& m_model;
    QScrollArea* m_scroll;
    CameraSection* m_camera;
    BackgroundSection* m_background;
    FrameSection* m_frame;
    std::array<QWidget*, 4> m_slots{}; // pointer, zoom, captions, audio
    QWidget* m_exportSlot;
};
