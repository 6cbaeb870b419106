// Coprocessors: the probe reaches their registers only through
// descriptions sent with "cpdesc"; registers move with "cpreg".
// Coprocessor 15 has three banked registers whose transfer depends on a
// selection the host keeps here.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gateway.h"
#include "platform/dynlib.h"

// Carries coprocessor descriptions and register values between host and probe.
// razevoz_load_coprocessors gets descriptions from a module, sends them on, and keeps those of
// coprocessor 15 in g_cp15 with its three banked register numbers; razevoz_request_coprocessor
// goes the other way and parses the probe's listing. razevoz_coprocessor_registers relies on that
// kept state to tell banked registers from plain ones, so the load has to come first. The two
// selections here are added to the field sent for the second and third banked registers.
uint32_t razevoz_cp15_cache_selected = 0, razevoz_cp15_area_selected = 0;

namespace {

constexpr uint32_t kCapacity = 32;

// Laid out as QEVCoProDesc with room for kCapacity entries.
struct description_store {
    uint32_t count = 0;
    QEVCoProDescEntry entries[kCapacity] = {};
    // The cast holds only while count and entries match QEVCoProDesc in order and type; a member
    // put before them would shift everything the callee writes.
    QEVCoProDesc *desc() { return reinterpret_cast<QEVCoProDesc *>(this); }
};

bool g_cp15_present = false;
description_store g_cp15;
// -1 equals no register from 0 to 15, so an unset number never marks a register as banked.
int g_register_a = -1, g_register_b = -1, g_register_c = -1;

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    // For blank text both searches give npos, so testing the first is enough.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A decimal number filling the text; false otherwise.
bool decimal(const std::string &text, unsigned long limit, uint32_t *out) {
    // Ten digits are enough for 4294967295, the largest 32-bit value.
    if (text.empty() || text.size() > 10) return false;
    for (char ch : text)
        if (!std::isdigit((unsigned char)ch)) return false;
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > limit) return false;
    *out = uint32_t(v);
    return true;
}

// The hexadecimal number that ends the text, back to an "x" or a blank.
bool trailing_hex(const std::string &text, uint32_t *out) {
    std::string t = trim(text);
    size_t p = t.size();
    while (p > 0 && std::isxdigit((unsigned char)t[p - 1])) p--;
    // "0x1F": the x stops the digits, and so does the 0 before it.
    if (p == t.size() || t.size() - p > 8) return false;
    // An "=" may also stand before the digits, and so may nothing at all. "0x1F" gives 31, but
    // "q9" is refused.
    if (p > 0 && t[p - 1] != 'x' && t[p - 1] != 'X' && t[p - 1] != ' ' && t[p - 1] != '=') return false;
    *out = uint32_t(std::strtoul(t.c_str() + p, nullptr, 16));
    return true;
}

// The index of a name is the field number parser::field branches on, so the order here, and the
// six in field_at, must keep step with it.
const char *const kFieldNames[] = {"Register Range", "Register", "Size", "Access", "CPRT", "CPDT"};

// The field name at position i followed by ":", or -1.
int field_at(const std::string &line, size_t i) {
    for (int f = 0; f < 6; f++) {
        size_t n = std::strlen(kFieldNames[f]);
        // The colon test keeps "Register" from matching at the start of "Register Range:".
        if (line.compare(i, n, kFieldNames[f]) == 0 && i + n < line.size() && line[i + n] == ':') return f;
    }
    return -1;
}

// Builds entries from listing lines, with state that carries over from line to line: a register
// field opens an entry and the fields after it fill that same entry. started goes on counting past
// the capacity, so surplus entries are still checked for form but land in scratch. With a capacity
// of 2 and three registers, the third goes to scratch and the caller's array is left alone.
struct parser {
    QEVCoProDesc *out;
    uint32_t capacity;
    uint32_t started = 0;
    QEVCoProDescEntry scratch{};  // an entry past the capacity goes here

