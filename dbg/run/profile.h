// Profiling: the flat profile the target samples per function of a map of
// start addresses, the call counts an instrumented load leaves in target
// memory, and the profile file that holds both.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/target/toolbox.h"

// The function map: start addresses ascending, each with the offset of its
// name in the names block; the last entry closes the map at the image's
// ro_limit. An entry's index is the function's map index.
struct ProfileMapEntry {
    uint32_t name_offset, address;
};
struct ProfileMap {
    uint32_t count = 0;
    uint32_t name_bytes = 0;
    std::vector<char> names;  // each name NUL-terminated and padded to words
    std::vector<ProfileMapEntry> entries;
};

// Site types of an instrumented load.
enum : uint32_t {
    Site_ZelCall = 0,
    Site_ZelStackCall = 1,  // a call of the stack-extension routine
    Site_ZelIndirect = 2,
    Site_ZelIndirectIp = 3,  // the transfer itself uses ip
    Site_QuillCall = 4,
    Site_QuillIndirect = 5,
    Site_FallThrough = 6,  // no veneer, no counter
};

// One call found in the code and the veneer it was sent through.
struct CallSite {
    CallSite *next;        // in the order the sites were met
    uint32_t type;         // Site_*
    int32_t caller;        // map index of the function holding the site
    uint32_t target;       // map index of the callee (0, 1, 4, 6), or the transfer instruction (2, 3, 5)
    uint32_t veneer;       // target address of the veneer
    uint32_t stack_limit;  // type 1: the SUB ip, sp, #n that went before the call
    uint32_t size;         // bytes kept for the veneer
    uint32_t index;        // types 2, 3, 5: the caller index the veneer loads
};

struct EntryReference {
    uint32_t address;
    uint32_t form;  // 0 a branch instruction, 1 an address word
};

// A function whose address is taken: its entry veneer counts per caller.
struct EntryNode {
    EntryNode *next;
    int32_t function;          // map index
    uint32_t instruction_set;  // 0 Zel, 1 Quill
    std::vector<EntryReference> references;
    uint32_t veneer;
};

struct ProfileArc {
    uint32_t caller, count;
};

// The calls into one function.
struct FunctionRecord {
    int32_t callee;                 // map index
    std::vector<CallSite *> sites;  // types 0, 4 and 6, ascending by caller
    EntryNode *entry = nullptr;
    bool has_arcs = false;  // while a profile is written
    std::vector<ProfileArc> arcs;
};

// One area of the image for the instrumentation walk.
struct ProfileArea {
    const char *name;
    int kind;
    uint32_t address;
};

// The profiling state of an agent.
struct ProfileState {
    uint32_t running = 0;
    uint32_t map_sent = 0;
    uint32_t loading = 0;
    uint32_t interval = 0;
    std::unique_ptr<ProfileMap> map;
    ImageRecord *map_image = nullptr;
    uint32_t interworking_base = 0;
    std::vector<ProfileArea> area_table;  // only while an instrumented load runs
    uint32_t count = 0;                   // FunctionRecords
    std::vector<FunctionRecord> records;  // ascending by callee
    uint32_t zel_caller_count = 0;
    std::vector<int32_t> zel_callers;
    uint32_t quill_caller_count = 0;
    std::vector<int32_t> quill_callers;
    uint32_t fallthrough_count = 0, address_word_count = 0;
    std::vector<uint32_t> zel_entry_buffer, quill_entry_buffer;
    // The call sites and entry nodes of the last instrumented load, in the
    // order made; the records point into them.
    std::deque<CallSite> sites;
    std::deque<EntryNode> entries;
};

// The agent's state, made (with Prof_Reset listening to image loads) when
// make is set; otherwise null when none was made.
ProfileState *Prof_State(ProcessorState *state, bool make);

int Dbg_ProfileStart(ProcessorState *state, uint32_t interval);
int Dbg_ProfileStop(ProcessorState *state);
int Dbg_ProfileClear(ProcessorState *state);
int Dbg_ProfileLoadMap(ProcessorState *state);
int Dbg_WriteProfile(ProcessorState *state, const char *file_name, const char *identification, const char *description);
// Image-load listener: drops every profile datum, unless an instrumented
// load is running.
void Prof_Reset(ProcessorState *state, void *argument, ImageRecord *image);

// The map of an image (nothing when one exists); 4101 without memory.
int Prof_BuildMap(ProcessorState *state, ProfileState *profile, ImageRecord *image);
// The map index of an exact start address; -1 for none and for the
// interworking veneers.
int32_t Prof_MapIndex(const ProfileState *profile, uint32_t address);
// The name of a map entry.
const char *Prof_MapName(const ProfileState *profile, int32_t index);
// The FunctionRecord of a callee, inserted in order when missing.
FunctionRecord *Prof_Record(ProfileState *profile, int32_t callee);
