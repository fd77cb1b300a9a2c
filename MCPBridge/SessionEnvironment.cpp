#include "SessionEnvironment.h"
#include "SessionVariables.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr off_t kMaxFile = 64 * 1024;

std::optional<std::string> ownValue(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> absoluteOwn(const char* name) {
    auto v = ownValue(name);
    if (v && v->front() == '/') return v;
    return std::nullopt;
}

std::string ownHome() {
    if (auto h = absoluteOwn("HOME")) return *h;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    // Only our own regular file that nobody else may change is trusted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size <= kMaxFile) {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                text.append(buf, size_t(n));
                if (text.size() > size_t(kMaxFile)) { text.clear(); break; }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0) text.clear();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

} // namespace

std::span<const std::string_view> SessionEnvironment::knownNames() { return SessionVariables::names; }

bool SessionEnvironment::acceptable(std::string_view name, std::string_view value) {
    return SessionVariables::acceptable(name, value);
}

std::string SessionEnvironment::recordPath() {
    const std::string base = absoluteOwn("XDG_CONFIG_HOME").value_or(ownHome() + "/.config");
    return base + "/Framelux/launch-environment";
}

SessionEnvironment SessionEnvironment::load() { return fromFile(recordPath()); }

SessionEnvironment SessionEnvironment::fromFile(const std::string& path) {
    SessionEnvironment env;
    const std::string text = readSmallFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        if (acceptable(name, value)) env.m_recorded[std::string(name)] = std::string(value);
    }
    return env;
}

std::optional<std::string> SessionEnvironment::value(std::string_view name) const {
    if (auto own = ownValue(name)) return own;
    if (auto it = m_recorded.find(std::string(name)); it != m_recorded.end()) return it->second;
    return std::nullopt;
}

std::string SessionEnvironment::home() const { return ownHome(); }

std::vector<std::string> SessionEnvironment::forChild() const {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        // An empty variable of our own that the record fills is replaced.
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        if (m_recorded.count(name) && !ownValue(name)) continue;
        out.emplace_back(entry);
    }
    for (const auto& [name, value] : m_recorded)
        if (!ownValue(name)) out.push_back(name + "=" + value);
    return out;
}
