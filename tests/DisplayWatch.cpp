// Watches one test display while a test run uses it, so that a test that
// waited in vain for the window manager can be matched with what the display
// was doing at that moment. Writes clock-stamped lines to a log:
//   - every minute: the server's round trip, the window manager's answer
//     time, the top-level windows and the processes on the display, and how
//     much the machine's tasks waited on processors, memory and the disk;
//   - at once, marked "!": a server that took over a second to answer, a
//     window manager that has not answered a request for 3 s (and when it
//     answers again), the window manager or the panel stopped or ended, and
//     every change of the work area (the panel's band coming or going), and
//     a machine whose tasks all stall on memory or the disk.
// The window manager is asked what frame it would give a window
// (_NET_REQUEST_FRAME_EXTENTS on a window that is never mapped): it answers
// by setting a property, which nothing on screen shows.
//   framelux_display_watch LOG WM_PID PANEL_PID
// It ends when the display does.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <tuple>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

FILE* logFile = nullptr;
std::string displayName;

void say(bool alarm, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(bool alarm, const char* format, ...) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    std::fprintf(logFile, "%s %s %s ", stamp, displayName.c_str(), alarm ? "!" : " ");
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    std::vector<uint32_t> out;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

// The state letter of a process (R, S, D, T, Z...), or empty once it is gone.
std::string processState(pid_t pid) {
    if (pid <= 0) return "-";
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() ? line.substr(paren + 2, 1) : std::string("?");
}

// Processor seconds a process has used.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(line.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
        else if (i > 15) break;
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Processes whose DISPLAY is this display.
int processesOnDisplay() {
    const std::string mark = "DISPLAY=" + displayName;
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream env(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
        std::string var;
        while (std::getline(env, var, '\0'))
            if (var == mark) {
                ++count;
                break;
            }
    }
    ::closedir(proc);
    return count;
}

// The share of the last 10 s in which some (or all) tasks of the machine
// waited for memory, the disk or a processor (pressure stall information),
// in percent; -1 where the kernel does not tell.
double pressure(const char* resource, const char* kind) {
    std::ifstream file(std::string("/proc/pressure/") + resource);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(kind, 0) == 0) {
            const size_t at = line.find("avg10=");
            if (at != std::string::npos) return std::atof(line.c_str() + at + 6);
        }
    return -1;
}

std::string join(const std::vector<uint32_t>& v, size_t n) {
    std::string s;
    for (size_t i = 0; i < v.size() && i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s.empty() ? "none" : s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LOG WM_PID PANEL_PID\n", argv[0]);
        return 2;
    }
    logFile = std::fopen(argv[1], "a");
    if (!logFile) return 1;
    const char* display = std::getenv("DISPLAY");
    displayName = display ? display : "?";
    const pid_t wmPid = pid_t(std::atoi(argv[2]));
    const pid_t panelPid = pid_t(std::atoi(argv[3]));

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        say(true, "cannot connect to the display");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t workAreaAtom = atom(c, "_NET_WORKAREA");
    const xcb_atom_t extentsAtom = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t requestAtom = atom(c, "_NET_REQUEST_FRAME_EXTENTS");

    // Root property changes tell of the work area; our probe window's tell
    // of the window manager's answers.
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t probeMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &probeMask);
    xcb_flush(c);

    std::vector<uint32_t> workArea = cardinals(c, root, workAreaAtom);
    say(false, "watching: work area %s; window manager pid %d, panel pid %d", join(workArea, 4).c_str(), int(wmPid),
        int(panelPid));

    bool pinging = false, silentSaid = false;
    Clock::time_point pingSent;
    double lastAnswer = 0, slowestAnswer = 0;
    std::string wmState = "S", panelState = "S";
    Clock::time_point lastBeat = Clock::now(), lastTick = Clock::now() - std::chrono::seconds(2);
    Clock::time_point lastStallSaid = Clock::now() - std::chrono::minutes(1);
    const double wmSecondsAtStart = processorSeconds(wmPid);

    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!xcb_connection_has_error(c)) {
        ::poll(&p, 1, 200);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* pe = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (pe->window == probe && pe->atom == extentsAtom && pe->state == XCB_PROPERTY_NEW_VALUE &&
                    pinging) {
                    pinging = false;
                    lastAnswer = secondsSince(pingSent);
                    slowestAnswer = std::max(slowestAnswer, lastAnswer);
                    if (silentSaid) say(true, "window manager answered again, after %.1f s", lastAnswer);
                    silentSaid = false;
                } else if (pe->window == root && pe->atom == workAreaAtom) {
                    const auto now = cardinals(c, root, workAreaAtom);
                    if (now != workArea) say(true, "work area now %s", join(now, 4).c_str());
                    workArea = now;
                }
            }
            std::free(e);
        }
        if (secondsSince(lastTick) < 1.0) continue;
        lastTick = Clock::now();

        // The server's round trip.
        const auto asked = Clock::now();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const double roundTrip = secondsSince(asked);
        if (roundTrip > 1.0) say(true, "the X server took %.1f s to answer", roundTrip);

        // The window manager's answer.
        if (!pinging) {
            xcb_delete_property(c, probe, extentsAtom);
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = probe;
            m.type = requestAtom;
            xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&m));
            xcb_flush(c);
            pinging = true;
            pingSent = Clock::now();
        } else if (!silentSaid && secondsSince(pingSent) > 3.0) {
            say(true, "window manager has not answered for 3 s (state %s)", processState(wmPid).c_str());
            silentSaid = true;
        }

        // The window manager's and the panel's processes: running and
        // sleeping are the same here; stopped, a zombie, waiting on the disk
        // or ended are told.
        for (auto [pid, name, last] : {std::tuple{wmPid, "window manager", &wmState},
                                       std::tuple{panelPid, "panel", &panelState}}) {
            if (pid <= 0) continue;
            std::string now = processState(pid);
            if (now == "R") now = "S";
            if (now != *last) {
                if (now.empty()) say(true, "the %s (pid %d) has ended", name, int(pid));
                else say(true, "the %s (pid %d) is now in state %s (was %s)", name, int(pid), now.c_str(), last->c_str());
                *last = now;
            }
        }

        // Every program on the machine stalls when memory or the disk is
        // short: a window that takes seconds to come then has no fault of
        // its own.
        const double memoryStall = pressure("memory", "full"), diskStall = pressure("io", "full");
        if ((memoryStall > 10 || diskStall > 30) && secondsSince(lastStallSaid) > 30) {
            say(true, "the machine stalls: all tasks waited for memory %.0f %% and for the disk %.0f %% of the last 10 s",
                memoryStall, diskStall);
            lastStallSaid = Clock::now();
        }

        if (secondsSince(lastBeat) >= 60) {
            lastBeat = Clock::now();
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
            const int topLevel = tree ? xcb_query_tree_children_length(tree) : -1;
            std::free(tree);
            say(false,
                "round trip %.0f ms; window manager answered in %.0f ms (slowest %.0f ms), used %.1f s of processor; "
                "%d top-level windows; %d processes on this display; waiting on processors %.0f %%, memory %.0f %%, "
                "the disk %.0f %%",
                roundTrip * 1000, lastAnswer * 1000, slowestAnswer * 1000,
                processorSeconds(wmPid) - wmSecondsAtStart, topLevel, processesOnDisplay(), pressure("cpu", "some"),
                pressure("memory", "some"), pressure("io", "some"));
            slowestAnswer = 0;
        }
    }
    say(false, "the display has ended");
    return 0;
}
