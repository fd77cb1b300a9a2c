#include "Agent/PreviewCache.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"

#include <QFile>
#include <sys/stat.h>

namespace {

qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

} // namespace

PreviewCache& PreviewCache::shared() {
    static PreviewCache cache;
    return cache;
}

std::optional<PreviewCache::Key> PreviewCache::Key::of(const QString& path, double seconds) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Key{path, seconds, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
               nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

QCoro::Task<std::optional<PreviewCache::Reduced>> PreviewCache::load(QString path, double seconds) {
    const std::optional<Key> before = Key::of(path, seconds);
    if (before)
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == *before) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                // A named copy: GCC 12 destroys temporaries of a co_return
                // twice, which would free the kept picture under the cache.
                std::optional<Reduced> kept = m_entries.front().second;
                co_return kept;
            }

    ++m_decodes;
    auto reading = runBlocking([path, seconds]() -> std::optional<Reduced> {
        double fraction = 1;
        const std::optional<QImage> image =
            AgentImage::readAtLeast(path, seconds, AgentFiles::previewMaxSide, &fraction);
        if (!image) return std::nullopt;
        const auto [working, scale] = AgentFiles::reduced(*image);
        return Reduced{working, scale * fraction};
    });
    std::optional<Reduced> result = co_await std::move(reading);
    // Kept only when the file stood still while it was read.
    if (result && before && Key::of(path, seconds) == before) put(*before, *result);
    co_return result;
}

void PreviewCache::put(const Key& key, const Reduced& value) {
    const qint64 cost = value.image.sizeInBytes();
    if (cost > m_maxBytes) return;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->first.path == key.path && it->first.seconds == key.seconds) {
            m_bytes -= it->second.image.sizeInBytes();
            m_entries.erase(it);
            break;
        }
    m_entries.emplace_front(key, value);
    m_bytes += cost;
    while (m_bytes > m_maxBytes) {
        m_bytes -= m_entries.back().second.image.sizeInBytes();
        m_entries.pop_back();
    }
}
