// Call-graph instrumentation: an image whose code is rewritten on its way
// into target memory so that every call it makes passes through a small
// counting veneer placed behind the image's read-write data, and every
// function whose address is taken gets an entry veneer counting per caller.
#pragma once
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "dbg/run/profile.h"

// The working record of one instrumented load, the argument of its
// section writer.
struct CallGraphBuild {
    CallSite *sites = nullptr, *sites_tail = nullptr;
    uint32_t zel_caller_count = 0;
    uint32_t quill_caller_count = 0;
    uint32_t next_free = 0;      // target address of the next veneer
    uint32_t rw_limit_word = 0;  // address of "_RW_Limit"
    EntryNode *entries = nullptr, *entries_tail = nullptr;
    std::vector<uint32_t> address_words, fallthroughs;  // ascending
    size_t address_pos = 0, fallthrough_pos = 0;

    ProfileState *profile = nullptr;
    ImageRecord *image = nullptr;
    uint32_t veneer_base = 0;  // "Image$$RW$$Limit"
    uint32_t stack_limit = 0;  // the last SUB ip, sp, #n met
    // The latest site of each (type, callee or instruction), with its
    // number: a site numbered from the search start on is shared.
    std::unordered_map<uint64_t, std::pair<CallSite *, size_t>> shared;
    std::unordered_map<int32_t, EntryNode *> entry_of;
};

// Makes the state when needed, drops what it held and marks the load.
void Prof_BeginCallGraph(ProcessorState *state, CallGraphBuild *build);
// The section writer of an instrumented load (SectionWriter form).
int Prof_InstrumentSection(ProcessorState *state, void *build, uint32_t address, uint32_t count, FILE *file,
                           uint8_t *buffer, uint32_t size);
// After the segments: veneers written, records made, entry veneers and
// their references, the read-write limit moved past the veneers, symbols
// sorted again. Ends the load's marking in any case.
int Prof_FinishCallGraph(ProcessorState *state, CallGraphBuild *build);
// Drops what a failed load left.
void Prof_AbandonCallGraph(ProcessorState *state, CallGraphBuild *build);

int Dbg_LoadImageCallGraph(ProcessorState *state, const char *file_name, ImageRecord **out_image);
