// The toolbox's own debugger variables: target settings behind QEV info
// codes, the statistics counters, the memory statistics of the memory map
// and the value formatter's format texts.
#include "dbg/run/debugger_variables.h"

#include <algorithm>
#include <cstring>

#include "dbg/image/images.h"
#include "dbg/run/memory_map.h"
#include "dbg/run/regfmt.h"
#include "dbg/image/type_records.h"
#include "dbg/run/value_print.h"
#include "dbg/run/values.h"

namespace {

// Copies as many bytes as a host pointer has, because the value of a string variable is the
// address of its text. The numeric setters take only value[0], which would cut an address wider
// than 32 bits.
const char *text_of(const ValueRecord *v) {
    uintptr_t word = 0;
    std::memcpy(&word, v->value, sizeof word);
    return reinterpret_cast<const char *>(word);
}

// Setters take the value itself as their first argument.
void *word_arg(uint32_t value) { return reinterpret_cast<void *>(uintptr_t(value)); }

// The one door through which this code talks to the target. A result of 0 is success, and a
// nonzero result is handed back by the accessors as their own error.
int info(ProcessorState *p, uint32_t code, void *a1, void *a2) { return Dbg_QEVModuleInfo(p, code, a1, a2); }

// Whether the target answers a code asked with no data of its own (room
// for whatever it writes back).
bool answers(ProcessorState *p, uint32_t code) {
    // The buffers are zeroed and larger than one word because some codes asked here are real
    // getters, such as QEVInfo_GetRestartCodeAddress, which write an answer even though only the
    // return code is looked at.
    alignas(8) uint32_t a1[8] = {}, a2[8] = {};
    return info(p, code, a1, a2) == 0;
}

// A getter: the word it writes through its first argument.
int read_word(ProcessorState *p, uint32_t code, uint32_t *out) {
    alignas(8) uint32_t word[4] = {}, scratch[4] = {};
    // On an error *out stays as the caller left it, so callers must test the result before using
    // the word.
    if (int r = info(p, code, word, scratch)) return r;
    *out = word[0];
    return 0;
}

// A setting read and written through a pair of info codes.
struct InfoPair {
    // The address of a pair travels in location[1] of the variable, so each pair must outlive the
    // variable. The ones below are namespace constants for that reason.
    uint32_t read, write;
};

// Serves every setting that is just a getter and a setter code. As in the other accessors here,
// direction 0 reads and anything else writes. A read goes to the target each time and nothing is
// cached; a write passes the 32-bit value itself in the pointer argument, not the address of it.
int info_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    const auto *codes = reinterpret_cast<const InfoPair *>(d->location[1]);
    if (direction) return info(p, codes->write, word_arg(v->value[0]), nullptr);
    uint32_t word = 0;
    if (int r = read_word(p, codes->read, &word)) return r;
    Dbg_AnswerValue(d, word);
    return 0;
}

// A word kept in the TargetAgent and sent with an info code when written.
struct KeptWord {
    // A pointer to member lets one accessor serve several agent fields: the constant names the
    // field, and the agent is found through the processor at access time.
    uint32_t TargetAgent::*word;
    uint32_t code;
};
const KeptWord vector_catch{&TargetAgent::vector_catch, QEVVector_Catch};
const KeptWord top_of_memory{&TargetAgent::top_of_memory, QEVInfo_SetTopMem};

// Unlike info_access, a read answers from the agent's own copy and does not ask the target.
// Without an agent there is no word to read or write, so both directions fail with
// ErrMess_NotAvailable.
int kept_word_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    const auto *kept = reinterpret_cast<const KeptWord *>(d->location[1]);
    if (!p->agent) return ErrMess_NotAvailable;
    // This is a reference into the agent, so the assignment further down updates the kept word
    // itself.
    uint32_t &word = p->agent->*kept->word;
    if (!direction) {
        Dbg_AnswerValue(d, word);
        return 0;
    }
    word = v->value[0];
    return info(p, kept->code, word_arg(word), nullptr);
}

// Purely local to the agent: neither direction calls the target. A read answers with the address
// of the string's own buffer, which holds only until the arguments next change.
int cmdline_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    if (!p->agent) return ErrMess_NotAvailable;
    if (!direction) {
        Dbg_AnswerValue(d, reinterpret_cast<uintptr_t>(p->agent->arguments.c_str()));
        return 0;
    }
    const char *text = text_of(v);
    // A null text is stored as an empty command line, since a std::string must not be assigned
    // from a null pointer.
    p->agent->arguments = text ? text : "";
    return 0;
}

