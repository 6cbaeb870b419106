// farlink.so: the remote-link target. Its console initialisation opens the
// named serial line (held open, nothing sent) and only then lets the agent
// open; the program itself runs on the simulator in process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/c_entry.h"
#include "sim_target.h"

extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void);

namespace {

int port_fd = -1;
std::string answer;  // the text of the last failure

// "none", or digits with an optional K or M.
bool speed_valid(const char *speed) {
    if (!speed || !*speed || std::strcmp(speed, "none") == 0) return true;
    const char *p = speed;
    if (!std::isdigit((unsigned char)*p)) return false;
    while (std::isdigit((unsigned char)*p)) ++p;
    if (*p == 'K' || *p == 'k' || *p == 'M' || *p == 'm') ++p;
    return *p == 0;
}

void log_call(const char *port, const char *speed, int heartbeat) {
    const char *log = std::getenv("FARLINK_LOG");
    if (!log || !*log) return;
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s %d\n", port ? port : "(none)", speed ? speed : "(none)", heartbeat);
        std::fclose(f);
    }
}

// A refused initialisation drops the link: the agent stays closed until one succeeds.
const char *fail(std::string text) {
    if (port_fd >= 0) ::close(port_fd);
    port_fd = -1;
    zelulate::sim_set_open_allowed(false);
    answer = std::move(text);
    return answer.c_str();
}

const char *console_initialise(const char *port, const char *speed, int32_t heartbeat) {
    log_call(port, speed, heartbeat);
    WinQEV_GetQEVProcVec();
    std::string device = port ? port : "";
    device = device.substr(0, device.find_first_of(", \t"));
    if (device.empty()) return fail("No port named for the remote link");
    if (!speed_valid(speed)) return fail(std::string("Line speed \"") + speed + "\" is not a number with K or M");
    struct stat st;
    if (::stat(device.c_str(), &st) != 0) return fail("Cannot open port " + device + ": " + std::strerror(errno));
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
        return fail("Port " + device + " is not a character device or FIFO");
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("Cannot open port " + device + " for reading and writing: " + std::strerror(errno));
    if (port_fd >= 0) ::close(port_fd);
    port_fd = fd;
    zelulate::sim_set_open_allowed(true);
    return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const QEVProcVec *WinQEV_GetQEVProcVec(void) {
    return zel::c_entry(
        [] {
            static const QEVProcVec *v = [] {
                zelulate::sim_set_open_allowed(false);
                return zelulate::sim_vector("FARLINK");
            }();
            return v;
        },
        nullptr);
}

extern "C" __attribute__((visibility("default"))) int32_t WinQEV_GetVersion(void) { return kQEVInterfaceVersion; }

// The window debugger's Target page lists only libraries that say they are drivers.
extern "C" __attribute__((visibility("default"))) int32_t WinQEV_Valid_QEV_DLL(void) { return 1; }

// None on success, else a text saying why the link did not come up.
extern "C" __attribute__((visibility("default"))) const char *WinQEV_ConsoleInitialise(const char *port,
                                                                                       const char *speed,
                                                                                       int32_t heartbeat) {
    return zel::c_entry([&] { return console_initialise(port, speed, heartbeat); },
                        "The remote link could not be initialised", "Out of memory initialising the remote link");
}

// The host's yield function, called while a program runs so that the host
// can serve its windows and ask for the stop.
extern "C" __attribute__((visibility("default"))) zelulate::SimYieldFn WinQEV_Register_Yield_Callback(
    zelulate::SimYieldFn fn, uintptr_t context) {
    return zelulate::sim_register_yield(fn, context);
}
