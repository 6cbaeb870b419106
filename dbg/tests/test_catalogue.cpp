/*
 * Builds a message catalogue in which each text is cut down to its tag and its conversions, and
 * loads it in place of the real one. The loader reads the real texts, reduces them one by one,
 * writes them to a temporary file named after the process id, loads that file and deletes it. A
 * static flag makes later calls return at once.
 */
#include "dbg/tests/test_catalogue.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "runtime/msgcat.h"

namespace zeltest {

std::multimap<std::string, std::string> read_zeldbg_err() {
    std::ifstream in(ZEL_DBG_ERR);
    if (!in) throw std::runtime_error("zeldbg.err not readable");
    std::multimap<std::string, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first colon splits the line, so a text may hold colons of its own.
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        texts.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    return texts;
}

std::string test_text(const std::string &tag, const std::string &text) {
    std::string out = tag;
    for (size_t i = 0; i < text.size(); ++i) {
        // For example, "50%% of %1$s" under tag T gives "T %1$s": the doubled percent sign is
        // skipped as a pair, and the conversion is copied whole.
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("0123456789$-+ #.hlz", text[j])) ++j;
        if (j < text.size() && std::strchr("diouxXcsp", text[j])) {
            out += " " + text.substr(i, j - i + 1);
            i = j;
        }
    }
    return out;
}

void load_test_catalogue() {
    static bool loaded = false;
    if (loaded) return;
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() / ("zeldbg_test_" + std::to_string(getpid()) + ".err");
    {
        // The block ends the stream's life, so the file is flushed before it is loaded.
        std::ofstream out(path);
        for (const auto &[tag, text] : read_zeldbg_err()) out << tag << ':' << test_text(tag, text) << '\n';
    }
    zel::msg_catalogue c = zel::msg_load_file(path.c_str());
    fs::remove(path);
    if (!c) throw std::runtime_error("test catalogue not loaded");
    loaded = true;
}

}  // namespace zeltest
