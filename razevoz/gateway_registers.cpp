// Processor registers by mode through the probe's "reg" command, and the
// trace macrocell's through "treg".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gateway.h"

namespace {

// Lookups match on nibble, the low four bits of a mode. A row's position is the index that
// razevoz_is_banked() works with.
struct mode_row {
    uint32_t nibble, mode;
    const char *suffix;
};
// The order carries meaning: row 0 has no banked registers and row 1 banks r8 to r14, so rows
// cannot be moved freely.
const mode_row kModes[] = {
    {0x0, 0x10, "_usr"}, {0x1, 0x11, "_fiq"}, {0x2, 0x12, "_irq"},
    {0x3, 0x13, "_svc"}, {0x7, 0x17, "_abt"}, {0xB, 0x1B, "_und"},
};

// The row is the bank and the column the mask bit. A name starting with an underscore marks a slot
// without a register, which the JOX routines refuse: bank 0, bit 4 is such a slot.
const char *const kJox[8][16] = {
    {"e0", "e1", "e2", "e3", "_4", "_5", "_6", "_7", "t0", "t1", "f2", "f3", "v0", "v1", "v2", "v3"},
    {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15"},
    {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"},
    {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15"},
    {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m11", "m12", "m13", "m14", "m15"},
    {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "_12", "_13", "_14", "_15"},
    {"s0", "s1", "s2", "s3", "s4", "_5", "_6", "_7", "x0", "x1", "x2", "x3", "_12", "_13", "_14", "_15"},
    {"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "_8", "_9", "_10", "_11", "_12", "_13", "_14", "_15"},
};

struct query {
    std::vector<uint32_t> values;
    int treg;
    // Stays set after the first unreadable line; later lines are then ignored.
    bool bad = false;
};

// Asks the probe for cpsr and keeps its low five bits: 0x600000D3 gives 0x13, the _svc row.
int current_mode(uint32_t *mode) {
    uint32_t cpsr = 0;
    int rc = razevoz_register_query("reg cpsr\n", 1, &cpsr, 0);
    *mode = cpsr & 0x1F;
    return rc;
}

// Accepts lower-case letters only, which hex_value() relies on when it subtracts 'a'.
bool is_hex(char ch) { return std::isdigit((unsigned char)ch) || (ch >= 'a' && ch <= 'f'); }

bool hex_value(const char *p, const char *end, uint32_t *value) {
    // Eight digits fill 32 bits; a ninth would push the top one out.
    if (p == end || end - p > 8) return false;
    uint32_t v = 0;
    for (; p < end; p++) v = v << 4 | uint32_t(std::isdigit((unsigned char)*p) ? *p - '0' : *p - 'a' + 10);
    *value = v;
    return true;
}

}  // namespace

// A mode matching no row falls back to 0, so the result can always index the table: 0x13 gives 3,
// 0x1F gives 0.
int razevoz_mode_index(uint32_t mode) {
    for (int i = 0; i < 6; i++)
        if (kModes[i].nibble == (mode & 0xF)) return i;
    return 0;
}

int razevoz_mode_suffix(uint32_t mode, const char **suffix) {
    int i = razevoz_mode_index(mode);
    *suffix = kModes[i].suffix;
    return i;
}

// Tells whether a register needs the mode suffix. With index 1, r8 is banked; with index 3 it is
// not, but r13 is.
int razevoz_is_banked(int reg, int index) {
    if (index == 0) return 0;
    if (reg == 18) return 1;
    if (index == 1) return reg >= 8 && reg <= 14;
    return reg == 13 || reg == 14;
}

bool razevoz_parse_register_line(const char *line, int treg, uint32_t *value) {
    // Trace answers are read from the end: the run of hex digits that closes the line is the
    // value, so =0x1f gives 1f.
    if (treg) {
        const char *eq = std::strchr(line, '=');
        if (!eq) return false;
        const char *end = line + std::strlen(line);
        const char *p = end;
        while (p > eq + 1 && is_hex(p[-1])) p--;
        return hex_value(p, end, value);
    }
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (std::strncmp(p, "reg", 3) != 0 || (p[3] != ' ' && p[3] != '\t')) return false;
    p += 3;
    while (*p == ' ' || *p == '\t') p++;
    const char *word_end = p;
    while (*word_end && *word_end != ' ' && *word_end != '\t') word_end++;
    // The search stops at the end of the word, so an equals sign later in the line is not picked
    // up.
    const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(word_end - p)));
    if (!eq) return false;
    const char *digits = eq + 1, *q = digits;
    while (q < word_end && is_hex(*q)) q++;
    // Here everything after the equals sign must be hex, so r0=12z is rejected instead of being
    // read as 12.
    if (q != word_end) return false;
    return hex_value(digits, q, value);
}

// Sends one command and gathers a value from each answer line. values is written after all checks
// pass, so a failed query leaves it untouched. The collector lives on this stack frame and is
// reached through ctx.
int razevoz_register_query(const char *command, int expected, uint32_t *values, int treg) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    query q;
    q.treg = treg;
    int rc = razevoz_send_command(
        c, command,
        [](const char *line, void *ctx) {
            auto *q = static_cast<query *>(ctx);
            uint32_t v;
            if (q->bad) return;
            if (!razevoz_parse_register_line(line, q->treg, &v)) q->bad = true;
            else q->values.push_back(v);
        },
        &q);
    if (rc) return rc;
    // A message from the probe takes precedence over a wrong count, as it says more about why
    // values are absent.
    rc = razevoz_check_messages(razevoz_register_table, nullptr);
    if (rc) return rc;
    if (q.bad || q.values.size() != size_t(expected)) return RZ_BAD_ANSWER;
    for (int i = 0; i < expected; i++) values[i] = q.values[size_t(i)];
    return 0;
}

// Names are added from the lowest mask bit up, and answers are stored in that order. Mode 0x13
// with mask 0x6001 sends reg r0 r13_svc r14_svc and fills values[0] to values[2].
int ReadRegisters(uint32_t mode, uint32_t mask, uint32_t *values) {
    if (mode == QEVMode_Current) {
        if (int rc = current_mode(&mode)) return rc;
    }
    const char *suffix;
    int index = razevoz_mode_suffix(mode, &suffix);
    std::string cmd = "reg";
    int names = 0;
    char part[32];
    for (int j = 0; j < 16; j++) {
        if (!(mask & (1u << j))) continue;
        // The plain format ignores the extra suffix argument, which printf functions allow.
        std::snprintf(part, sizeof part, razevoz_is_banked(j, index) ? " r%d%s" : " r%d", j, suffix);
        cmd += part;
        names++;
    }
    if (mask & 0x10000) {
        cmd += " pc";
        names++;
    }
    if (mask & 0x20000) {
        cmd += " cpsr";
        names++;
    }
    // Row 0 has no spsr, so cpsr is asked for in its place to keep the answer count right; the
    // call still ends in RZ_BAD_REGISTER below, with values filled.
    if (mask & 0x40000) {
        cmd += index ? std::string(" spsr") + suffix : std::string(" cpsr");
        names++;
    }
    if (!names) {
        razevoz_debug_output("ReadRegisters: No registers specified to this command\n");
        return 0;
    }
    cmd += "\n";
    int rc = razevoz_register_query(cmd.c_str(), names, values, 0);
    if (!rc && index == 0 && (mask & 0x40000)) rc = RZ_BAD_REGISTER;
    return rc;
}

int WriteRegisters(razevoz_session *s, uint32_t mode, uint32_t mask, const uint32_t *values, int comms_reset) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    if (mode == QEVMode_Current) {
        if (int rc = current_mode(&mode)) return rc;
    }
    const char *suffix;
    int index = razevoz_mode_suffix(mode, &suffix);
    // A write is refused before anything is sent, unlike the read, which fills values first.
    if ((mask & 0x40000) && index == 0) return RZ_BAD_REGISTER;
    std::string cmd = "reg";
    char part[48];
    int names = 0;
    for (int j = 0; j < 16; j++) {
        if (!(mask & (1u << j))) continue;
        // values advances once per set bit, so the array is packed in the same order ReadRegisters
        // uses.
        if (razevoz_is_banked(j, index)) std::snprintf(part, sizeof part, " r%d%s=%x", j, suffix, *values++);
        else std::snprintf(part, sizeof part, " r%d=%x", j, *values++);
        cmd += part;
        names++;
    }
    if (mask & 0x10000) {
        std::snprintf(part, sizeof part, " pc=%x", *values++);
        cmd += part;
        names++;
    }
    if (mask & 0x20000) {
        std::snprintf(part, sizeof part, " cpsr=%x", *values++);
        cmd += part;
        names++;
    }
    if (mask & 0x40000) {
        std::snprintf(part, sizeof part, " spsr%s=%x", suffix, *values++);
        cmd += part;
        names++;
    }
    if (!names) {
        razevoz_debug_output("WriteRegisters: No registers specified to this command\n");
        return 0;
    }
    cmd += "\n";
    int rc = razevoz_send_command(c, cmd.c_str());
    if (!rc) rc = razevoz_check_messages(razevoz_register_table, nullptr);
    // A new pc restarts the program's side of the comms channel.
    if ((mask & 0x10000) && comms_reset) razevoz_comms_reset(s);
    return rc;
}

// Each register is a command of its own, so a failure partway leaves the earlier entries of values
// filled.
int ReadJOXRegisters(uint32_t bank, uint32_t mask, uint32_t *values) {
    if (bank > 7) return RZ_BAD_REGISTER;
    bool any = false;
    for (int j = 0; j < 16; j++) {
        if (!(mask & (1u << j))) continue;
        any = true;
        const char *name = kJox[bank][j];
        // Found when the loop reaches the slot, after lower registers have been read.
        if (name[0] == '_') return RZ_BAD_REGISTER;
        std::string cmd = std::string("treg ") + name + "\n";
        if (int rc = razevoz_register_query(cmd.c_str(), 1, values++, 1)) return rc;
    }
    if (!any) razevoz_debug_output("ReadJOXRegisters: No registers specified to this command\n");
    return 0;
}

// Stops at the first failure; registers already written keep their new values.
int WriteJOXRegisters(uint32_t bank, uint32_t mask, const uint32_t *values) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    if (bank > 7) return RZ_BAD_REGISTER;
    for (int j = 0; j < 16; j++) {
        if (!(mask & (1u << j))) continue;
        const char *name = kJox[bank][j];
        if (name[0] == '_') return RZ_BAD_REGISTER;
        char cmd[48];
        std::snprintf(cmd, sizeof cmd, "treg %s=%x\n", name, *values++);
        int rc = razevoz_send_command(c, cmd);
        if (!rc) rc = razevoz_check_messages(razevoz_register_table, nullptr);
        if (rc) return rc;
    }
    return 0;
}
