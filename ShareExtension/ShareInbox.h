#pragma once
// The share's own folder for the files it copies or writes, so that they
// outlive the program that shared them: $XDG_CACHE_HOME/Framelux/Share
// (~/.cache/Framelux/Share), 0700, never a link, owned by this user. The
// app opens the files there in place; each run removes those older than a
// week. Every file lands complete under its final name or not at all.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

class ShareInbox {
public:
    static constexpr long long kKeepSeconds = 7LL * 24 * 3600;

    // Opens the inbox inside cacheHome, making the folders it needs. Refused
    // (isOpen() false, error() says why) when a folder on the way is a link
    // or the inbox is not ours.
    explicit ShareInbox(const std::string& cacheHome = defaultCacheHome());
    ~ShareInbox();
    ShareInbox(const ShareInbox&) = delete;
    ShareInbox& operator=(const ShareInbox&) = delete;

    // $XDG_CACHE_HOME when absolute, else $HOME/.cache.
    static std::string defaultCacheHome();

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

    // Removes the inbox's entries last modified before now - maxAge seconds
    // (links themselves, never what they point at; folders are left).
    void prune(std::time_t now = std::time(nullptr), long long maxAgeSeconds = kKeepSeconds);

    // Writes a new file named `name` (0600): writer fills the descriptor of
    // a temporary file, which becomes `name` only when writer succeeded.
    // The full path, or nothing with *error set and no file left behind.
    std::optional<std::string> write(const std::string& name, const std::function<bool(int fd, std::string* error)>& writer,
                                     std::string* error);
    // Copies an open regular file to `name` the same way.
    std::optional<std::string> copy(int sourceFd, const std::string& name, std::string* error);

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};

namespace ShareNames {
// A new random UUID as 36 upper-case hex digits and dashes.
std::string uuid();
// prefix + name, shortened to fit a file name (maxBytes) by cutting the end
// of the name's stem at a character boundary, keeping its extension.
std::string fitted(const std::string& prefix, const std::string& name, size_t maxBytes = 255);
} // namespace ShareNames
