#include "platform/help.h"

#include <mutex>

namespace zel {

namespace {
std::mutex log_lock;
std::vector<help_request> &log() {
    static std::vector<help_request> requests;
    return requests;
}
}  // namespace

bool help_call(const std::string &file, unsigned command, uintptr_t context, const std::string &key) {
    std::lock_guard<std::mutex> hold(log_lock);
    log().push_back({file, command, context, key});
    return false;
}

std::vector<help_request> help_log() {
    std::lock_guard<std::mutex> hold(log_lock);
    return log();
}

void help_clear() {
    std::lock_guard<std::mutex> hold(log_lock);
    log().clear();
}

std::string help_missing_text(const help_request &r) {
    std::string what = r.command == HELP_CONTEXT ? " (context " + std::to_string(r.context) + ")" : "";
    return "No help file is installed: " + (r.file.empty() ? std::string("help") : r.file) + what;
}

}  // namespace zel