// Microseconds from the target's {nanoseconds, seconds}, in the
// variable's 32 bits.
int clock_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction) return ErrMess_VarReadOnly;
    if (!(p->capabilities & DbgCap_Bit20)) return ErrMess_NotAvailable;
    alignas(8) uint32_t words[4] = {}, scratch[4] = {};
    if (int r = info(p, QEVInfo_Clock, words, scratch)) return r;
    // words[0] holds nanoseconds and words[1] seconds. For {500000000, 3} the sum is 3000000 +
    // 500000 = 3500000. The division drops any part below a microsecond, and the unsigned
    // arithmetic wraps at 2^32 microseconds, a little under 72 minutes, so differences between two
    // readings should be taken in 32 bits as well.
    Dbg_AnswerValue(d, uint32_t(words[1] * 1000000u + words[0] / 1000u));
    return 0;
}

// There is no read code for this setting, so support is found by performing the write. It sends
// the value the agent already holds, so that the probe brings in no new setting.
bool top_of_memory_offered(ProcessorState *p) {
    return p->agent && info(p, QEVInfo_SetTopMem, word_arg(p->agent->top_of_memory), nullptr) == 0;
}

// Acts as a trigger and not as stored state: it reads as 0, a nonzero write asks for the reset,
// and writing 0 succeeds without calling the target.
int system_reset_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    if (!direction) {
        Dbg_AnswerValue(d, 0);
        return 0;
    }
    return v->value[0] ? info(p, QEVInfo_SystemReset, nullptr, nullptr) : 0;
}

// The user input and output bits: the argument is the bit's number.
int user_bit(ProcessorState *p, uint32_t bit, ValueDescriptor *d) {
    alignas(8) uint32_t value[4] = {};
    // The argument roles differ from read_word: the first argument carries the bit number by value
    // and the answer comes back through the second.
    if (int r = info(p, QEVInfo_GetUserIO, word_arg(bit), value)) return r;
    Dbg_AnswerValue(d, value[0]);
    return 0;
}

// location[1] holds the bit number directly here, not an address as it does for info_access.
int user_input_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction) return ErrMess_VarReadOnly;
    return user_bit(p, uint32_t(d->location[1]), d);
}

int user_output_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    const uint32_t bit = uint32_t(d->location[1]);
    if (!direction) return user_bit(p, bit, d);
    // Both arguments go by value: the bit's number first, then its new state.
    return info(p, QEVInfo_SetUserOutput, word_arg(bit), word_arg(v->value[0]));
}

// Handed to RegFmt_Convert as a bare pointer with no length, so the RegOp_End row has to stay
// last.
const RegFieldDesc vector_catch_layout[] = {
    {"%", RegOp_Literal, 0, 0, 0, 0},
    {"ruspdaife", RegOp_FlagsUp, 0, 0, 8, 0},
    {nullptr, RegOp_End, 0, 0, 0, 0},
};

// Marks a setting that needs no question to the target. It lies outside the use of needs_info as a
// code: a row with this value is never asked about.
constexpr uint32_t NoInfo = 0xFFFFFFFFu;
const InfoPair qev_log{QEVInfo_Log, QEVInfo_SetLog};
const InfoPair semihosting_enabled{QEVSemiHosting_GetState, QEVSemiHosting_SetState};
const InfoPair semihosting_vector{QEVSemiHosting_GetVector, QEVSemiHosting_SetVector};
const InfoPair zel_swi{QEVSemiHosting_GetZelSWI, QEVSemiHosting_SetZelSWI};
const InfoPair quill_swi{QEVSemiHosting_GetQuillSWI, QEVSemiHosting_SetQuillSWI};
const InfoPair dcc_handler{QEVSemiHosting_GetDCCHandlerAddress, QEVSemiHosting_SetDCCHandlerAddress};
const InfoPair locked_points{QEVInfo_GetLockedPoints, QEVInfo_SetLockedPoints};
const InfoPair safe_address{QEVInfo_GetSafeNonVectorAddress, QEVInfo_SetSafeNonVectorAddress};
const InfoPair vector_address{QEVInfo_GetVectorAddress, QEVInfo_SetVectorAddress};
const InfoPair cache_selected{QEVInfo_GetCP15CacheSelected, QEVInfo_SetCP15CacheSelected};
const InfoPair memory_area{QEVInfo_GetCP15CurrentMemoryArea, QEVInfo_SetCP15CurrentMemoryArea};
const InfoPair restart_code{QEVInfo_GetRestartCodeAddress, QEVInfo_SetRestartCodeAddress};
const InfoPair cp_access_code{QEVInfo_GetCPAccessCodeAddress, QEVInfo_SetCPAccessCodeAddress};

