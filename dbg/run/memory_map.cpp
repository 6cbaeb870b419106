/*
 * Reads memory-map text files into linked lists of regions, hands the regions and the processor
 * speed to the target, and routes info requests either to debugger variables or to the target.
 * Small parsers move one cursor along a line field by field; the first bad field fails the line,
 * and a bad line fails the file. A list that is to be sent is first hung on the debugger root,
 * which owns it until the next send or the finalise handler frees it.
 */
#include "dbg/run/memory_map.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbg/target/dbg_errors.h"
#include "dbg/run/expressions.h"
#include "dbg/image/type_records.h"
#include "dbg/run/values.h"
#include "runtime/strutil.h"
#include "runtime/toolconf.h"

namespace {

constexpr size_t kLineMax = 255;

const char *skip(const char *p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// A number of at most 32 bits; false when there is none or it is larger.
bool number(const char *&p, int base, uint32_t *out) {
    // strtoull would accept leading white space and a sign; this test turns away "-1" and "+1"
    // before it sees them.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, base);
    // FFFFFFFF is the largest hexadecimal value taken; 100000000 fails. The cursor moves only on
    // success.
    if (end == p || errno || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    p = end;
    return true;
}

// A word ending at white space or the end of the line.
std::string word(const char *&p) {
    const char *start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) p++;
    return std::string(start, size_t(p - start));
}

// A number stops at the first character that is no digit, so this check is what rejects a field
// such as "8000k".
bool end_of_field(const char *p) { return *p == 0 || std::isspace(static_cast<unsigned char>(*p)); }

int access_of(const std::string &text, uint8_t *out) {
    if (text == "-" || zel::text_compare_nocase(text.c_str(), "none") == 0) {
        *out = 0;
        return 0;
    }
    uint8_t flags = 0;
    for (char c : text) {
        uint8_t bit = 0;
        switch (c) {
        case 'r':
        case 'R': bit = QEVMemAccess_Read; break;
        case 'w':
        case 'W': bit = QEVMemAccess_Write; break;
        case '*': bit = QEVMemAccess_Other; break;
        default: return ErrMess_MapFile_Invalid;
        }
        // A repeated letter is an error: "rw" sets both bits, while "rr" fails at its second
        // letter.
        if (flags & bit) return ErrMess_MapFile_Invalid;
        flags |= bit;
    }
    *out = flags;
    return 0;
}

// "n" or "n/s": the non-sequential time and the sequential one, which
// defaults to it.
bool times(const char *&p, uint32_t *non_seq, uint32_t *seq) {
    if (!std::isdigit(static_cast<unsigned char>(*p)) || !number(p, 10, non_seq)) return false;
    *seq = *non_seq;
    // "150/100" gives 150 and 100, "150" gives 150 for both, and "150/" fails.
    if (*p == '/') {
        p++;
        if (!std::isdigit(static_cast<unsigned char>(*p)) || !number(p, 10, seq)) return false;
    }
    if (!end_of_field(p)) return false;
    p = skip(p);
    return true;
}

// Reads one line of at most kLineMax characters; the rest of a longer
// line is dropped. False at the end of the file.
bool read_line(FILE *file, char *line) {
    if (!std::fgets(line, int(kLineMax + 1), file)) return false;
    size_t n = std::strlen(line);
    // A full buffer without a newline means the line goes on. Its tail is read away here, or the
    // next call would return it as a line of its own.
    if (n == kLineMax && line[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {}
    }
    return true;
}

void free_regions(void *root) {
    auto *r = static_cast<DebuggerRoot *>(root);
    Dbg_FreeMemoryMap(r->regions);
    r->regions = nullptr;
}

}  // namespace

// The line "0 8000 RAM 4 rw 150/100 150" gives start 0, limit 0x8000, width code 2, both access
// bits, read times 150 and 100 and write times 150 and 150. A failing line may leave the region
// partly filled.
int Dbg_ParseMemoryMapLine(const char *line, MemoryRegion *region) {
    const char *p = skip(line);
    QEVMemoryMapRegion &b = region->block;
    uint32_t width = 0;
    if (!number(p, 16, &b.start) || !end_of_field(p)) return ErrMess_MapFile_Invalid;
    p = skip(p);
    if (!number(p, 16, &b.limit) || !end_of_field(p)) return ErrMess_MapFile_Invalid;
    p = skip(p);
    if (!*p) return ErrMess_MapFile_Invalid;
    region->name = word(p).substr(0, kLineMax);
    p = skip(p);
    if (!std::isdigit(static_cast<unsigned char>(*p)) || !number(p, 10, &width) || !end_of_field(p))
        return ErrMess_MapFile_Invalid;
    p = skip(p);
    // The width is given in bytes and stored as its power of two: 1, 2 and 4 become 0, 1 and 2.
    switch (width) {
    case 1: b.width = 0; break;
    case 2: b.width = 1; break;
    case 4: b.width = 2; break;
    default: return ErrMess_MapFile_Invalid;
    }
    if (!*p) return ErrMess_MapFile_Invalid;
    if (access_of(word(p), &b.access)) return ErrMess_MapFile_Invalid;
    p = skip(p);
    if (!times(p, &b.Nread_ns, &b.Sread_ns)) return ErrMess_MapFile_Invalid;
    if (!times(p, &b.Nwrite_ns, &b.Swrite_ns)) return ErrMess_MapFile_Invalid;
    return 0;  // the rest of the line is ignored
}

void Dbg_FreeMemoryMap(MemoryRegion *list) {
    while (list) {
        MemoryRegion *next = list->next;
        delete list;
        list = next;
    }
}

int Dbg_ReadMemoryMap(const char *path, MemoryRegion **out) {
    FILE *file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return ErrMess_MapFile_NotFound;
    MemoryRegion *list = nullptr;
    int result = 0;
    char line[kLineMax + 1];
    while (read_line(file, line)) {
        if (!*skip(line)) continue;
        MemoryRegion parsed;
        if ((result = Dbg_ParseMemoryMapLine(line, &parsed)) != 0) break;
        // Without an output the file is only checked, and no region is allocated.
        if (!out) continue;
        auto *region = new (std::nothrow) MemoryRegion(std::move(parsed));
        if (!region) {
            result = ErrMess_OutOfStore;
            break;
        }
        // The identity is the heap region's own address, so it can be set only after the parsed
        // record has been moved to its final place.
        region->block.identity = reinterpret_cast<uintptr_t>(region);
        region->next = list;
        list = region;
    }
    std::fclose(file);
    if (result || !out) {
        Dbg_FreeMemoryMap(list);
        return result;
    }
    *out = list;
    return 0;
}

int Dbg_CheckMemoryMap(const char *path) { return Dbg_ReadMemoryMap(path, nullptr); }

int Dbg_SendMemoryMap(ProcessorState *state, zel::toolconf_table *config) {
    if (!(state->capabilities & DbgCap_MemoryMap)) return 0;
    DebuggerRoot *root = state->root;
    const char *path = config ? zel::toolconf_lookup(config, "MEMCONFIGTOLOAD") : nullptr;
    if (path && path[0]) {
        MemoryRegion *list = nullptr;
        // The new file is read completely before the old list is freed, so a missing or malformed
        // file leaves the root's map as it was.
        if (int e = Dbg_ReadMemoryMap(path, &list)) return e;
        Dbg_AtFinalise(state, free_regions, root);
        Dbg_FreeMemoryMap(root->regions);
        root->regions = list;
        for (MemoryRegion *r = list; r; r = r->next) {
            uint32_t one = 1;
            // A refused region ends the sending, but the list stays with the root, which still
            // frees it.
            if (Dbg_QEVModuleInfo(state, QEVInfo_MemoryMapRegion, &r->block, &one) != 0) return ErrMess_MemConfig;
        }
    }
    uint32_t speed = config ? static_cast<uint32_t>(zel::toolconf_get_int(config, "CPUSPEED", 0)) : 0;
    Dbg_QEVModuleInfo(state, QEVInfo_CPUSpeed, &speed, nullptr);
    return 0;
}

namespace {

struct VariableCode {
    uint32_t code;
    const char *name;
};
constexpr VariableCode kVariableCodes[] = {
    {384, "$vector_catch"},        {385, "$semihosting_enabled"},      {387, "$semihosting_vector"},
    {390, "$floe_lockedpoints"},   {405, "$safe_non_vector_address"},  {407, "$vector_address"},
    {409, "$cp15_cache_selected"}, {411, "$cp15_current_memory_area"}, {2049, "$qev_log"},
};

}  // namespace

int Dbg_SetVariableByName(ProcessorState *state, const char *name, uint32_t value) {
    ValueDescriptor variable{};
    // The name is evaluated as an expression to find where the variable lives; the value is then
    // wrapped as an unsigned int constant and stored there.
    if (int r = Dbg_EvaluateString(state, state->current_frame, name, 0, &variable)) return r;
    const ValueRecord word{Dbg_BaseTypeWord(BaseType_UnsignedInt), {value, 0, 0, 0}};
    ValueDescriptor constant{};
    Dbg_ValueToConstant(&constant, &word);
    return Dbg_StoreValue(state, &variable, &constant);
}

int Dbg_QEVInfo(ProcessorState *state, uint32_t code, void *arg1, void *arg2) {
    // A code in the table never reaches the target directly: 387 with a pointer to 8 stores 8 in
    // $semihosting_vector. A null arg1 stores 0.
    for (const VariableCode &v : kVariableCodes)
        if (v.code == code)
            return Dbg_SetVariableByName(state, v.name, arg1 ? *static_cast<const uint32_t *>(arg1) : 0);
    return Dbg_QEVModuleInfo(state, code, arg1, arg2);
}
