#include "WebService/CrashReportWriter.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace CrashReportWriter {
namespace {

constexpr size_t kPathMax = 4096;
char g_folder[kPathMax];
char g_header[2048];
std::atomic_bool g_prepared{false};
std::atomic_int g_sequence{0};

// A fixed-size string builder that never allocates.
struct Buffer {
    char data[kPathMax];
    size_t len = 0;
    bool overflow = false;

    Buffer() { data[0] = '\0'; }
    Buffer& add(const char* s) {
        while (*s) {
            if (len + 1 >= sizeof(data)) { overflow = true; break; }
            data[len++] = *s++;
        }
        data[len] = '\0';
        return *this;
    }
    Buffer& add(unsigned long n) {
        char digits[24];
        int i = 0;
        do { digits[i++] = char('0' + n % 10); n /= 10; } while (n > 0);
        char rev[24];
        for (int j = 0; j < i; ++j) rev[j] = digits[i - 1 - j];
        rev[i] = '\0';
        return add(rev);
    }
};

void two(char* out, int value) {
    out[0] = char('0' + value / 10 % 10);
    out[1] = char('0' + value % 10);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), without
// touching the time-zone machinery, which takes locks.
void civilFromDays(long long z, int* y, int* m, int* d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long year = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(year + (*m <= 2 ? 1 : 0));
}

bool lastByteIsNewline(int fd) {
    char c = 0;
    if (lseek(fd, -1, SEEK_END) < 0) return false;
    return read(fd, &c, 1) == 1 && c == '\n';
}

} // namespace

void formatStamp(long long seconds, char out[32]) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) { rest += 86400; --days; }
    int y = 0, m = 0, d = 0;
    civilFromDays(days, &y, &m, &d);
    // YYYY-MM-DDTHH.MM.SSZ
    out[0] = char('0' + y / 1000 % 10);
    out[1] = char('0' + y / 100 % 10);
    two(out + 2, y % 100);
    out[4] = '-';
    two(out + 5, m);
    out[7] = '-';
    two(out + 8, d);
    out[10] = 'T';
    two(out + 11, int(rest / 3600));
    out[13] = '.';
    two(out + 14, int(rest / 60 % 60));
    out[16] = '.';
    two(out + 17, int(rest % 60));
    out[19] = 'Z';
    out[20] = '\0';
}

void prepare(const QString& folder, const QString& header) {
    const QByteArray f = QFile::encodeName(folder);
    const QByteArray h = header.toUtf8();
    std::strncpy(g_folder, f.constData(), sizeof(g_folder) - 1);
    std::strncpy(g_header, h.constData(), sizeof(g_header) - 1);
    // backtrace() loads its unwinder on first use, which allocates: do it now.
    void* frames[4];
    backtrace(frames, 4);
    g_prepared = f.size() < qsizetype(sizeof(g_folder)) - 64;
}

bool isPrepared() { return g_prepared.load(); }

void writeAll(int fd, const char* data, unsigned long size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

void writeAll(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeBacktrace(int fd) {
    void* frames[128];
    const int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
}

bool write(const char* title, DetailFn detail, const void* context) {
    if (!g_prepared) return false;
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[32];
    formatStamp(now.tv_sec, stamp);

    // Written under a hidden name first, then linked into place, so a
    // report is either complete or absent.
    Buffer temp;
    temp.add(g_folder).add("/.crash-").add((unsigned long)getpid()).add("-")
        .add((unsigned long)g_sequence.fetch_add(1)).add(".tmp");
    if (temp.overflow) return false;
    unlink(temp.data);
    const int fd = open(temp.data, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) { errno = savedErrno; return false; }

    writeAll(fd, g_header);
    writeAll(fd, "\nDate: ");
    writeAll(fd, stamp);
    writeAll(fd, "\n\n");
    writeAll(fd, title);
    writeAll(fd, "\n\n");
    const off_t detailStart = lseek(fd, 0, SEEK_CUR);
    if (detail) detail(fd, context);
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end > detailStart && lastByteIsNewline(fd)) ftruncate(fd, end - 1);
    close(fd);

    // Two reports in the same second get distinct names: " 2", " 3", ...
    bool placed = false;
    for (unsigned long n = 1; n < 1000 && !placed; ++n) {
        Buffer name;
        name.add(g_folder).add("/Framelux crash ").add(stamp);
        if (n > 1) name.add(" ").add(n);
        name.add(".txt");
        if (name.overflow) break;
        if (link(temp.data, name.data) == 0) {
            placed = true;
        } else if (errno == EEXIST) {
            continue;
        } else {
            // File systems without hard links: a plain rename onto a free name.
            struct stat st {};
            if (lstat(name.data, &st) == 0) continue;
            placed = rename(temp.data, name.data) == 0;
            break;
        }
    }
    unlink(temp.data);
    errno = savedErrno;
    return placed;
}

} // namespace CrashReportWriter