// Packs the address of a pair into the integer form that Setting and location[1] use; info_access
// turns it back.
uintptr_t arg(const InfoPair &pair) { return reinterpret_cast<uintptr_t>(&pair); }

// A variable of the table: defined when the processor has every
// capability bit and the target answers the info code (or the check).
struct Setting {
    const char *name;
    // All bits set here must be present in the processor's capabilities; 0 asks for none.
    uint32_t capabilities;
    uint32_t needs_info;
    // An extra check for settings that neither a capability nor a plain question can decide; null
    // means no check.
    bool (*offered)(ProcessorState *);
    ValueAccessor accessor;
    // Its meaning belongs to the accessor beside it: the address of an InfoPair for info_access,
    // of a KeptWord for kept_word_access, a bit number for the user bits, and 0 where the accessor
    // ignores it. Changing the accessor of a row means changing this too.
    uintptr_t argument;
    uint32_t base;
    const RegFieldDesc *layout;
};

// Some rows share one pair: semihosting_zel_swi and zel_swi reach the same setting, as do the two
// quill names. They differ only in the capabilities needed, so a processor with both
// DbgCap_SemiHosting and DbgCap_Bit40 gets both names, and a write through one shows through the
// other.
const Setting settings[] = {
    {"vector_catch", 0, NoInfo, nullptr, kept_word_access, reinterpret_cast<uintptr_t>(&vector_catch),
     BaseType_UnsignedInt, vector_catch_layout},
    {"cmdline", 0, NoInfo, nullptr, cmdline_access, 0, BaseType_String, nullptr},
    {"qev_log", 0, NoInfo, nullptr, info_access, arg(qev_log), BaseType_UnsignedInt, nullptr},
    {"semihosting_enabled", DbgCap_SemiHosting, NoInfo, nullptr, info_access, arg(semihosting_enabled),
     BaseType_UnsignedInt, nullptr},
    {"semihosting_vector", DbgCap_SemiHosting, NoInfo, nullptr, info_access, arg(semihosting_vector),
     BaseType_UnsignedInt, nullptr},
    {"semihosting_zel_swi", DbgCap_SemiHosting | DbgCap_Bit40, NoInfo, nullptr, info_access, arg(zel_swi),
     BaseType_UnsignedInt, nullptr},
    {"semihosting_quill_swi", DbgCap_SemiHosting | DbgCap_Bit40, NoInfo, nullptr, info_access, arg(quill_swi),
     BaseType_UnsignedInt, nullptr},
    {"semihosting_dcchandler_address", DbgCap_SemiHosting, QEVInfo_DCCHandlerSupport, nullptr, info_access,
     arg(dcc_handler), BaseType_UnsignedInt, nullptr},
    {"zel_swi", DbgCap_Bit40, NoInfo, nullptr, info_access, arg(zel_swi), BaseType_UnsignedInt, nullptr},
    {"quill_swi", DbgCap_Bit40, NoInfo, nullptr, info_access, arg(quill_swi), BaseType_UnsignedInt, nullptr},
    {"floe_lockedpoints", DbgCap_Bit8, NoInfo, nullptr, info_access, arg(locked_points), BaseType_UnsignedInt, nullptr},
    {"safe_non_vector_address", DbgCap_Bit8, NoInfo, nullptr, info_access, arg(safe_address), BaseType_UnsignedInt,
     nullptr},
    {"clock", 0, NoInfo, nullptr, clock_access, 0, BaseType_UnsignedInt, nullptr},
    {"top_of_memory", 0, NoInfo, top_of_memory_offered, kept_word_access, reinterpret_cast<uintptr_t>(&top_of_memory),
     BaseType_UnsignedInt, nullptr},
    {"vector_address", 0, QEVInfo_VectorAddressSupport, nullptr, info_access, arg(vector_address), BaseType_UnsignedInt,
     nullptr},
    {"cp15_cache_selected", 0, QEVInfo_CP15CacheSelection, nullptr, info_access, arg(cache_selected),
     BaseType_UnsignedInt, nullptr},
    {"cp15_current_memory_area", 0, QEVInfo_CP15CurrentMemoryArea, nullptr, info_access, arg(memory_area),
     BaseType_UnsignedInt, nullptr},
    {"system_reset", 0, QEVInfo_SystemResetSupport, nullptr, system_reset_access, 0, BaseType_UnsignedInt, nullptr},
    {"plover_restart_code_address", 0, QEVInfo_GetRestartCodeAddress, nullptr, info_access, arg(restart_code),
     BaseType_UnsignedInt, nullptr},
    {"cp_access_code_address", 0, QEVInfo_GetCPAccessCodeAddress, nullptr, info_access, arg(cp_access_code),
     BaseType_UnsignedInt, nullptr},
    {"user_input_bit1", 0, QEVInfo_UserIOSupport, nullptr, user_input_access, 3, BaseType_UnsignedInt, nullptr},
    {"user_input_bit2", 0, QEVInfo_UserIOSupport, nullptr, user_input_access, 4, BaseType_UnsignedInt, nullptr},
    {"user_output_bit1", 0, QEVInfo_UserIOSupport, nullptr, user_output_access, 1, BaseType_UnsignedInt, nullptr},
    {"user_output_bit2", 0, QEVInfo_UserIOSupport, nullptr, user_output_access, 2, BaseType_UnsignedInt, nullptr},
};