    QEVCoProDescEntry *current() {
        if (!started) return nullptr;
        // started counts from 1, so the first entry is entries[0].
        return started <= capacity ? &out->entries[started - 1] : &scratch;
    }
    // Clears the new entry, which matters because access bits are later ORed in and the caller's
    // record or scratch may hold older values.
    QEVCoProDescEntry *start() {
        started++;
        QEVCoProDescEntry *e = current();
        *e = QEVCoProDescEntry{};
        return e;
    }

    // Returns false for a malformed value, which ends the whole parse. Fields 0 and 1 open an
    // entry; the others need one to be open already.
    bool field(int f, const std::string &value) {
        if (value.empty()) return false;
        if (f == 0 || f == 1) {
            uint32_t first, last;
            if (f == 1) {
                if (!decimal(value, 0xFFFF, &first)) return false;
                last = first;
            } else {
                // "0..7" splits into first 0 and last 7. Since decimal takes digits only, blanks
                // around the dots make the value fail.
                size_t dots = value.find("..");
                if (dots == std::string::npos || !decimal(value.substr(0, dots), 0xFFFF, &first) ||
                    !decimal(value.substr(dots + 2), 0xFFFF, &last))
                    return false;
            }
            // The entry is opened only after both numbers parsed, so a bad range adds none.
            QEVCoProDescEntry *e = start();
            e->first_register = uint16_t(first);
            e->last_register = uint16_t(last);
            return true;
        }
        QEVCoProDescEntry *e = current();
        if (!e) return false;
        switch (f) {
        case 2: return decimal(value, 0xFFFFFFFFul, &e->size);
        // Bit 1 is read and bit 2 is write, the same bits razevoz_send_coprocessor turns into R, W
        // or B.
        case 3:
            if (value == "Read") e->access |= 1;
            else if (value == "Write") e->access |= 2;
            else if (value == "Read/Write") e->access |= 3;
            else return false;
            return true;
        // A comma-separated list of name=hex pairs, each value at most 0xFF.
        // "read0=0x10,write1=0x2" sets read0 to 16 and write1 to 2. A pair with some other name
        // must still have a valid value but is otherwise passed over.
        case 4: {
            size_t begin = 0;
            for (;;) {
                size_t comma = value.find(',', begin);
                std::string pair = value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
                size_t eq = pair.find('=');
                if (eq == std::string::npos) return false;
                std::string name = trim(pair.substr(0, eq));
                uint32_t v;
                if (!trailing_hex(pair.substr(eq + 1), &v) || v > 0xFF) return false;
                if (name == "read0") e->read0 = uint8_t(v);
                else if (name == "read1") e->read1 = uint8_t(v);
                else if (name == "write0") e->write0 = uint8_t(v);
                else if (name == "write1") e->write1 = uint8_t(v);
                if (comma == std::string::npos) return true;
                begin = comma + 1;
            }
        }
        // The two values are taken by position after the first and second "=", whatever names
        // stand before them. They share read0 and read1 with the CPRT form; access bit 4 tells the
        // two apart when the entry is sent.
        default: {
            // eq2 also becomes npos when there is no first "=", so the one test below covers both.
            size_t eq1 = value.find('='), eq2 = eq1 == std::string::npos ? eq1 : value.find('=', eq1 + 1);
            if (eq2 == std::string::npos) return false;
            uint32_t r0, r1;
            char *end;
            r0 = uint32_t(std::strtoul(value.c_str() + eq1 + 1, &end, 16));
            // strtoul leaves end at its start when it finds no digits; otherwise it stops at
            // whatever follows the number, such as a comma.
            if (end == value.c_str() + eq1 + 1 || r0 > 0xFF) return false;
            r1 = uint32_t(std::strtoul(value.c_str() + eq2 + 1, &end, 16));
            if (end == value.c_str() + eq2 + 1 || r1 > 0xFF) return false;
            e->read0 = uint8_t(r0);
            e->read1 = uint8_t(r1);
            e->access |= 4;  // moved by a data transfer
            return true;
        }
        }
    }

