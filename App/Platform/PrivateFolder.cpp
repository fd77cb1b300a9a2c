#include "Platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {
namespace {

std::string envPath(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string home() {
    std::string h = envPath("HOME");
    if (!h.empty()) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

void makeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

} // namespace

bool ensure(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

std::string path() {
    const std::string runtime = withoutTrailingSlashes(envPath("XDG_RUNTIME_DIR"));
    if (!runtime.empty()) {
        struct stat st {};
        if (::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 0077) == 0) {
            const std::string p = runtime + "/framelux";
            if (ensure(p)) return p;
        }
    }
    std::string tmp = withoutTrailingSlashes(envPath("TMPDIR"));
    if (tmp.empty()) tmp = "/tmp";
    const std::string p = tmp + "/framelux-" + std::to_string(::getuid());
    if (ensure(p)) return p;
    // Someone else holds that name: fall back to a folder inside our data folder.
    std::string data = withoutTrailingSlashes(envPath("XDG_DATA_HOME"));
    if (data.empty()) data = home() + "/.local/share";
    const std::string fallback = data + "/Framelux/tmp";
    makeParents(fallback);
    ensure(fallback);
    return fallback;
}

} // namespace PrivateFolder
