// The debug comms channel: 32-bit words between the running program and
// the host's handlers, through the probe's "comm" commands.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway.h"

namespace {

// Builds text commands for the probe and gathers the answer lines through callbacks, which record
// problems in a context struct because they cannot return an error. Each exchange runs in the same
// order: send, check the probe's messages, then judge the collected answer. razevoz_comms_switch
// compares the session's to_host and from_host with comms_on, so callers update those two first;
// razevoz_comms_reset acts only while comms_on is set.
struct comms_answer {
    uint32_t *values = nullptr;
    int stored = 0;
    int announced = -1;
    bool counted = false;  // the first line was seen
    bool bad = false;
};

}  // namespace

// Takes the run of digits that ends the line once trailing blanks are cut, so "Count=12 \r" gives
// 12.
bool razevoz_parse_comms_count(const char *line, int *count) {
    if (std::strncmp(line, "Count=", 6) != 0) return false;
    const char *end = line + std::strlen(line);
    while (end > line + 6 && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) end--;
    const char *p = end;
    while (p > line + 6 && std::isdigit((unsigned char)p[-1])) p--;
    // Six digits at most keep the value well inside an int for atoi.
    if (p == end || end - p > 6) return false;
    *count = std::atoi(std::string(p, size_t(end - p)).c_str());
    return true;
}

bool razevoz_parse_comms_word(const char *line, uint32_t *word) {
    while (*line == ' ' || *line == '\t') line++;
    const char *p = line;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const char *digits = p;
    while (std::isxdigit((unsigned char)*p)) p++;
    const char *end = p;
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    // At least one digit, at most eight, and nothing but blanks after them: "0x1F" gives 31, while
    // "0x" and "123456789" are refused.
    if (end == digits || end - digits > 8 || *p) return false;
    *word = uint32_t(std::strtoul(digits, nullptr, 16));
    return true;
}

// The caller's array must have room for RAZEVOZ_COMMS_WORDS words.
int razevoz_comms_read(uint32_t *values, int *count, razevoz_stop *stop) {
    *count = 0;
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    comms_answer a;
    a.values = values;
    int rc = razevoz_send_command(
        c, "comm -d\n",
        [](const char *line, void *ctx) {
            auto *a = static_cast<comms_answer *>(ctx);
            if (!a->counted) {
                a->counted = true;
                if (!razevoz_parse_comms_count(line, &a->announced)) a->bad = true;
                return;
            }
            uint32_t w;
            // Words beyond the array's room are dropped, which leaves stored below a larger
            // announced count and so fails the final comparison.
            if (!razevoz_parse_comms_word(line, &w)) a->bad = true;
            else if (a->stored < RAZEVOZ_COMMS_WORDS) a->values[a->stored++] = w;
        },
        &a);
    if (rc) return rc;
    if ((rc = razevoz_check_messages(razevoz_no_table, stop))) return rc;
    if (a.bad || !a.counted) return RZ_BAD_ANSWER;
    *count = a.stored;
    // On a mismatch *count still tells how many words were stored.
    return a.stored == a.announced ? 0 : RZ_BAD_ANSWER;
}

int razevoz_comms_write(const uint32_t *values, int count, razevoz_stop *stop) {
    // An empty write succeeds before the connection is even looked at.
    if (count <= 0) return 0;
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    std::string cmd = "comm -m " + std::to_string(count);
    char part[16];
    for (int i = 0; i < count; i++) {
        // The words 0x10 and 0xFF produce "comm -m 2 10 ff".
        std::snprintf(part, sizeof part, " %x", values[i]);
        cmd += part;
    }
    cmd += "\n";
    int rc = razevoz_send_command(c, cmd.c_str());
    return rc ? rc : razevoz_check_messages(razevoz_no_table, stop);
}

int razevoz_comms_free(int *free_count, razevoz_stop *stop) {
    *free_count = 0;
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    struct waiting {
        int count = -1;
    } w;
    int rc = razevoz_send_command(
        c, "comm -w\n",
        [](const char *line, void *ctx) {
            auto *w = static_cast<waiting *>(ctx);
            int n;
            // The first line that parses as a count wins; -1 means none has come yet.
            if (w->count < 0 && razevoz_parse_comms_count(line, &n)) w->count = n;
        },
        &w);
    if (rc) return rc;
    if ((rc = razevoz_check_messages(razevoz_no_table, stop))) return rc;
    // Keeps the subtraction below within 0 to RAZEVOZ_COMMS_WORDS.
    if (w.count < 0 || w.count > RAZEVOZ_COMMS_WORDS) return RZ_BAD_ANSWER;
    *free_count = RAZEVOZ_COMMS_WORDS - w.count;
    return 0;
}

int razevoz_comms_switch(razevoz_session *s, int to_host, int removing) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return 0;
    // Must run before the block below, which may switch the channel off and clear comms_on.
    if (s->comms_on && removing) razevoz_send_command(c, to_host ? "comm -w\n" : "comm -d\n");
    const bool any = s->to_host || s->from_host;
    if (any && !s->comms_on) {
        razevoz_send_command(c, "cf comms=on\n");
        s->comms_on = 1;
    } else if (!any && s->comms_on) {
        razevoz_send_command(c, "cf comms=off\n");
        s->comms_on = 0;
    }
    return 0;
}

// *on is written only when a line holds "cf comms=", so the caller should set it beforehand.
int razevoz_comms_state(uint32_t *on) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    int rc = razevoz_send_command(
        c, "cf comms\n",
        [](const char *line, void *ctx) {
            if (std::strstr(line, "cf comms=")) *static_cast<uint32_t *>(ctx) = std::strstr(line, "on") ? 1 : 0;
        },
        on);
    if (!rc) razevoz_check_messages(razevoz_no_table, nullptr);
    return rc;
}

void razevoz_comms_reset(razevoz_session *s) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c || !s || !s->comms_on) return;
    razevoz_send_command(c, "comm -d\n");
    razevoz_send_command(c, "comm -r\n");
}