// Builds the descriptor behind every variable here. The three location slots are a contract with
// the accessors: the accessor itself, its argument, which they read back from location[1], and the
// processor. The display hook is set only when there is a layout.
int define(ImageRecord *image, ProcessorState *p, const char *name, TypeWord type, ValueAccessor accessor,
           uintptr_t argument, const RegFieldDesc *layout = nullptr) {
    ValueDescriptor d{};
    d.type = type;
    d.storage = Storage_Accessor;
    d.location[0] = reinterpret_cast<uintptr_t>(accessor);
    d.location[1] = argument;
    d.location[2] = reinterpret_cast<uintptr_t>(p);
    if (layout) {
        d.display_hook = RegFmt_Convert;
        d.hook_argument = reinterpret_cast<uintptr_t>(layout);
    }
    return Dbg_CreateVariable(image, name, &d);
}

// Statistics.

void set_slot(char *slot, const char *name) {
    // The slot is a length byte followed by the name, padded with zeros to 32 bytes: "S_Cycles"
    // becomes 8, its eight letters and 23 zeros. Dbg_CounterNameMax must therefore not exceed 31.
    std::memset(slot, 0, 32);
    const size_t n = std::min<size_t>(std::strlen(name), Dbg_CounterNameMax);
    slot[0] = char(n);
    std::memcpy(slot + 1, name, n);
}

// The counter names: the defaults, or those the target gives.
void counter_names(ProcessorState *p) {
    static const char *const defaults[] = {"Instructions", "S_Cycles", "N_Cycles", "I_Cycles", "C_Cycles", "F_Cycles"};
    std::memset(p->counter_names, 0, sizeof p->counter_names);
    // The defaults go in first, so each early return below leaves a complete set of six names and
    // a matching count.
    p->counter_count = int(std::size(defaults));
    for (size_t i = 0; i < std::size(defaults); ++i) set_slot(p->counter_names[i], defaults[i]);
    if (!answers(p, QEVInfo_StatisticsSupport)) return;
    // Room for the most the target may send, whatever count it answers.
    uint32_t count = Dbg_MaxCounters;
    alignas(8) char slots[Dbg_MaxCounters + 1][32] = {};
    if (info(p, QEVInfo_StatisticsNames, &count, slots) != 0) return;
    // The target overwrites count with its own number, which is capped here because the loop
    // indexes both slots and p->counter_names with it.
    count = std::min<uint32_t>(count, Dbg_MaxCounters);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = std::min<size_t>(uint8_t(slots[i][0]), Dbg_CounterNameMax);
        // The name ends at its stated length or at a zero byte, whichever comes first, so a padded
        // name loses its padding.
        const std::string name(slots[i] + 1, strnlen(slots[i] + 1, n));
        set_slot(p->counter_names[i], name.c_str());
    }
    // Set only once the names are in place. If the target gives two names, the defaults in slots 2
    // to 5 remain but lie beyond the count and are not used.
    p->counter_count = int(count);
}

