#include "kiv_message.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

std::string kiv_size_fields(const kiv_size_report &r) {
    const struct {
        const char *label;
        int32_t size;
    } fields[] = {
        {"code", r.code}, {"data", r.data}, {"0-init", r.zero_init}, {"stack", r.stack}, {"debug", r.debug},
    };
    std::string out;
    for (const auto &f : fields) {
        if (f.size == -1) continue;
        out += " ";
        out += f.label;
        out += " = ";
        out += std::to_string(f.size);
    }
    return out;
}

namespace {

uint16_t severity_word(const char *s) {
    static const struct {
        const char *word;
        kiv_severity severity;
    } words[] = {
        {"Warning", kiv_severity_warning}, {"Error", kiv_severity_error}, {"Serious", kiv_severity_serious},
        {"Fatal", kiv_severity_fatal},     {"Info", kiv_severity_info},
    };
    for (const auto &w : words)
        if (strncmp(s, w.word, strlen(w.word)) == 0) return w.severity;
    return kiv_severity_plain;
}

// Decimal, 0x hexadecimal or leading-0 octal; false when no digits follow.
bool read_number(const char *&p, long &value, int base) {
    char *end;
    value = strtol(p, &end, base);
    if (end == p) return false;
    p = end;
    return true;
}

// Any file a tool read counts (an included "macros.inc" as much as a
// header): a dependency dropped for its name leaves a stale build current.
bool is_dependency_source(const char *src) { return src[0] != 0; }

// "text at line N column M in file "name"": takes the position off the text.
void take_position(kiv_output_parse &r) {
    size_t at = r.text.find(" at line ");
    if (at == std::string::npos) return;
    std::string rest = r.text.substr(at + 9);
    r.text.erase(at);
    const char *p = rest.c_str();
    long n;
    if (read_number(p, n, 10)) r.line = int32_t(n);
    const char *col = strstr(p, " column ");
    if (col) {
        p = col + 8;
        if (read_number(p, n, 10)) r.column = uint16_t(n);
    }
    const char *in = strstr(p, " in file ");
    if (in) {
        p = in + 9;
        if (*p == '"') {
            ++p;
            const char *q = strchr(p, '"');
            r.file.assign(p, q ? size_t(q - p) : strlen(p));
        } else {
            r.file = p;
        }
        r.has_file = true;
    }
}

}  // namespace

kiv_output_parse kiv_parse_output_line(const char *line) {
    kiv_output_parse r;
    const char *text = line;

    const char *close = line[0] == '"' ? strchr(line + 1, '"') : nullptr;
    if (close) {
        // "file", line N: text
        r.file.assign(line + 1, size_t(close - line - 1));
        r.has_file = true;
        const char *p = close + 1;
        long n;
        if (strncmp(p, ", line ", 7) == 0) {
            p += 7;
            if (read_number(p, n, 0)) r.line = int32_t(n);
        }
        if (*p == ':') ++p;
        if (*p == ' ') ++p;
        text = p;
    } else if (const char *k = strstr(line, "inker: ") ? strstr(line, "inker: ") : strstr(line, "arian: ")) {
        // A linker's or librarian's own line: "Name: (Severity) text".
        r.tool.assign(line, size_t(k - line) + 5);
        r.has_tool = true;
        text = k + 7;
    } else {
        const char *o = strstr(line, ".o:");
        if (o && (o[3] == ' ' || o[3] == '\t') && is_dependency_source(o + 4)) {
            r.dependency = true;
            r.object.assign(line, size_t(o - line) + 2);
            r.source = o + 4;
            return r;
        }
    }

    size_t len = strlen(text);
    if (r.has_tool) {
        if (text[0] == '(') {
            r.severity = severity_word(text + 1);
            if (const char *rp = strchr(text, ')')) text = rp + 2 <= text + len ? rp + 2 : text + len;
        }
    } else {
        r.severity = severity_word(text);
        // Only a recognised severity word takes its "Word: " off the text.
        const char *colon = r.severity ? strchr(text, ':') : nullptr;
        if (colon && colon[1]) text = colon + 2 <= text + len ? colon + 2 : text + len;
    }
    r.text = text;
    if (!r.has_file && !r.has_tool) take_position(r);
    return r;
}
