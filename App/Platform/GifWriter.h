#pragma once
// Writes an animated GIF that loops forever, one frame at a time. Each frame
// covers a rectangle of the canvas; its fully transparent pixels leave what
// the previous frames drew there, and so do pixels the canvas already shows
// exactly (the writer keeps what a viewer shows). Colours are reduced to one
// palette of at most 256 entries per frame. The file appears under its name
// only once finish() succeeds; until then, and after a failure, it does not
// exist.

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class GifWriter {
public:
    // GIF sizes and delays are 16-bit fields.
    static constexpr int kMaxSide = 65535;
    static constexpr int kMaxDelay = 65535; // centiseconds

    virtual ~GifWriter() = default;
    // Opens the output for a canvas of `size`. False (with error()) when it
    // cannot be created or the size cannot be stored.
    virtual bool open(const QString& path, QSize size) = 0;
    // Adds a frame: `pixels` (any format; alpha 0 marks pixels that keep the
    // canvas underneath) placed at `origin`, shown for `delay` centiseconds
    // (1…kMaxDelay). False when it cannot be quantised or written.
    virtual bool addFrame(const QImage& pixels, QPoint origin, int delay) = 0;
    // Makes every frame added afterwards draw from one palette for the whole
    // file, built from the samples given here (call it before the first
    // addFrame(); alpha-0 pixels are no sample). A recording of one screen
    // then spends no bytes on a palette per frame, a colour keeps its
    // index from frame to frame, and pixels whose index a frame does not
    // change are left to the canvas. False when the sample cannot be taken
    // (after the first frame, or out of memory).
    virtual bool addPaletteSample(const QImage& pixels) = 0;
    // Completes the file and moves it under its name; false when anything
    // failed on the way (nothing is left at the path then).
    virtual bool finish() = 0;
    // Abandons the file.
    virtual void cancel() = 0;
    virtual QString error() const = 0;

    // Palette search effort 1 (best) … 10 (fastest); the palette quality
    // aimed at, 0…100 (a frame that reaches it with fewer colours gets
    // fewer); dithering 0…1. Screen content is mostly flat colour and text,
    // where dithering only adds noise that costs bytes and fidelity. Speed 8
    // matches the default's files within a few per cent at a fifth of the
    // time on photo-like frames.
    // `sharedSpeed` and `sharedDithering` serve the one palette made from
    // samples: one search for a whole file can afford more effort, and
    // with every frame on it, a little dithering keeps gradients and photos
    // from banding (only changed pixels are dithered).
    struct Tuning {
        int speed = 8;
        int quality = 100;
        float dithering = 0.0f;
        int sharedSpeed = 3;
        float sharedDithering = 0.5f;
    };
    static std::unique_ptr<GifWriter> create(Tuning tuning);
    static std::unique_ptr<GifWriter> create() { return create(Tuning{}); }
};