    // One line may hold several fields. In "Register: 5 Size: 4" the first value starts at
    // position 9 and runs to the "S" at 12, which trims to "5"; the loop then goes on at "Size:".
    bool line(const std::string &text) {
        size_t i = text.find_first_not_of(" \t\r");
        if (i == std::string::npos) return true;  // empty lines carry nothing
        while (i < text.size()) {
            int f = field_at(text, i);
            if (f < 0) return false;
            size_t value_start = i + std::strlen(kFieldNames[f]) + 1, next = value_start;
            // A name ends the value only when a space comes right before it, so the same letters
            // inside a word do not split it.
            for (; next < text.size(); next++)
                if (text[next - 1] == ' ' && field_at(text, next) >= 0) break;
            if (!field(f, trim(text.substr(value_start, next - value_start)))) return false;
            i = next;
        }
        return true;
    }
};

// A failed send is returned as it is; the probe's messages are looked up in the table only after a
// good one.
int send_checked(const std::string &cmd, const razevoz_error_pair *table) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    int rc = razevoz_send_command(c, cmd.c_str());
    return rc ? rc : razevoz_check_messages(table, nullptr);
}

// Takes one to eight bare hex digits. A "0x" prefix is refused, unlike in
// razevoz_parse_comms_word.
bool hex_line(const char *line, uint32_t *value) {
    std::string t = trim(line);
    if (t.empty() || t.size() > 8) return false;
    for (char ch : t)
        if (!std::isxdigit((unsigned char)ch)) return false;
    *value = uint32_t(std::strtoul(t.c_str(), nullptr, 16));
    return true;
}

// Sends a read line and takes exactly expected values.
int read_values(const std::string &cmd, uint32_t *values, uint32_t expected) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    struct collect {
        std::vector<uint32_t> values;
        bool bad = false;
    } got;
    int rc = razevoz_send_command(
        c, cmd.c_str(),
        [](const char *line, void *ctx) {
            auto *g = static_cast<collect *>(ctx);
            uint32_t v;
            if (g->bad) return;
            // The size limit keeps a runaway answer from growing the vector without bound.
            if (!hex_line(line, &v) || g->values.size() >= RAZEVOZ_COMMS_WORDS) g->bad = true;
            else g->values.push_back(v);
        },
        &got);
    if (rc) return rc;
    if ((rc = razevoz_check_messages(razevoz_copro_table, nullptr))) return rc;
    // Nothing is copied until the number of values is right, so the caller's array stays untouched
    // on failure.
    if (got.bad || got.values.size() != expected) return RZ_BAD_ANSWER;
    for (uint32_t i = 0; i < expected; i++) values[i] = got.values[i];
    return 0;
}

}  // namespace

// After this no register counts as banked, and both of the checks below return false until the
// next load.
void razevoz_reset_cp15() {
    g_cp15_present = false;
    g_cp15 = description_store{};
    g_register_a = g_register_b = g_register_c = -1;
}

bool razevoz_cp15_cache_known() { return g_register_b >= 0; }
bool razevoz_cp15_area_known() { return g_register_c >= 0; }

// Compares only the first register of an entry: one for 0..7 is found by 0 but not by 3. Returns
// -1 for no match or a null description.
int razevoz_find_coprocessor_entry(uint32_t reg, const QEVCoProDesc *d) {
    for (uint32_t i = 0; d && i < d->count; i++)
        if (d->entries[i].first_register == reg) return int(i);
    return -1;
}

