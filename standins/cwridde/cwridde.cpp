// A stand-in for the outside editor's bridge: each call is appended, with
// its arguments, to the file that CWRIDDE_LOG names.  Registration succeeds
// when the editor's location is an existing file and CWRIDDE_REFUSE is not
// set; file handles 1, 2, ... are handed out while registered.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Each exported call holds this across both its state change and its log line, so the lines stand
// in the order the calls took effect and two threads cannot draw the same handle.
std::mutex lock;
bool registered = false;
// Not reset by a new registration: the count goes on, so a handle is not handed out twice in one
// process.
int32_t next_handle = 0;

// A null argument is logged without quotes, which keeps it apart from an empty string.
std::string text(const char *s) { return s ? std::string("\"") + s + "\"" : "(null)"; }

// Opens and closes the file for each line, so a reader finds the line once the call has returned.
// Without a path, or when the file cannot be opened, the line is dropped and the call goes on.
void log(const std::string &line) {
    const char *path = std::getenv("CWRIDDE_LOG");
    if (!path || !*path) return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t CWDDERegister(const char *location) {
    std::lock_guard<std::mutex> g(lock);
    struct stat st;
    // Judged afresh each time, so a refused call also ends an earlier registration. CWRIDDE_REFUSE
    // counts as set even when its value is empty.
    registered = location && stat(location, &st) == 0 && S_ISREG(st.st_mode) && !std::getenv("CWRIDDE_REFUSE");
    log("CWDDERegister " + text(location) + " -> " + std::to_string(registered ? 1 : 0));
    return registered ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t CWDDELoadFileHandle(const char *path) {
    std::lock_guard<std::mutex> g(lock);
    // While unregistered the answer is 0 and the counter stands still, so the sequence has no
    // gaps.
    int32_t h = registered ? ++next_handle : 0;
    log("CWDDELoadFileHandle " + text(path) + " -> " + std::to_string(h));
    return h;
}

__attribute__((visibility("default"))) int32_t CWDDELoadFile(const char *path) {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDELoadFile " + text(path));
    return registered ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t CWDDESaveFile(const char *path) {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDESaveFile " + text(path));
    return registered ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t CWDDECloseFileHandle(int32_t handle, const char *path) {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDECloseFileHandle " + std::to_string(handle) + " " + text(path));
    return registered ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t CWDDEGotoLine(const char *path, int32_t line, int32_t column) {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDEGotoLine " + text(path) + " " + std::to_string(line) + " " + std::to_string(column));
    return registered ? 1 : 0;
}

__attribute__((visibility("default"))) const char *CWDDEGetVersion() {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDEGetVersion");
    return " 5.0 (stand-in)";
}

__attribute__((visibility("default"))) const char *CWDDEGetAppName() {
    std::lock_guard<std::mutex> g(lock);
    log("CWDDEGetAppName");
    return "Codewright";
}
}