// QEV info 512 into host-order counters.
int read_counters(ProcessorState *p, uint64_t *out) {
    alignas(8) uint32_t words[2 * Dbg_MaxCounters + 2] = {}, scratch[4] = {};
    if (int r = info(p, QEVInfo_StatisticsCounters, words, scratch)) return r;
    // Each counter arrives as two words, high word first: {1, 5} gives 4294967301. The cast must
    // come before the shift, or the high word would be lost in 32 bits.
    for (int i = 0; i < p->counter_count; ++i) out[i] = uint64_t(words[2 * i]) << 32 | words[2 * i + 1];
    return 0;
}

// Reading keeps the counters as the reference, so that $statistics_inc
// counts from this read.
int statistics_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction) return ErrMess_VarReadOnly;
    // Reads straight into the reference. read_counters writes nothing when the target reports an
    // error, so a failed read leaves the old reference standing.
    if (int r = read_counters(p, p->counters_reference.data())) return r;
    Dbg_AnswerAt(d, p->counters_reference.data());
    return 0;
}

// Copies the text with its terminator into the image's storage, so that a member name does not
// depend on the temporary string it was built from. Returns null when there is no room.
const char *pool_text(ImageRecord *image, const char *text) {
    const size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(Dbg_ImageAlloc(image, n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

int define_statistics(ProcessorState *p, ImageRecord *image) {
    // Must come first: it settles counter_count, which sizes both vectors and the record type
    // below.
    counter_names(p);
    p->counters_reference.assign(size_t(p->counter_count), 0);
    p->counters_current.assign(size_t(p->counter_count), 0);
    alignas(8) uint32_t flags[4] = {}, flags2[4] = {};
    // No variable is made in these cases, and that is not an error. The vectors are already sized
    // by then, because Dbg_ReadStatisticsDelta falls back on them whether or not the variable
    // exists.
    if (info(p, QEVInfo_Target, flags, flags2) != 0 || (flags[0] & 0x10)) return 0;
    const uint32_t n = uint32_t(p->counter_count);
    auto *record = static_cast<StructTypeRecord *>(Dbg_ImageAllocZero(image, sizeof(StructTypeRecord)));
    // The target may report zero counters; asking for at least one descriptor keeps the request
    // from being for zero bytes, whose result could be mistaken for a lack of store.
    auto *members = static_cast<MemberDescriptor *>(Dbg_ImageAllocZero(image, (n ? n : 1) * sizeof(MemberDescriptor)));
    if (!record || !members) return ErrMess_OutOfStore;
    for (uint32_t i = 0; i < n; ++i) {
        const std::string name(p->counter_names[i] + 1, uint8_t(p->counter_names[i][0]));
        // Offsets step by 8 to match the uint64_t vector that statistics_access answers with, so
        // member 2 sits at offset 16.
        members[i] = {int32_t(8 * i), Dbg_BaseTypeWord(BaseType_UnsignedLongLong), pool_text(image, name.c_str())};
        if (!members[i].name) return ErrMess_OutOfStore;
    }
    *record = {n, 8 * n, "statistics", members};
    return define(image, p, "statistics", Dbg_RecordTypeWord(TypeKind_Structure, record), statistics_access, 0);
}

// Format variables.

int format_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *v) {
    // The base type whose format this variable controls. The variable itself is a string in each
    // case.
    const uint32_t base = uint32_t(d->location[1]);
    if (!direction) {
        Dbg_AnswerValue(d, reinterpret_cast<uintptr_t>(Dbg_FormatForType(p, base)));
        return 0;
    }
    const char *text = text_of(v);
    // An empty text is refused as well as a null one. Both checks come before Dbg_SetFormat, so a
    // rejected text leaves the current format in place.
    if (!text || !*text) return ErrMess_BadFormatString;
    if (int r = Dbg_CheckFormatString(text)) return r;
    return Dbg_SetFormat(p, base, text);
}

int define_formats(ProcessorState *p, ImageRecord *image) {
    static const struct {
        const char *name;
        uint32_t base;
    } formats[] = {{"int_format", BaseType_Int},        {"uint_format", BaseType_UnsignedInt},
                   {"float_format", BaseType_Float},    {"sbyte_format", BaseType_SignedChar},
                   {"ubyte_format", BaseType_Char},     {"string_format", BaseType_String},
                   {"complex_format", BaseType_Complex}};
    // Done before the variables exist, as their accessors read and set the formats through the
    // processor.
    Dbg_InitFormats(p->root);
    for (const auto &f : formats)
        if (int r = define(image, p, f.name, Dbg_BaseTypeWord(BaseType_String), format_access, f.base)) return r;
    return 0;
}

// Memory statistics: one entry per region of the memory map, its
// description at 16 to 47 and the target's counts at 48 to 71.
struct MemStats {
    // Fixed when the variable is created, together with the entries, and not recounted on a read.
    uint32_t count;
    uint8_t *entries;
};

int memstats_access(ProcessorState *p, int direction, ValueDescriptor *d, ValueRecord *) {
    if (direction) return ErrMess_VarReadOnly;
    const auto *m = reinterpret_cast<const MemStats *>(d->location[1]);
    // The capability is tested on each access, not when the variable is defined, so memstats can
    // exist and still answer ErrMess_NotAvailable.
    if (!(p->capabilities & DbgCap_MemoryMap) || !m || !m->count) return ErrMess_NotAvailable;
    for (uint32_t i = 0; i < m->count; ++i) {
        uint8_t *entry = m->entries + i * Dbg_MemStatsEntrySize;
        // The target fills a copy: only the counts are taken from it.
        alignas(8) uint8_t copy[Dbg_MemStatsEntrySize];
        std::memcpy(copy, entry, sizeof copy);
        alignas(8) uint32_t scratch[4] = {};
        // An error stops the loop at once. Entries before this one already carry fresh counts,
        // while the rest keep their earlier ones.
        if (int r = info(p, QEVInfo_MemStats, copy, scratch)) return r;
        std::memcpy(entry + 48, copy + 48, Dbg_MemStatsEntrySize - 48);
    }
    Dbg_AnswerAt(d, m->entries);
    return 0;
}

// Copies bytes because the entry is a plain byte buffer; the word is stored in host order, as the
// unsigned int members expect.
void put_word(uint8_t *at, uint32_t value) { std::memcpy(at, &value, 4); }

// Describes one entry to the debugger. The offsets must agree with what define_memstats writes and
// memstats_access refreshes. The identity word at 16 and the two bytes at 30 have no member, so
// they are not visible by name. Returns null if any allocation fails.
const StructTypeRecord *memstats_entry_type(ImageRecord *image) {
    auto *name = static_cast<ArrayTypeRecord *>(Dbg_ImageAllocZero(image, sizeof(ArrayTypeRecord)));
    auto *members = static_cast<MemberDescriptor *>(Dbg_ImageAllocZero(image, 15 * sizeof(MemberDescriptor)));
    auto *record = static_cast<StructTypeRecord *>(Dbg_ImageAllocZero(image, sizeof(StructTypeRecord)));
    if (!name || !members || !record) return nullptr;
    *name = {ArrayBounds_Both, Dbg_BaseTypeWord(BaseType_Char), 0, 15};
    const TypeWord word = Dbg_BaseTypeWord(BaseType_UnsignedInt), byte = Dbg_BaseTypeWord(BaseType_Char);
    // Built on the stack and then copied, since the record keeps a pointer to its members and they
    // have to live in the image's storage.
    const MemberDescriptor list[15] = {
        {0, Dbg_RecordTypeWord(TypeKind_Array, name), "name"},
        {20, word, "start"},
        {24, word, "limit"},
        {28, byte, "width"},
        {29, byte, "access"},
        {32, word, "Nread_ns"},
        {36, word, "Nwrite_ns"},
        {40, word, "Sread_ns"},
        {44, word, "Swrite_ns"},
        {48, word, "Nreads"},
        {52, word, "Nwrites"},
        {56, word, "Sreads"},
        {60, word, "Swrites"},
        {64, word, "ns"},
        {68, word, "s"},
    };
    std::copy(std::begin(list), std::end(list), members);
    *record = {15, Dbg_MemStatsEntrySize, "memstats", members};
    return record;
}

// Counts the regions first so that the entries can be one block, then walks the same list again to
// fill them. With no regions it succeeds without making a variable. The array's upper bound is
// inclusive, so three regions give bounds 0 to 2. The entries start zeroed, so the counts are 0
// until the first read.
int define_memstats(ProcessorState *p, ImageRecord *image) {
    uint32_t count = 0;
    for (const MemoryRegion *r = p->root->regions; r; r = r->next) ++count;
    if (!count) return 0;
    const StructTypeRecord *entry = memstats_entry_type(image);
    auto *m = static_cast<MemStats *>(Dbg_ImageAllocZero(image, sizeof(MemStats)));
    auto *array = static_cast<ArrayTypeRecord *>(Dbg_ImageAllocZero(image, sizeof(ArrayTypeRecord)));
    uint8_t *entries = static_cast<uint8_t *>(Dbg_ImageAllocZero(image, count * Dbg_MemStatsEntrySize));
    if (!entry || !m || !array || !entries) return ErrMess_OutOfStore;
    uint8_t *e = entries;
    for (const MemoryRegion *r = p->root->regions; r; r = r->next, e += Dbg_MemStatsEntrySize) {
        // The name field is 16 bytes. A shorter name is followed by zeros from the allocation; a
        // name of 16 or more fills the field with no terminator.
        std::memcpy(e, r->name.data(), std::min<size_t>(r->name.size(), 16));
        const QEVMemoryMapRegion &b = r->block;
        // Kept in the entry because memstats_access sends a copy of the whole entry to the target.
        put_word(e + 16, uint32_t(b.identity));
        put_word(e + 20, b.start);
        put_word(e + 24, b.limit);
        e[28] = b.width;
        e[29] = b.access;
        put_word(e + 32, b.Nread_ns);
        put_word(e + 36, b.Nwrite_ns);
        put_word(e + 40, b.Sread_ns);
        put_word(e + 44, b.Swrite_ns);
    }
    *m = {count, entries};
    *array = {ArrayBounds_Both, Dbg_RecordTypeWord(TypeKind_Structure, entry), 0, int32_t(count - 1)};
    return define(image, p, "memstats", Dbg_RecordTypeWord(TypeKind_Array, array), memstats_access,
                  reinterpret_cast<uintptr_t>(m));
}

}  // namespace

// Stops at the first real error, leaving the variables made so far in place. Settings the
// processor or target lacks are skipped without an error, so the set of names varies with the
// target. The agent is needed only for top_of_memory; vector_catch and cmdline are defined
// regardless and check for it when used.
int Dbg_CreateToolboxVariables(ProcessorState *p, ImageRecord *image) {
    if (int r = define_statistics(p, image)) return r;
    if (int r = define_formats(p, image)) return r;
    for (const Setting &s : settings) {
        // Compares with the whole mask, not with nonzero: a row needing two capabilities is
        // skipped when only one is present, and a mask of 0 passes.
        if ((p->capabilities & s.capabilities) != s.capabilities) continue;
        if (s.needs_info != NoInfo && !answers(p, s.needs_info)) continue;
        if (s.offered && !s.offered(p)) continue;
        if (int r = define(image, p, s.name, Dbg_BaseTypeWord(s.base), s.accessor, s.argument, s.layout)) return r;
    }
    return define_memstats(p, image);
}

// Gives the counts since the reference, in the caller's arrays or, for null arguments, in the
// processor's own. With a reference of 100 and a reading of 150 the result is 50; a nonzero update
// moves the reference to 150, so the next call counts from there. Caller arrays need room for
// counter_count entries.
uint64_t *Dbg_ReadStatisticsDelta(ProcessorState *p, int update, uint64_t *reference, uint64_t *current) {
    if (!current) current = p->counters_current.data();
    if (!reference) reference = p->counters_reference.data();
    if (p->counter_count <= 0) return current;
    uint64_t now[Dbg_MaxCounters] = {};
    // The target is read into a local array first, so on failure both reference and current keep
    // their contents. The caller gets the old current back with no sign of the error.
    if (read_counters(p, now) != 0) return current;
    for (int i = 0; i < p->counter_count; ++i) {
        // Saved before the update, because the difference must be taken from the old reference.
        const uint64_t before = reference[i];
        if (update) reference[i] = now[i];
        current[i] = now[i] - before;
    }
    return current;
}

// The size in bytes of an array of counters as Dbg_ReadStatisticsDelta fills it: 48 for the six
// defaults, and 0 when the count is zero or negative.
uint32_t Dbg_StatisticsSize(ProcessorState *p) { return uint32_t(p->counter_count > 0 ? p->counter_count : 0) * 8; }