// Sends one cpdesc line per entry. Coprocessor 15, registers 0..7, size 4 and access 3 give
// "cpdesc -r 15 B 0..7 4" followed by read0, read1, write0 and write1 in hex.
int razevoz_send_coprocessor(const QEVCoProDesc *d, uint32_t cp) {
    if (!d) return RZ_NO_DESCRIPTION;
    int rc = 0;
    char part[64];
    for (uint32_t i = 0; i < d->count; i++) {
        const QEVCoProDescEntry &e = d->entries[i];
        const bool r = e.access & 1, w = e.access & 2, dt = e.access & 4;
        std::string line = dt ? "cpdesc -d" : "cpdesc -r";
        std::snprintf(part, sizeof part, " %u", cp);
        line += part;
        line += r && w ? " B" : r ? " R" : w ? " W" : "";
        if (e.first_register == e.last_register) std::snprintf(part, sizeof part, " %u", e.first_register);
        else std::snprintf(part, sizeof part, " %u..%u", e.first_register, e.last_register);
        line += part;
        std::snprintf(part, sizeof part, " %u", e.size);
        line += part;
        // The data-transfer bit is tested first, so such an entry sends only read0 and read1 even
        // if it can also be written.
        if (dt || (r && !w)) std::snprintf(part, sizeof part, " %x %x", e.read0, e.read1);
        else if (r && w) std::snprintf(part, sizeof part, " %x %x %x %x", e.read0, e.read1, e.write0, e.write1);
        else if (w) std::snprintf(part, sizeof part, " %x %x", e.write0, e.write1);
        else part[0] = '\0';
        line += part;
        line += "\n";
        rc = send_checked(line, razevoz_copro_table);
    }
    return rc;
}

// Stops at the first bad line; the entries opened until then stay in the record and are counted.
int razevoz_parse_coprocessor_lines(const std::string *lines, size_t count, QEVCoProDesc *d, uint32_t capacity) {
    parser p{d, capacity};
    bool ok = true;
    for (size_t i = 0; i < count && ok; i++) ok = p.line(lines[i]);
    // started may exceed the capacity, but the entries beyond it went to scratch and must not be
    // counted.
    d->count = p.started < capacity ? p.started : capacity;
    return ok ? 0 : RZ_BAD_ANSWER;
}

// d->count is both input and output: the room in entries on the way in, the number filled on the
// way out. It must be set before the call.
int razevoz_request_coprocessor(QEVCoProDesc *d, uint32_t cp) {
    if (!d) return RZ_NO_DESCRIPTION;
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    const uint32_t capacity = d->count;  // the caller's record holds this many entries
    char cmd[32];
    std::snprintf(cmd, sizeof cmd, "cpdesc %u\n", cp);
    std::vector<std::string> lines;
    int rc = razevoz_send_command(
        c, cmd, [](const char *line, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(line); },
        &lines);
    if (rc) return rc;
    // The first answer line is not part of the listing and is skipped; with nothing after it the
    // record is simply empty.
    int parsed = lines.size() > 1 ? razevoz_parse_coprocessor_lines(lines.data() + 1, lines.size() - 1, d, capacity)
                                  : (d->count = 0, 0);
    rc = razevoz_check_messages(razevoz_copro_table, nullptr);
    // The messages are read even when parsing failed, but the parse error is the one returned.
    return parsed ? parsed : rc;
}

int razevoz_clear_coprocessors() {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return 0;
    if (razevoz_send_command(c, "cpdesc -c\n") == 0) razevoz_check_messages(razevoz_no_table, nullptr);
    return 0;
}

