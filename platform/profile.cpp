/*
 * Holds a profile in memory as ordered sections of ordered values and moves it to and from its
 * text file. Both parse and write_string bring a name to its stored form, refuse those the reader
 * could not give back, and store through put, so file and program follow the same rules. Lookups
 * fold the name and go through index_ to the section, then to the value. Sections are not removed
 * one by one, which keeps the positions in index_ valid. Changes stay in memory until save is
 * called.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zel {

namespace {

// Names compare without case as the registry's do: ASCII letters only.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string folded(const std::string &s) {
    std::string f = s;
    for (char &c : f) c = fold(c);
    return f;
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// A section of fewer values is searched in order: most hold a handful, and
// an index of their own would cost more than it saves.
constexpr size_t kIndexedFrom = 8;

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A line break in a value would split its line: stored as blanks.
std::string one_line(std::string s) {
    for (char &c : s)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return s;
}

// A value name as the reader gives it back: on one line, without outer blanks.
std::string key_form(const std::string &name) { return trim(one_line(name)); }

// What the reader would take for a comment, a section or the value's start.
bool readable_key(const std::string &key) {
    // With '=' in it, the name "a=b" holding "v" would read back as the name "a" holding "b=v".
    return !key.empty() && key[0] != ';' && key[0] != '[' && key.find('=') == std::string::npos;
}

}  // namespace

// The file is opened by path_, since the argument has been moved from.
Profile::Profile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (in) parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void Profile::parse(const std::string &text) {
    sections_.clear();
    index_.clear();
    Section *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a line break runs to the end of the text; pos then passes the size
        // and the loop ends.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find('\0') != std::string::npos) continue;
        std::string t = trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            // The last ']' closes the name, so "[a]b]" names the section "a]b". "[]" (close is 1)
            // and "[T" (no close) leave no current section, and the values below them are dropped
            // until the next good heading.
            size_t close = t.rfind(']');
            current = close == std::string::npos || close < 2 ? nullptr : section(t.substr(1, close - 1), true);
            continue;
        }
        // The untrimmed line is split, so the value keeps its blanks: "B= -7 " stores " -7 ",
        // which get_int trims later.
        size_t eq = line.find('=');
        if (!current || eq == std::string::npos) continue;
        std::string name = trim(line.substr(0, eq));
        if (name.empty()) continue;
        std::string value = line.substr(eq + 1);
        // Only the carriage return of a CRLF line end is taken off.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        const std::string key = key_form(name);
        // A name that comes twice keeps its first place and spelling but takes the later value.
        if (readable_key(key)) put(*current, key, value);
    }
}

std::string Profile::text() const {
    std::string out;
    for (const Section &s : sections_) {
        // A section whose values were all removed is still in sections_ but is not written.
        if (s.values.empty()) continue;
        out += "[" + s.name + "]\n";
        for (const Value &v : s.values) out += v.name + "=" + v.value + "\n";
        out += "\n";
    }
    return out;
}

const Profile::Value *Profile::Section::value(const std::string &key) const {
    // An empty index means the section is small or has lost all its values; a scan answers rightly
    // in both cases.
    if (index.empty()) {
        for (const Value &v : values)
            if (same_name(v.name, key)) return &v;
        return nullptr;
    }
    auto it = index.find(folded(key));
    return it == index.end() ? nullptr : &values[it->second];
}

Profile::Section *Profile::section(const std::string &name, bool create) {
    std::string key = one_line(name);
    // A new name claims the position sections_.size() before the section is appended there, so the
    // two must stay together. The returned pointer holds only until another section is added, as
    // the vector may move.
    auto [it, added] =
        create ? index_.try_emplace(folded(key), sections_.size()) : std::pair{index_.find(folded(key)), false};
    if (it == index_.end()) return nullptr;
    if (added) sections_.push_back({std::move(key), {}, {}});
    return &sections_[it->second];
}

const Profile::Section *Profile::section(const std::string &name) const {
    auto it = index_.find(folded(one_line(name)));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> Profile::find(const std::string &sec, const std::string &name) const {
    if (const Section *s = section(sec))
        if (const Value *v = s->value(key_form(name))) return v->value;
    return std::nullopt;
}

std::string Profile::get_string(const std::string &sec, const std::string &name, const std::string &def) const {
    auto v = find(sec, name);
    return v ? *v : def;
}

int Profile::get_int(const std::string &sec, const std::string &name, int def) const {
    auto v = find(sec, name);
    if (!v) return def;
    std::string t = trim(*v);
    if (t.empty()) return def;
    errno = 0;
    char *end = nullptr;
    long long n = std::strtoll(t.c_str(), &end, 10);
    // `end` catches trailing text such as "12x"; errno catches numbers too large for long long.
    if (errno != 0 || *end != '\0') return def;
    // DWORD values come back as their bit pattern.
    if (n < INT32_MIN || n > UINT32_MAX) return def;
    // The accepted range runs from -2147483648 to 4294967295; the upper half wraps, so 4294967295
    // gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}

void Profile::write_string(const std::string &sec, const std::string &name, const std::string &value) {
    // A name the file cannot give back is not written.
    const std::string key = key_form(name);
    if (!readable_key(key)) return;
    // The section is created only after the name is accepted, so a refused name leaves no empty
    // section. With create set, section() does not answer null.
    put(*section(sec, true), key, value);
}

void Profile::put(Section &s, const std::string &key, const std::string &value) {
    // Up to the eighth value names are compared one by one. The first put that finds eight values
    // stored builds the index, and from then on it is kept in step even if the section shrinks
    // below eight.
    if (s.index.empty() && s.values.size() < kIndexedFrom) {
        for (Value &v : s.values)
            if (same_name(v.name, key)) {
                v.value = one_line(value);
                return;
            }
        s.values.push_back({key, one_line(value)});
        return;
    }
    if (s.index.empty())
        for (size_t i = 0; i < s.values.size(); ++i) s.index.emplace(folded(s.values[i].name), i);
    // The new entry's position is the size before the push, which is where the value lands.
    auto [it, added] = s.index.try_emplace(folded(key), s.values.size());
    if (added) s.values.push_back({key, one_line(value)});
    else s.values[it->second].value = one_line(value);
}

void Profile::write_int(const std::string &sec, const std::string &name, int value) {
    write_string(sec, name, std::to_string(value));
}

void Profile::remove(const std::string &sec, const std::string &name) {
    const std::string key = key_form(name);
    Section *s = section(sec, false);
    // Looking up without creating keeps the removal of an unknown value from adding a section.
    if (!s) return;
    if (s->index.empty()) {
        std::erase_if(s->values, [&](const Value &v) { return same_name(v.name, key); });
        return;
    }
    auto it = s->index.find(folded(key));
    if (it == s->index.end()) return;
    const size_t gone = it->second;
    s->index.erase(it);
    s->values.erase(s->values.begin() + std::ptrdiff_t(gone));
    // Values behind the erased one moved down by one: with position 1 gone, 2 becomes 1 and 3
    // becomes 2. Skipping this would make later lookups return a neighbour's value.
    for (auto &[name, at] : s->index)
        if (at > gone) --at;
}

std::vector<std::string> Profile::section_names() const {
    std::vector<std::string> out;
    for (const Section &s : sections_)
        if (!s.values.empty()) out.push_back(s.name);
    return out;
}

std::vector<std::string> Profile::value_names(const std::string &sec) const {
    std::vector<std::string> out;
    if (const Section *s = section(sec))
        for (const Value &v : s->values) out.push_back(v.name);
    return out;
}

bool Profile::save() const {
    if (path_.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path_);
    // The error is not looked at here: without the folder mkstemp fails, and save answers false.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // In the same folder the rename stays within one file system, so it replaces the old file in
    // one step.
    std::string tmp = path_ + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    std::string body = text();
    const char *p = body.data();
    size_t left = body.size();
    bool ok = true;
    while (left > 0) {
        // write may take only part of the text, hence the loop over what is left.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // close can report a write error that came late, so it counts before the old file is replaced.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path_.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

void Profile::remove_stale_temporaries(std::chrono::seconds max_age) const {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    const fs::path target(path_);
    const std::string stem = target.filename().string() + ".";
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto now = fs::file_time_type::clock::now();
    // The error_code forms do not throw: a missing folder simply ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // mkstemp's six characters after the file's own name.
        if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
        if (!std::all_of(name.begin() + long(stem.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        std::error_code fe;
        // An error on one entry, such as a file that vanished meanwhile, skips that entry only.
        if (!it->is_regular_file(fe) || fe) continue;
        const auto written = it->last_write_time(fe);
        if (fe || now - written < max_age) continue;
        fs::remove(it->path(), fe);
    }
}

std::string profile_key(const std::string &s10, const std::string &s7, const std::string &s8) {
    std::string key = s10;
    // The backslashes turn into '-' below: "Zel Tools", "Zel", "2.00" gives "Zel-Tools-Zel-2.00".
    if (!s7.empty() && !s8.empty()) key += "\\" + s7 + "\\" + s8;
    for (char &c : key) {
        unsigned char u = static_cast<unsigned char>(c);
        // The test for u < 0x80 replaces bytes outside ASCII even where the locale counts them as
        // letters.
        if (!(std::isalnum(u) && u < 0x80) && c != '.' && c != '_' && c != '-') c = '-';
    }
    return key;
}

std::string profile_folder(const std::string &program) {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        // A relative XDG_CONFIG_HOME counts as unset. Without HOME either, the folder lies under
        // "./.config/".
        const char *home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    if (base.back() != '/') base += '/';
    return base + program + "/";
}

}  // namespace zel
