#pragma once
// The reduced pictures that agent previews start from, kept for the files
// opened last: an agent that opens a large capture again (or asks for its
// text, then its annotations) skips decoding it, which for a 4K PNG takes
// many times longer than making the preview. Each entry is tied to the
// file's identity, size and modification and change times, so a file that
// is edited, replaced or renamed over is read afresh. Masking, image sharing
// and encoding still happen on every use. Lives on the GUI thread; decoding
// runs on the thread pool.

#include "Platform/Task.h"

#include <QImage>
#include <QString>
#include <list>
#include <optional>

class PreviewCache {
public:
    struct Reduced {
        QImage image; // at most previewMaxSide on its longer side
        double scale = 1; // preview pixels per pixel of the full image
    };

    static PreviewCache& shared();
    explicit PreviewCache(qint64 maxBytes = 48LL * 1024 * 1024) : m_maxBytes(maxBytes) {}

    // The file's image as AgentImage::load(path, seconds) gives it, reduced
    // as AgentFiles::reduced() does; none when it cannot be read (nothing
    // is kept then).
    QCoro::Task<std::optional<Reduced>> load(QString path, double seconds);

    int decodes() const { return m_decodes; } // files read so far (tests)
    qint64 bytes() const { return m_bytes; }

private:
    struct Key {
        QString path;
        double seconds = 0;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const Key&) const = default;
        static std::optional<Key> of(const QString& path, double seconds);
    };
    void put(const Key& key, const Reduced& value);

    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    int m_decodes = 0;
    std::list<std::pair<Key, Reduced>> m_entries; // most recent first
};
