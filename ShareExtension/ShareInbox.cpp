#include "ShareInbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Opens a folder below `parent` (made 0700 when missing) without following
// a link in its place; -1 with errno set.
int openChild(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes the folders of an absolute path that are missing, 0700.
void makeParents(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

bool copyBytes(int from, int to, std::string* error) {
    bool plain = false; // copy_file_range refused: read and write
    std::vector<char> buffer;
    for (;;) {
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(size_t(1) << 20);
            n = ::read(from, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    *error = describe("cannot write the copy", w < 0 ? errno : ENOSPC);
                    return false;
                }
                done += w;
            }
        }
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = describe("cannot copy", errno);
            return false;
        }
    }
}

} // namespace

std::string ShareInbox::defaultCacheHome() {
    std::string cache = absoluteEnv("XDG_CACHE_HOME");
    if (!cache.empty()) return cache;
    std::string home = absoluteEnv("HOME");
    return (home.empty() ? std::string("/") : home) + "/.cache";
}

ShareInbox::ShareInbox(const std::string& cacheHome) {
    std::string base = cacheHome;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    m_path = base + "/Framelux/Share";
    makeParents(base);
    const int cache = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cache < 0) {
        m_error = describe("cannot open " + base, errno);
        return;
    }
    const int app = openChild(cache, "Framelux");
    ::close(cache);
    if (app < 0) {
        m_error = describe("cannot use " + base + "/Framelux", errno);
        return;
    }
    const int inbox = openChild(app, "Share");
    const int err = errno;
    struct stat st {};
    const bool appOurs = ::fstat(app, &st) == 0 && st.st_uid == ::getuid();
    ::close(app);
    if (inbox < 0) {
        m_error = describe("cannot use " + m_path, err);
        return;
    }
    // Ours, and nobody else's to enter.
    if (!appOurs || ::fstat(inbox, &st) != 0 || st.st_uid != ::getuid() ||
        ((st.st_mode & 0077) != 0 && ::fchmod(inbox, 0700) != 0)) {
        ::close(inbox);
        m_error = m_path + " is not a private folder of this user";
        return;
    }
    m_fd = inbox;
}

ShareInbox::~ShareInbox() {
    if (m_fd >= 0) ::close(m_fd);
}

void ShareInbox::prune(std::time_t now, long long maxAgeSeconds) {
    if (m_fd < 0) return;
    const int listing = ::dup(m_fd);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> old;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(m_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (st.st_mtime < now - maxAgeSeconds) old.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : old) ::unlinkat(m_fd, name.c_str(), 0);
}

std::optional<std::string> ShareInbox::write(const std::string& name,
                                             const std::function<bool(int, std::string*)>& writer,
                                             std::string* error) {
    if (m_fd < 0) {
        *error = m_error;
        return std::nullopt;
    }
    const std::string temporary = "." + ShareNames::uuid() + ".part";
    const int fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = describe("cannot create a file in " + m_path, errno);
        return std::nullopt;
    }
    bool ok = writer(fd, error);
    if (::close(fd) != 0 && ok) {
        *error = describe("cannot write the copy", errno);
        ok = false;
    }
    if (ok && ::renameat2(m_fd, temporary.c_str(), m_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
        *error = describe("cannot name the copy " + name, errno);
        ok = false;
    }
    if (!ok) {
        ::unlinkat(m_fd, temporary.c_str(), 0);
        return std::nullopt;
    }
    return m_path + "/" + name;
}

std::optional<std::string> ShareInbox::copy(int sourceFd, const std::string& name, std::string* error) {
    return write(name, [sourceFd](int fd, std::string* e) { return copyBytes(sourceFd, fd, e); }, error);
}

namespace ShareNames {

std::string uuid() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += size_t(n);
        else if (errno != EINTR) std::abort(); // the kernel always has random bytes for us
    }
    b[6] = (b[6] & 0x0f) | 0x40; // version 4
    b[8] = (b[8] & 0x3f) | 0x80; // variant 1
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string fitted(const std::string& prefix, const std::string& name, size_t maxBytes) {
    if (prefix.size() + name.size() <= maxBytes) return prefix + name;
    // The extension is what opens the file; an overlong one is not one.
    const size_t dot = name.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    std::string stem = name.substr(0, name.size() - ext.size());
    const size_t room = maxBytes > prefix.size() + ext.size() ? maxBytes - prefix.size() - ext.size() : 0;
    if (stem.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return (prefix + stem + ext).substr(0, maxBytes);
}

} // namespace ShareNames
