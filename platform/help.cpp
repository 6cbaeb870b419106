/*
 * Logs help requests instead of opening a viewer, and builds the text that can be shown in their
 * place. The log is shared by the whole process and is reached only under log_lock. help_text_for
 * takes a program name from the help file's name, and help_program_text then picks the parts of
 * the README that mention this program.
 */
#include "platform/help.h"

#include <cctype>
#include <mutex>
#include <sstream>

namespace zel {

namespace {
std::mutex log_lock;
// Callers must hold log_lock, since this returns the list itself.
std::vector<help_request> &log() {
    static std::vector<help_request> requests;
    return requests;
}
}  // namespace

bool help_call(const std::string &file, unsigned command, uintptr_t context, const std::string &key) {
    std::lock_guard<std::mutex> hold(log_lock);
    log().push_back({file, command, context, key});
    // The result is false for every request, even though it was logged.
    return false;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add requests.
std::vector<help_request> help_log() {
    std::lock_guard<std::mutex> hold(log_lock);
    return log();
}

void help_clear() {
    std::lock_guard<std::mutex> hold(log_lock);
    log().clear();
}

std::string help_missing_text(const help_request &r) {
    // Only HELP_CONTEXT adds the number: file "a.hlp" with context 5 ends in "a.hlp (context 5)".
    std::string what = r.command == HELP_CONTEXT ? " (context " + std::to_string(r.context) + ")" : "";
    return "No help file is installed: " + (r.file.empty() ? std::string("help") : r.file) + what;
}

namespace {

// Matches whole words only, where letters, digits and underscores belong to a word. "zed" is found
// in "run zed-x" but not in "zedx". A failed hit moves on by one character, so a later match is
// still found.
bool names(const std::string &text, const std::string &word) {
    auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool starts = at == 0 || !part(text[at - 1]);
        bool ends = at + word.size() >= text.size() || !part(text[at + word.size()]);
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::string help_program_text(const std::string &program, const std::string &readme) {
    if (program.empty()) return "";
    // The README as sections of blocks: a heading, then paragraphs and list
    // items; a code fence stays in one block.
    struct Section {
        std::string heading;
        std::vector<std::string> blocks;
    };
    // The first section has no heading and takes the text before the first one.
    std::vector<Section> sections(1);
    std::istringstream in(readme);
    bool open_block = false, fence = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Section &s = sections.back();
        // The fence flips before the tests below, so "#" lines, blank lines and "- " lines inside
        // a fence stay part of its block.
        if (line.rfind("```", 0) == 0) fence = !fence;
        if (!fence && line.rfind("#", 0) == 0) {
            sections.push_back({line, {}});
            open_block = false;
            continue;
        }
        if (!fence && line.find_first_not_of(' ') == std::string::npos) {
            open_block = false;
            continue;
        }
        bool item = !fence && (line.rfind("- ", 0) == 0 || line.rfind("* ", 0) == 0);
        // A list item starts a block of its own even without a blank line before it, so one item
        // can be picked without its neighbours.
        if (!open_block || item) s.blocks.emplace_back();
        s.blocks.back() += (s.blocks.back().empty() ? "" : "\n") + line;
        open_block = true;
    }
    std::string out;
    auto add = [&out](const std::string &text) { out += (out.empty() ? "" : "\n\n") + text; };
    // Of a table, its head and the rows that name the program.
    auto rows_of = [&program](const std::string &table) {
        std::istringstream rows(table);
        std::string kept;
        int n = 0;
        for (std::string row; std::getline(rows, row); ++n)
            if (n < 2 || names(row, program)) kept += (kept.empty() ? "" : "\n") + row;
        return kept;
    };
    for (const Section &s : sections) {
        // A heading that names the program brings in its whole section. Otherwise only the blocks
        // that name it are kept, with the heading put once before the first of them.
        bool whole = names(s.heading, program);
        bool headed = false;
        for (const std::string &b : s.blocks) {
            if (!whole && !names(b, program)) continue;
            if (!headed && !s.heading.empty()) add(s.heading);
            headed = true;
            add(!whole && b.rfind("|", 0) == 0 ? rows_of(b) : b);
        }
        // A matching heading without any block would otherwise be lost.
        if (whole && !headed) add(s.heading);
    }
    return out;
}

std::string help_text_for(const std::string &file) {
    // The name is cut at the first dot: "/help/zed.old.hlp" gives "zed".
    std::string leaf = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    return help_program_text(leaf.substr(0, leaf.find('.')), help_readme());
}

}  // namespace zel
