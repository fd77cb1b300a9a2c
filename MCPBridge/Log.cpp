#include "Log.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace Log {

void line(std::string_view text) {
    std::string out = "framelux-mcp: ";
    out.append(text);
    out.push_back('\n');
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno == EINTR) continue;
        else return; // nobody is listening; diagnostics are best effort
    }
}

} // namespace Log
