#include "SessionEnvironment.h"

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

// Keep in step with App/Agent/LaunchEnvironment.cpp, which writes the file.
constexpr std::array<std::string_view, 31> kNames = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
    "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "TMPDIR", "PULSE_SERVER",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
    "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    "QT_IM_MODULE", "XMODIFIERS"};

// Variables that name a folder or a file must be absolute paths.
constexpr std::array<std::string_view, 7> kPathNames = {
    "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"};

constexpr size_t kMaxValue = 4096;
constexpr off_t kMaxFile = 64 * 1024;

bool known(std::string_view name) {
    for (auto n : kNames)
        if (n == name) return true;
    return false;
}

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

std::span<const std::string_view> SessionEnvironment::knownNames() { return kNames; }

bool SessionEnvironment::acceptable(std::string_view name, std::string_view value) {
    if (!known(name) || value.empty() || value.size() > kMaxValue) return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    for (auto p : kPathNames)
        if (p == name && value.front() != '/') return false;
    return true;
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