// Takes over the module and frees it on every path, so the caller must not use it or its functions
// afterwards.
int razevoz_load_coprocessors(void *module) {
    using valid_fn = uint32_t (*)(uint32_t);
    using registers_fn = uint32_t (*)(uint32_t, QEVCoProDesc *);
    using banked_fn = int32_t (*)(uint32_t);
    auto valid = reinterpret_cast<valid_fn>(zel::dl_symbol(module, "IsValidCoprocessor"));
    auto registers = reinterpret_cast<registers_fn>(zel::dl_symbol(module, "ReturnCoproRegisters"));
    auto banked = reinterpret_cast<banked_fn>(zel::dl_symbol(module, "ReturnBankedCP15Registers"));
    int rc = 0;
    if (!valid || !registers || !banked) {
        rc = RZ_OLD_CONFIG;
    } else {
        // Reached only once all three functions were found, so an unusable module sends the probe
        // nothing.
        razevoz_clear_coprocessors();
        for (uint32_t n = 0; n < 16; n++) {
            if (!valid(n)) continue;
            description_store local;
            // Coprocessor 15 is filled straight into the global because register transfers look it
            // up later; the others need to last only until they are sent.
            description_store &record = n == 15 ? g_cp15 : local;
            record = description_store{};
            // Tells the module how much room there is; it is expected to put the real number in
            // its place.
            record.count = kCapacity;
            if (n == 15) {
                g_cp15_present = true;
                g_register_a = banked(0);
                g_register_b = banked(1);
                g_register_c = banked(2);
            }
            const uint32_t filled = registers(n, record.desc());
            // Later loops run to count, so it must not pass the end of the array whatever the
            // module stored.
            if (record.count > kCapacity) record.count = kCapacity;
            if (!filled) {
                // count still holds the capacity or some other leftover here; zero makes later
                // lookups find nothing.
                if (n == 15) record.count = 0;
                continue;
            }
            rc = razevoz_send_coprocessor(record.desc(), n);
        }
    }
    zel::dl_free(module);
    return rc;
}

// values holds one word per set bit among the low 16 of mask, in ascending register order.
// Neighbouring plain registers share a command: reading coprocessor 14 with mask 0x2F sends "cpreg
// 14 0..3" and then "cpreg 14 5". Banked registers go one at a time, and the first error ends the
// loop.
int razevoz_coprocessor_registers(int read, uint32_t cp, uint32_t mask, uint32_t *values) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    auto special = [&](int k) {
        return cp == 15 && g_cp15_present && (k == g_register_a || k == g_register_b || k == g_register_c);
    };
    char part[64];
    std::snprintf(part, sizeof part, read ? "cpreg %u " : "cpreg -s %u ", cp);
    const std::string prefix = part;
    int rc = 0;
    for (int k = 0; k < 16 && !rc;) {
        if (!(mask & (1u << k))) {
            k++;
            continue;
        }
        if (special(k)) {
            int entry = razevoz_find_coprocessor_entry(uint32_t(k), g_cp15.desc());
            // A banked register needs an entry starting at exactly its number, since the base of
            // the field comes from there.
            if (entry < 0) return RZ_UNKNOWN_COPRO;
            const QEVCoProDescEntry &e = g_cp15.entries[entry];
            uint32_t field = read ? e.read0 : e.write0;
            if (k == g_register_a) {
                // Reads add 32 regardless; for a write the low bit of the value decides, and the
                // shift below then removes that bit. Writing 0x13 adds 32 and sends 9.
                if (read || (*values & 1)) field += 32;
            } else if (k == g_register_b) {
                field += razevoz_cp15_cache_selected;
            } else {
                field += razevoz_cp15_area_selected;
            }
            if (read) {
                std::snprintf(part, sizeof part, "cpreg -r %x %u %d\n", field, cp, k);
                rc = read_values(part, values++, 1);
            } else {
                const uint32_t v = k == g_register_a ? *values >> 1 : *values;
                values++;
                std::snprintf(part, sizeof part, "cpreg -s -w %x %u %d %x\n", field, cp, k, v);
                rc = razevoz_send_command(c, part);
            }
            k++;
            continue;
        }
        // A run ends at a clear bit or at a banked register, which the next pass of the outer loop
        // handles. Since bit k is set and plain here, the run holds at least one register.
        const int first = k;
        while (k < 16 && (mask & (1u << k)) && !special(k)) k++;
        const int last = k - 1;
        std::string line = prefix;
        if (first == last) std::snprintf(part, sizeof part, "%d", first);
        else std::snprintf(part, sizeof part, "%d..%d", first, last);
        line += part;
        if (read) {
            line += "\n";
            rc = read_values(line, values, uint32_t(last - first + 1));
            values += last - first + 1;
        } else {
            for (int j = first; j <= last; j++) {
                std::snprintf(part, sizeof part, " %x", *values++);
                line += part;
            }
            line += "\n";
            rc = razevoz_send_command(c, line.c_str());
        }
    }
    return rc;
}
