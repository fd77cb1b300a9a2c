#include "ShareCollector.h"

#include "ShareInbox.h"

#include "Formats/OpenableFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShareCollector {
namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && ::strncasecmp(s.c_str(), prefix, n) == 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded bytes; empty for a broken escape or an encoded NUL.
std::string decoded(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || hexValue(in[i + 1]) < 0 || hexValue(in[i + 2]) < 0) return {};
        const char c = char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
        if (c == '\0') return {};
        out += c;
        i += 2;
    }
    return out;
}

// "scheme:" at the start, as URIs begin.
bool hasScheme(const std::string& s) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

bool under(const std::string& folder, const std::string& path) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errorText(int err) { return std::strerror(err); }

const char* const kNotOpenable = "not an image, movie or Framelux project";

// The copy of a temporary file in the inbox.
std::string copyTemporary(const std::string& given, const std::string& real, ShareInbox& inbox, std::string* why) {
    // The canonical path has no link left in it: one planted since is refused.
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errorText(errno);
        return {};
    }
    std::string out;
    struct stat st {};
    unsigned char head[16] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) *why = "not a regular file";
    else if ((n = ::pread(fd, head, sizeof head, 0)) < 0) *why = errorText(errno);
    else if (const std::string kind = mediaKind(head, size_t(n)); kind.empty())
        *why = kNotOpenable;
    else {
        std::string name = lastComponent(given);
        // The app opens a file by its extension: one that names no kind it
        // opens gets the kind its bytes announce.
        if (OpenableFiles::kindOf(name) == OpenableFiles::Kind::none)
            name += (!name.empty() && name.back() == '.' ? "" : ".") + kind;
        if (auto copy = inbox.copy(fd, ShareNames::fitted(ShareNames::uuid() + "-", name), why)) out = *copy;
    }
    ::close(fd);
    return out;
}

std::string pipedImage(int fd, ShareInbox& inbox, const ToPng& toPng, std::string* why) {
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read standard input: " + errorText(errno);
            return {};
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > kMaxPipedBytes) {
            *why = "more than 256 MiB on standard input";
            return {};
        }
        bytes.append(buf, size_t(n));
    }
    if (bytes.empty()) {
        *why = "nothing on standard input";
        return {};
    }
    std::string png;
    if (!toPng) {
        *why = "images cannot be decoded here";
        return {};
    }
    if (!toPng(bytes, &png, why)) return {};
    const auto written = inbox.write("Shared " + ShareNames::uuid() + ".png",
                                     [&png](int fd, std::string* e) {
                                         for (size_t done = 0; done < png.size();) {
                                             const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
                                             if (n < 0 && errno == EINTR) continue;
                                             if (n <= 0) {
                                                 *e = std::string("cannot write the image: ") +
                                                      std::strerror(n < 0 ? errno : ENOSPC);
                                                 return false;
                                             }
                                             done += size_t(n);
                                         }
                                         return true;
                                     },
                                     why);
    return written ? *written : std::string();
}

} // namespace

Places Places::current() {
    Places p;
    const auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v && v[0] == '/' ? std::string(v) : std::string();
    };
    p.home = canonical(env("HOME"));
    for (const std::string& folder : {env("TMPDIR"), std::string("/tmp"), std::string("/var/tmp"), env("XDG_RUNTIME_DIR")})
        if (!folder.empty())
            if (std::string c = canonical(folder); !c.empty()) p.temporary.push_back(c);
    if (char* cwd = ::getcwd(nullptr, 0)) {
        p.workingFolder = cwd;
        std::free(cwd);
    } else {
        p.workingFolder = "/";
    }
    return p;
}

std::string localPath(const std::string& argument, const std::string& workingFolder) {
    if (argument.empty()) return {};
    if (argument[0] == '/') return argument;
    if (startsWithNoCase(argument, "file:")) {
        std::string rest = argument.substr(5);
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (rest.rfind("//", 0) == 0) {
            const size_t slash = rest.find('/', 2);
            const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            // Another machine's file is not ours to open, whatever the same
            // path names here.
            if (!host.empty() && ::strcasecmp(host.c_str(), "localhost") != 0) return {};
            rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        }
        if (rest.empty() || rest[0] != '/') return {};
        return decoded(rest);
    }
    const std::string relative = (workingFolder == "/" ? "" : workingFolder) + "/" + argument;
    // Any other URI names no file here, unless a file of that name exists.
    struct stat st {};
    if (hasScheme(argument) && ::lstat(relative.c_str(), &st) != 0) return {};
    return relative;
}

bool isTemporary(const std::string& path, const Places& places) {
    const bool inHome = !places.home.empty() && under(places.home, path);
    for (const std::string& folder : places.temporary)
        if (under(folder, path) && !(inHome && under(folder, places.home))) return true;
    return false;
}

std::string mediaKind(const unsigned char* b, size_t n) {
    const auto is = [&](size_t at, const char* text, size_t len) {
        return n >= at + len && std::memcmp(b + at, text, len) == 0;
    };
    if (is(0, "\x89PNG\r\n\x1a\n", 8)) return "png";
    if (is(0, "\xff\xd8\xff", 3)) return "jpg";
    if (is(0, "GIF87a", 6) || is(0, "GIF89a", 6)) return "gif";
    if (is(0, "II*\0", 4) || is(0, "MM\0*", 4)) return "tiff";
    if (is(4, "ftyp", 4) && n >= 12) {
        const std::string brand(reinterpret_cast<const char*>(b + 8), 4);
        for (const char* heic : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
            if (brand == heic) return "heic";
        if (brand == "qt  ") return "mov";
        // Sound-only and still-image members of the family are no movies.
        for (const char* other : {"M4A ", "M4B ", "M4P ", "avif", "avis", "crx "})
            if (brand == other) return {};
        return "mp4";
    }
    for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (is(4, atom, 4)) return "mov";
    return {};
}

std::string shownName(const std::string& argument, const std::string& workingFolder) {
    if (argument == "-") return "Standard input";
    const std::string local = localPath(argument, workingFolder);
    std::string name = lastComponent(local.empty() ? argument : local);
    return name.empty() ? argument : name;
}

std::string Skipped::line() const { return argument + ": " + why; }

Result collect(const std::vector<std::string>& arguments, ShareInbox& inbox, const Places& places, int stdinFd,
               const ToPng& toPng) {
    Result r;
    for (const std::string& argument : arguments) {
        std::string why;
        std::string path;
        if (argument == "-") {
            path = pipedImage(stdinFd, inbox, toPng, &why);
        } else if (const std::string local = localPath(argument, places.workingFolder); local.empty()) {
            why = "not a local file";
        } else {
            // Only the file's type is looked at here: nothing that could block.
            struct stat st {};
            if (::stat(local.c_str(), &st) != 0) why = errorText(errno);
            else if (!S_ISREG(st.st_mode)) why = "not a regular file";
            else if (::access(local.c_str(), R_OK) != 0) why = errorText(errno);
            else if (const std::string real = canonical(local); !real.empty() && isTemporary(real, places))
                path = copyTemporary(local, real, inbox, &why);
            else if (OpenableFiles::kindOf(local) == OpenableFiles::Kind::none)
                why = kNotOpenable;
            else
                path = local;
        }
        if (!path.empty()) r.paths.push_back(path);
        else r.skipped.push_back({argument, shownName(argument, places.workingFolder), why.empty() ? "nothing to open" : why});
    }
    return r;
}

} // namespace ShareCollector
