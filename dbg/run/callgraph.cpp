/*
 * Rewrites calls in an image while it is being downloaded so that they go through veneers placed
 * from the image's read-write limit on. Prof_BeginCallGraph resets the profile,
 * Prof_InstrumentSection patches each segment piece by piece and reserves room for veneers, and
 * Prof_FinishCallGraph fills them in once the callers are counted. CallGraphBuild carries the
 * sites, entries and next free address from one segment to the next, while Section and Walk last
 * for one segment. A failed load ends in Prof_AbandonCallGraph instead.
 */
#include "dbg/run/callgraph.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/run/memory.h"

namespace {

bool starts(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }
bool ends(const char *s, const char *suffix) {
    const size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::strcmp(s + n - k, suffix) == 0;
}
// Vtable areas count as function areas here too.
bool function_area(int kind) { return kind != LowKind_Data && kind != LowKind_Continuation; }
// Flips the sign bit and subtracts it again: for 24 bits, 0xFFFFFE becomes 0x7FFFFE, and less
// 0x800000 that is -2.
int32_t sext(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return int32_t((v ^ m) - m);
}
// Whether a branch at `from` (its pc reads `ahead` bytes on) reaches `to`
// with an offset of `bits` bits in units of `unit` bytes.
bool reaches(uint32_t from, uint32_t to, uint32_t ahead, int bits, int unit) {
    // Worked in 64 bits so that distances across the address space do not wrap. From 0x8000 to
    // 0x9000 with ahead 8 and unit 4 the offset is 0x3FE.
    const int64_t d = (int64_t(to) - int64_t(from) - int64_t(ahead)) / unit;
    return d >= -(int64_t(1) << (bits - 1)) && d < (int64_t(1) << (bits - 1));
}
// Does not check the range, so reaches must have passed for the same two addresses. From 0x8000 to
// 0x8010 the offset is (0x10 - 8) / 4 = 2, giving 0xEA000002.
uint32_t zel_branch(uint32_t from, uint32_t to) { return 0xEA000000u | ((to - from - 8) >> 2 & 0xFFFFFF); }

// Words and halfwords in the target's byte order.
template <typename T>
T load_target(ProcessorState *state, const uint8_t *at) {
    if constexpr (sizeof(T) == 4) return Dbg_LoadTargetWord(state, at);
    else return Dbg_LoadTargetHalf(state, at);
}
template <typename T>
void store_target(ProcessorState *state, uint8_t *at, T v) {
    if constexpr (sizeof(T) == 4) Dbg_StoreTargetWord(state, at, v);
    else Dbg_StoreTargetHalf(state, at, v);
}

// The position of the walk in the area table.
struct Walk {
    size_t m = 0, f = 0, o = 0;  // area, function area, next function area
    bool has_f = false;
    // The function that calls are charged to, as a map index. At -1 the bytes go to the target
    // untouched.
    int32_t current = -1;
    size_t search_start = 0;     // number of the first site that may be shared
    bool made_indirect = false;  // a type 2, 3 or 5 site was made in this segment
    int32_t last_indirect = 0;
    bool has_stkovf = false;
    uint32_t stkovf = 0;
};

// Works on one segment. It holds the area table by reference and the number of its closing entry,
// so the table must be filled before and not change while this lives.
struct Section {
    ProcessorState *state;
    CallGraphBuild *b;
    ProfileState *p;
    Walk w;
    const std::vector<ProfileArea> &areas;
    size_t closing;

    Section(ProcessorState *s, CallGraphBuild *build)
        : state(s),
          b(build),
          p(build->profile),
          areas(build->profile->area_table),
          closing(build->profile->area_table.size() - 1) {}

    uint32_t area_address(size_t i) const { return areas[i].address; }
    // Answers the closing entry when no function area follows; its address still serves as an
    // upper limit.
    size_t next_function_area(size_t from) const {
        size_t i = from + 1;
        while (i < closing && !function_area(areas[i].kind)) i++;
        return i < closing ? i : closing;
    }
    // A site records one caller, so sites made for an earlier function must not be found for the
    // next one.
    void new_search() { w.search_start = p->sites.size(); }

    // Finds where the walk stands for a segment that may start in the middle of an area: the area
    // holding the address, and the last function area at or before it.
    void position(uint32_t address) {
        w.m = closing;
        for (size_t i = 0; i < closing; i++)
            if (address < area_address(i + 1)) {
                w.m = i;
                break;
            }
        w.has_f = false;
        const size_t upto = w.m < closing ? w.m + 1 : closing;
        for (size_t i = upto; i-- > 0;)
            if (function_area(areas[i].kind)) {
                w.f = i;
                w.has_f = true;
                break;
            }
        // Past all areas the bytes are still walked, as data, so that address words there are
        // found; hence 0 and not -1.
        if (w.m == closing) w.current = 0;
        else w.current = w.has_f ? Prof_MapIndex(p, area_address(w.f)) : -1;
        w.o = next_function_area(w.m);
        new_search();
        w.made_indirect = false;
    }

    int32_t f_index() const { return w.has_f ? Prof_MapIndex(p, area_address(w.f)) : -1; }

    // Reserves the next size bytes for the veneer and links the site in order of creation.
    // Pointers to sites are kept in the list, in the shared table and later in the function
    // records, so the container must not move its elements.
    CallSite *make_site(uint32_t type, int32_t caller, uint32_t target, uint32_t size) {
        p->sites.push_back(CallSite{nullptr, type, caller, target, b->next_free, 0, size, 0});
        CallSite *s = &p->sites.back();
        if (b->sites_tail) b->sites_tail->next = s;
        else b->sites = s;
        b->sites_tail = s;
        b->next_free += size;
        // These three types are not shared. The others are filed under type and target together,
        // and a newer site takes the place of an older one with the same key.
        if (type != Site_FallThrough && type != Site_ZelStackCall && type != Site_ZelIndirectIp)
            b->shared[uint64_t(type) << 32 | target] = {s, p->sites.size() - 1};
        return s;
    }
    CallSite *find_shared(uint32_t type, uint32_t key) const {
        // Old entries stay in the table, but a site numbered below search_start belongs to an
        // earlier function and does not count.
        const auto it = b->shared.find(uint64_t(type) << 32 | key);
        return it != b->shared.end() && it->second.second >= w.search_start ? it->second.first : nullptr;
    }
    // Whether a new indirect site of this caller starts a caller-table entry.
    bool new_caller(int32_t caller) const { return !w.made_indirect || w.last_indirect != caller; }
    void made_indirect(int32_t caller) {
        w.made_indirect = true;
        w.last_indirect = caller;
    }

    // One node serves all references to a function. The instruction set given first stays; later
    // calls only add references.
    EntryNode *entry_node(int32_t function, uint32_t set) {
        auto it = b->entry_of.find(function);
        if (it != b->entry_of.end()) return it->second;
        p->entries.push_back(EntryNode{nullptr, function, set, {}, 0});
        EntryNode *e = &p->entries.back();
        if (b->entries_tail) b->entries_tail->next = e;
        else b->entries = e;
        b->entries_tail = e;
        b->entry_of.emplace(function, e);
        return e;
    }

    uint32_t word_at(const uint8_t *at) const { return load_target<uint32_t>(state, at); }
    void put_word(uint8_t *at, uint32_t v) const { store_target(state, at, v); }
    uint16_t half_at(const uint8_t *at) const { return load_target<uint16_t>(state, at); }
    void put_half(uint8_t *at, uint16_t v) const { store_target(state, at, v); }

    // Redirects one Zel instruction to a veneer when it leaves the function or jumps through a
    // register. Where a veneer cannot be reached, the word stays as it is and the call is not
    // recorded.
    void zel(uint32_t at, uint8_t *bytes) {
        const uint32_t word = word_at(bytes);
        // The unconditional-extension space (BLX to a label among it) is left alone.
        if (word >> 28 == 0xF) return;
        const int32_t caller = w.current;
        if ((word & 0x0E000000) == 0x0A000000) {
            // For 0xEB000002 at 0x8000 the target is 0x8000 + 8 + 2 * 4 = 0x8010.
            const uint32_t target = at + 8 + uint32_t(sext(word & 0xFFFFFF, 24) * 4);
            const bool link = word & 0x01000000;
            // A branch without link that stays between this function area and the next is a loop
            // or a jump, not a call.
            const bool leaves = target < area_address(w.f) || target >= area_address(w.o);
            if (!link && !leaves) return;
            const int32_t callee = Prof_MapIndex(p, target);
            if (callee == -1) return;
            CallSite *site = nullptr;
            if (w.has_stkovf && target == w.stkovf) {
                // Both hops must be in range: from the call to the veneer, and from the branch
                // inside the veneer, at offset 16, to the target. This is tested before make_site
                // takes the room.
                if (!reaches(at, b->next_free, 8, 24, 4) || !reaches(b->next_free + 16, target, 8, 24, 4)) return;
                site = make_site(Site_ZelStackCall, caller, uint32_t(callee), 24);
                // This veneer repeats the last stack-limit word seen before the call, so each such
                // call gets its own.
                site->stack_limit = b->stack_limit;
            } else {
                site = find_shared(Site_ZelCall, uint32_t(callee));
                if (!site) {
                    // In this shorter veneer the branch lies at offset 12, where make_veneer puts
                    // it.
                    if (!reaches(at, b->next_free, 8, 24, 4) || !reaches(b->next_free + 12, target, 8, 24, 4)) return;
                    site = make_site(Site_ZelCall, caller, uint32_t(callee), 20);
                }
            }
            // A shared veneer was in reach of its first call but may be too far from this one.
            if (!reaches(at, site->veneer, 8, 24, 4)) return;
            // The top byte stays, so the call keeps its condition and its link bit.
            put_word(bytes, (word & 0xFF000000) | ((site->veneer - at - 8) >> 2 & 0xFFFFFF));
            return;
        }
        // Kept for a later stack-overflow call, whose veneer needs this word again.
        if ((word & 0xFFFFF000) == 0xE24DC000) {
            b->stack_limit = word;
            return;
        }
        bool indirect = false, uses_ip = false, bx_ip = false;
        if ((word & 0x0FFFFFF0) == 0x01A0F000 || (word & 0x0FFFFFF0) == 0x012FFF10) {
            const uint32_t rm = word & 0xF;
            if (rm != 14 && rm != 15) {
                indirect = true;
                // An instruction with register field 12 gets a longer veneer of its own and is not
                // shared.
                uses_ip = rm == 12;
                bx_ip = uses_ip && (word & 0x0FFFFFF0) == 0x012FFF10;
            }
        } else if ((word & 0x0FF0F000) == 0x0280F000) {
            const uint32_t rn = word >> 16 & 0xF;
            if (rn != 15) indirect = true, uses_ip = rn == 12;
        } else if ((word & 0x0C10F000) == 0x0410F000) {
            const uint32_t rn = word >> 16 & 0xF, rm = word & 0xF;
            const bool reg = word & 0x02000000;
            if (rn != 15 && (!reg || rm != 15)) indirect = true, uses_ip = rn == 12 || (reg && rm == 12);
        }
        if (!indirect) return;
        // The condition stays with the branch left at the call; the copy for the veneer gets 0xE
        // in its top four bits.
        const uint32_t stored = (word & 0x0FFFFFFF) | 0xE0000000;
        CallSite *site = uses_ip ? nullptr : find_shared(Site_ZelIndirect, word);
        if (!site) {
            const bool grows = new_caller(caller);
            const uint32_t count = b->zel_caller_count + (grows ? 1 : 0);
            // Up to 256 callers have indexes up to 255, which load in one word; more may need two.
            // The sizes must match what make_veneer writes: 2 words for the plain form, 5 or 7
            // with register field 12, and one more for a long index.
            uint32_t size = count > 256 ? 12 : 8;
            if (uses_ip) size += bx_ip ? 20 : 12;
            if (!reaches(at, b->next_free, 8, 24, 4)) return;
            site = make_site(uses_ip ? Site_ZelIndirectIp : Site_ZelIndirect, caller, stored, size);
            // Counted only now, so a site given up for lack of reach adds no caller.
            b->zel_caller_count = count;
            made_indirect(caller);
        }
        put_word(bytes, (word & 0xFA000000) | 0x0A000000 | ((site->veneer - at - 8) >> 2 & 0xFFFFFF));
    }

    // A Quill call pair at `at`: rewritten to a BL pair to its veneer.
    bool quill_pair(uint32_t at, uint8_t *bytes, uint16_t h, uint16_t s) {
        const int32_t caller = w.current;
        uint32_t type, key;
        // Of the pairs starting with this halfword, two forms of second halfword are taken as
        // indirect calls; the second halfword itself is the key.
        if (h == 0x46FE) {
            if ((s & 0xFF87) != 0x4687 && (s & 0xFF80) != 0x4700) return false;
            type = Site_QuillIndirect;
            key = s;
        } else {
            if ((s & 0xF800) != 0xF800) return false;
            // The offset is split into two 11-bit halves, the high one first. For 0xF000, 0xF802
            // at 0x8000 the target is 0x8000 + 4 + 2 * 2 = 0x8008.
            const uint32_t target = at + 4 + uint32_t(sext(uint32_t(h & 0x7FF) << 11 | (s & 0x7FF), 22) * 2);
            const int32_t callee = Prof_MapIndex(p, target);
            if (callee == -1) return false;
            const char *name = Prof_MapName(p, callee);
            // The prefix has 12 characters, so length 13 means one digit. Digit 3 gives the key
            // 0x4718, the same as for the inline form, so both can share a veneer. Names with two
            // digits are handled as ordinary calls.
            if (std::strlen(name) == 13 && starts(name, "__call_via_r") && name[12] >= '0' && name[12] <= '9') {
                type = Site_QuillIndirect;
                key = 0x4700u | uint32_t(name[12] - '0') << 3;
            } else {
                type = Site_QuillCall;
                key = uint32_t(callee);
            }
        }
        CallSite *site = find_shared(type, key);
        if (!site) {
            // Only the way to the veneer is tested: a Quill call veneer holds the target's full
            // address as a word, so its distance does not matter.
            if (!reaches(at, b->next_free, 4, 22, 2)) return false;
            if (type == Site_QuillCall) {
                site = make_site(type, caller, key, 28);
            } else {
                const bool grows = new_caller(caller);
                const uint32_t count = b->quill_caller_count + (grows ? 1 : 0);
                // The longer form is for indexes from 256 on, which take three halfwords to load
                // instead of one.
                site = make_site(type, caller, key, count > 256 ? 16 : 12);
                b->quill_caller_count = count;
                made_indirect(caller);
            }
        }
        if (!reaches(at, site->veneer, 4, 22, 2)) return false;
        if (h == 0x46FE) Dbg_AddLowSymbol(b->image, "$T", LowKind_Quill, at);
        const uint32_t d = (site->veneer - at - 4) >> 1;
        // For an offset of 0x1002 halfwords the pair is 0xF002, 0xF802.
        put_half(bytes, uint16_t(0xF000 | (d >> 11 & 0x7FF)));
        put_half(bytes + 2, uint16_t(0xF800 | (d & 0x7FF)));
        return true;
    }

    // Only notes that this branch leads to a function. The entry veneers have no addresses yet, so
    // finish rewrites the word later.
    void vtable(uint32_t at, const uint8_t *bytes) {
        const uint32_t word = word_at(bytes);
        if ((word & 0x0F000000) != 0x0A000000) return;
        const int32_t function = Prof_MapIndex(p, at + 8 + uint32_t(sext(word & 0xFFFFFF, 24) * 4));
        if (function == -1) return;
        entry_node(function, 0)->references.push_back({at, 0});
    }

    void data(uint32_t at, const uint8_t *bytes) {
        // The list is sorted and the walk goes upwards, so one read position is enough and no
        // entry is looked at twice.
        auto &a = b->address_words;
        while (b->address_pos < a.size() && a[b->address_pos] < at) b->address_pos++;
        if (b->address_pos >= a.size() || a[b->address_pos] != at) return;
        b->address_pos++;
        // The low bit marks a Quill function's address and is no part of it: 0x8101 means the
        // function at 0x8100. finish adds it again for the veneer.
        const uint32_t v = word_at(bytes) & ~1u;
        const int32_t function = Prof_MapIndex(p, v);
        if (function == -1) return;
        const int kind = kind_of_function(v);
        // Only an address where a Zel or Quill area starts counts as a function's address.
        if (kind != LowKind_Zel && kind != LowKind_Quill) return;
        entry_node(function, uint32_t(kind))->references.push_back({at, 1});
    }

    // The kind of the last area that starts exactly at an address, or -1:
    // the entries before the closing one ascend.
    int kind_of_function(uint32_t address) const {
        auto end = areas.begin() + long(closing);
        auto it = std::upper_bound(areas.begin(), end, address,
                                   [](uint32_t v, const ProfileArea &e) { return v < e.address; });
        return it != areas.begin() && (it - 1)->address == address ? (it - 1)->kind : -1;
    }

    // Steps before the kind's own work; the kind to walk the address as.
    int step(uint32_t at) {
        if (w.m >= closing) return LowKind_Data;
        CallSite *fall = nullptr;
        auto &ft = b->fallthroughs;
        while (b->fallthrough_pos < ft.size() && ft[b->fallthrough_pos] < at) b->fallthrough_pos++;
        // Execution runs into the next function here without a call. The site is made while the
        // walk still stands in the function being left, which becomes the caller; its target is
        // filled in below. It takes no veneer room.
        if (b->fallthrough_pos < ft.size() && ft[b->fallthrough_pos] == at) {
            fall = make_site(Site_FallThrough, f_index(), 0, 0);
            b->fallthrough_pos++;
        }
        // One step can pass several areas, as with empty ones that share an address.
        while (w.m < closing && at >= area_address(w.m + 1)) {
            w.m++;
            if (w.m == w.o && w.m < closing) {
                w.f = w.m;
                w.has_f = true;
                const uint32_t start = area_address(w.m);
                // A function area without a map index leaves the calls charged to the function
                // before it. From the interworking base on, nothing is rewritten until an area
                // with an index comes.
                const int32_t index = Prof_MapIndex(p, start);
                if (index != -1) w.current = index;
                else if (start == p->interworking_base) w.current = -1;
                new_search();
                w.o = next_function_area(w.m);
            }
        }
        if (fall) fall->target = uint32_t(w.current);
        if (w.m >= closing) return LowKind_Data;
        const int kind = areas[w.m].kind;
        // A continuation is walked as the kind of the function area it belongs to.
        if (kind == LowKind_Continuation) return w.has_f ? areas[w.f].kind : LowKind_Data;
        return kind;
    }
};

int read_piece(FILE *file, uint8_t *buffer, uint32_t n) {
    if (n && std::fread(buffer, 1, n, file) != n) return std::feof(file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
    return 0;
}

// A target that takes part of a block is given the rest.
int write_all(ProcessorState *state, const uint8_t *bytes, uint32_t address, uint32_t count) {
    // The count goes in as the bytes offered and comes back as the bytes taken. Of 1000 bytes with
    // 600 taken, the next write sends 400. A count of 0 ends in an error, since the loop would not
    // move on.
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done;
        if (int r = Dbg_QEVWrite(state, bytes + done, address + done, &n, 0)) return r;
        if (n == 0) return ErrMess_TargetWriteFail;
        done += std::min(n, count - done);
    }
    return 0;
}

// Done once per image, at the first segment, as the map and the area table must exist before any
// address can be looked up.
int first_segment(ProcessorState *state, CallGraphBuild *b) {
    ProfileState *p = b->profile;
    ImageRecord *image = b->image;
    if (int r = Prof_BuildMap(state, p, image)) return r;
    b->address_words.clear();
    b->fallthroughs.clear();
    b->address_words.reserve(p->address_word_count);
    b->fallthroughs.reserve(p->fallthrough_count);
    p->area_table.clear();
    p->area_table.reserve(image->low_count + 1);
    for (uint32_t i = 0; i < image->low_count; i++) {
        const LowSymbol *s = image->low_symbols[i];
        // Names starting with $A and $F give the address words and the fall-through places. Other
        // $ names, and the base and limit symbols below, mark no area of their own.
        if (s->name[0] == '$') {
            if (s->name[1] == 'A') b->address_words.push_back(s->address);
            else if (s->name[1] == 'F') b->fallthroughs.push_back(s->address);
            continue;
        }
        if (ends(s->name, "$$Base") || ends(s->name, "$$Limit")) continue;
        p->area_table.push_back({s->name, s->kind, s->address});
    }
    // The closing entry gives the last area an end, so looking one area ahead stays inside the
    // table.
    p->area_table.push_back({nullptr, LowKind_Data, image->description.ro_limit});
    p->count = uint32_t(p->area_table.size());
    // One symbol gives the address where the veneers start. The other gives the word in the target
    // that finish updates with the new end. Without both the image cannot take a call graph.
    uint32_t limit = 0, word = 0;
    if (!Dbg_FindLowSymbol(nullptr, image, "Image$$RW$$Limit", nullptr, &limit) ||
        !Dbg_FindLowSymbol(nullptr, image, "_RW_Limit", nullptr, &word))
        return ErrMess_Profile_Cant_CallG;
    b->next_free = b->veneer_base = limit;
    b->rw_limit_word = word;
    // Sorted for the forward walk and for the search at the start of each segment.
    std::sort(b->address_words.begin(), b->address_words.end());
    std::sort(b->fallthroughs.begin(), b->fallthroughs.end());
    b->address_pos = b->fallthrough_pos = 0;
    return 0;
}

// Reads a segment piece by piece, patches each piece in the buffer and writes it to the target.
// piece is the target address of the buffer's start and pos the offset within it.
int instrument(ProcessorState *state, CallGraphBuild *b, uint32_t address, uint32_t count, FILE *file, uint8_t *buffer,
               uint32_t size) {
    ProfileState *p = b->profile;
    if (!b->image) b->image = Dbg_CurrentImage(state);
    if (!b->image) return ErrMess_Profile_NoMap;
    // An empty table marks the first segment; finish empties it again.
    if (p->area_table.empty())
        if (int r = first_segment(state, b)) return r;
    Section sec(state, b);
    uint32_t stk = 0;
    sec.w.has_stkovf = Dbg_FindLowSymbol(nullptr, b->image, "__rt_stkovf_split_big", nullptr, &stk) != nullptr;
    sec.w.stkovf = stk;
    sec.position(address);
    // Segments come in any order: the read positions start at the segment.
    b->address_pos =
        size_t(std::lower_bound(b->address_words.begin(), b->address_words.end(), address) - b->address_words.begin());
    b->fallthrough_pos =
        size_t(std::lower_bound(b->fallthroughs.begin(), b->fallthroughs.end(), address) - b->fallthroughs.begin());

    uint32_t remaining = count, piece = address, carry = 0;
    while (remaining) {
        uint32_t len = std::min(remaining, size);
        if (int r = read_piece(file, buffer, len)) return r;
        remaining -= len;
        // An item that ran over the end of the last piece is passed over by its remainder: a step
        // from 8 to 12 in a piece of 10 bytes leaves 2.
        uint32_t pos = carry;
        while (pos < len) {
            const uint32_t at = piece + pos;
            const int kind = sec.step(at);
            if (sec.w.current == -1) {
                pos += 4;
                continue;
            }
            switch (kind) {
            case LowKind_Zel:
                // A word cut by the end of a piece is written as it was, so a buffer size in
                // multiples of 4 keeps words whole.
                if (pos + 4 <= len) sec.zel(at, buffer + pos);
                pos += 4;
                break;
            case LowKind_Quill: {
                const uint16_t h = pos + 2 <= len ? sec.half_at(buffer + pos) : 0;
                // Only these first halfwords can begin a call pair.
                if ((h & 0xF800) != 0xF000 && h != 0x46FE) {
                    pos += 2;
                    break;
                }
                if (pos + 2 == len) {
                    // The pair's second halfword is in the next piece: the
                    // halfword moves to the front with the one before it.
                    const uint32_t keep = pos >= 2 ? 4 : 2;
                    // With nothing more to read, the last halfword has no partner and stays.
                    if (remaining == 0 || size < keep + 2) {
                        pos += 2;
                        break;
                    }
                    // The finished part must reach the target before the kept bytes overwrite the
                    // front of the buffer.
                    if (int r = write_all(state, buffer, piece, len - keep)) return r;
                    std::memmove(buffer, buffer + len - keep, keep);
                    piece += len - keep;
                    const uint32_t more = std::min(remaining, size - keep);
                    if (int r = read_piece(file, buffer + keep, more)) return r;
                    remaining -= more;
                    len = keep + more;
                    pos = keep - 2;
                    if (pos + 4 > len) {
                        pos += 2;
                        break;
                    }
                }
                const uint16_t s = sec.half_at(buffer + pos + 2);
                // If the pair was not rewritten, its second halfword gets its own turn as a
                // possible first one.
                pos += sec.quill_pair(piece + pos, buffer + pos, h, s) ? 4 : 2;
                break;
            }
            case LowKind_VTable:
                if (pos + 4 <= len) sec.vtable(at, buffer + pos);
                pos += 4;
                break;
            case LowKind_Data:
                // Moves up to the next word boundary: at 0x8002 it steps 2 bytes.
                if (at & 3) {
                    pos += 4 - (at & 3);
                    break;
                }
                if (pos + 4 <= len) sec.data(at, buffer + pos);
                pos += 4;
                break;
            default: pos += 4;
            }
        }
        if (int r = write_all(state, buffer, piece, len)) return r;
        piece += len;
        carry = pos - len;
    }
    return 0;
}

// The index load of a Zel veneer for caller index i.
void zel_index(std::vector<uint32_t> &out, uint32_t i) {
    // Index 256 still takes one word, by its own form. Index 300, which is 0x12C, takes two, with
    // 0x2C in the first and 1 in the second.
    if (i <= 256) {
        out.push_back(i == 256 ? 0xE3A0CC01u : 0xE3A0C000u | i);
    } else {
        out.push_back(0xE3A0C000u | (i & 0xFF));
        out.push_back(0xE38CCC00u | (i >> 8 & 0xFF));
    }
}

// Gathers veneers in a local buffer laid out like the target's memory from base on, so that they
// can be written in one go. Addresses must not be below base.
struct VeneerArea {
    ProcessorState *state;
    uint32_t base;
    std::vector<uint8_t> bytes;
    uint8_t *at(uint32_t address, uint32_t n) {
        const size_t off = address - base;
        // Gaps are filled with zeros. Growing may move the buffer, so the pointer returned is good
        // only until the next call.
        if (bytes.size() < off + n) bytes.resize(off + n, 0);
        return bytes.data() + off;
    }
    template <typename T>
    void put(uint32_t address, const std::vector<T> &units) {
        uint8_t *p = at(address, uint32_t(sizeof(T) * units.size()));
        for (T v : units) {
            store_target(state, p, v);
            p += sizeof(T);
        }
    }
    void words(uint32_t address, const std::vector<uint32_t> &w) { put(address, w); }
    void halves(uint32_t address, const std::vector<uint16_t> &h) { put(address, h); }
    void word(uint32_t address, uint32_t v) { words(address, {v}); }
};

bool bx_ip(uint32_t instruction) { return (instruction & 0x0FFFFFFF) == 0x012FFF1C; }

// The bytes a type 2 or 3 veneer needs for a caller index.
uint32_t zel_indirect_size(const CallSite &s, uint32_t index) {
    // Here the index itself decides, so index 256 still fits in 8 bytes. finish compares this with
    // the room reserved.
    const uint32_t size = index > 256 ? 12 : 8;
    if (s.type == Site_ZelIndirect) return size;
    return size + (bx_ip(s.target) ? 20 : 12);
}

uint32_t map_address(const ProfileState *p, uint32_t index) { return p->map->entries[index].address; }

// The caller index of an indirect site: its caller appended to the table
// unless it is the last entry. The table is sized by the count of callers
// met; an index past it (only from symbols that mix both instruction sets
// in one function) stays at the last entry.
uint32_t caller_index(std::vector<int32_t> &table, uint32_t room, int32_t caller) {
    // For sites called from 5, 5, 7 the table becomes 5, 7 and the indexes are 0, 0, 1.
    if ((table.empty() || table.back() != caller) && table.size() < room) table.push_back(caller);
    return table.empty() ? 0 : uint32_t(table.size() - 1);
}

// Gives the veneer a symbol of its instruction set and, where data words follow the code, one at
// their start. The offsets 16 and 20 are the code lengths in make_veneer. Sites of type
// Site_ZelIndirectIp get their symbols there instead.
int add_symbols(ImageRecord *image, const CallSite &s) {
    const uint32_t v = s.veneer;
    int r = 0;
    switch (s.type) {
    case Site_ZelCall:
        if (!(r = Dbg_AddLowSymbol(image, "$$", LowKind_Zel, v))) r = Dbg_AddLowSymbol(image, "x$litpool$", 2, v + 16);
        break;
    case Site_ZelStackCall:
        if (!(r = Dbg_AddLowSymbol(image, "$$", LowKind_Zel, v))) r = Dbg_AddLowSymbol(image, "x$litpool$", 2, v + 20);
        break;
    case Site_ZelIndirect: r = Dbg_AddLowSymbol(image, "$$", LowKind_Zel, v); break;
    case Site_QuillCall:
        if (!(r = Dbg_AddLowSymbol(image, "$$", LowKind_Quill, v)))
            r = Dbg_AddLowSymbol(image, "x$litpool$", 2, v + 20);
        break;
    case Site_QuillIndirect: r = Dbg_AddLowSymbol(image, "$$", LowKind_Quill, v); break;
    default: break;
    }
    return r;
}

// The veneer of a site, into the area.
int make_veneer(ProfileState *p, ImageRecord *image, VeneerArea &area, CallSite &s) {
    std::vector<uint32_t> w;
    const uint32_t v = s.veneer;
    switch (s.type) {
    case Site_ZelCall:
        // Five words fill the 20 bytes reserved. The branch must stay at offset 12, which is where
        // its reach was tested, and the last word starts at zero.
        w = {0xE59FC008, 0xE28CC001, 0xE58FC000, zel_branch(v + 12, map_address(p, s.target)), 0};
        area.words(v, w);
        break;
    case Site_ZelStackCall:
        // The saved stack-limit word comes just before the branch, which moves to offset 16; six
        // words make 24 bytes.
        w = {0xE59FC00C, 0xE28CC001, 0xE58FC004, s.stack_limit, zel_branch(v + 16, map_address(p, s.target)), 0};
        area.words(v, w);
        break;
    case Site_ZelIndirect:
        // The index is loaded first, then the instruction taken from the call does the jump.
        zel_index(w, s.index);
        w.push_back(s.target);
        area.words(v, w);
        break;
    case Site_ZelIndirectIp:
        if (bx_ip(s.target)) {
            w = {0xE92D1001, 0xE31C0001};
            zel_index(w, s.index);
            w.insert(w.end(), {0x08BD8001, 0xE38F0001, 0xE12FFF10, 0xBD01BD01});
            area.words(v, w);
            if (int r = Dbg_AddLowSymbol(image, "$$", LowKind_Zel, v)) return r;
            // The last word is Quill code, so it gets a symbol of its own kind: at v + 24 with a
            // one-word index, at v + 28 with two.
            return Dbg_AddLowSymbol(image, "$$", LowKind_Quill, v + 4 * uint32_t(w.size() - 1));
        } else {
            w = {(s.target & 0xFFFF0FFF) | 0x0000C000, 0};
            zel_index(w, s.index);
            w.push_back(0xE51FF004);
            w.push_back(0);
            // Filled in last because the index may take one word or two. The low bits hold the
            // distance from v + 12 to the last word: 4 for five words, 8 for six.
            w[1] = 0xE58FC000 | (4 * uint32_t(w.size() - 1) - 12);
            area.words(v, w);
            if (int r = Dbg_AddLowSymbol(image, "$$", LowKind_Zel, v)) return r;
            return Dbg_AddLowSymbol(image, "x$litpool$", 2, v + 4 * uint32_t(w.size() - 1));
        }
    case Site_QuillCall:
        // Ten halfwords, the last one padding, bring the zero word to offset 20 and the target's
        // address to 24, for 28 bytes in all.
        area.halves(v, {0xB403, 0xA104, 0x6808, 0x3001, 0x6008, 0x4803, 0x4684, 0xBC03, 0x46E7, 0});
        area.word(v + 20, 0);
        area.word(v + 24, map_address(p, s.target));
        break;
    case Site_QuillIndirect: {
        std::vector<uint16_t> h{0xB401};
        const uint32_t i = s.index;
        // Index 300 gives 0x2001, 0x0200, 0x302C. The whole veneer is 6 halfwords for an index
        // below 256 and 8 otherwise, matching the 12 or 16 bytes reserved.
        if (i < 256) h.push_back(uint16_t(0x2000 | i));
        else h.insert(h.end(), {uint16_t(0x2000 | (i >> 8 & 0xFF)), 0x0200, uint16_t(0x3000 | (i & 0xFF))});
        h.insert(h.end(), {0x4684, 0xBC01, uint16_t(s.target), 0});
        area.halves(v, h);
        break;
    }
    default: return 0;
    }
    return add_symbols(image, s);
}

void link_site(ProfileState *p, CallSite *s) {
    // Each function's sites stay sorted by caller, and sites with the same caller keep the order
    // in which they were made.
    FunctionRecord *rec = Prof_Record(p, int32_t(s->target));
    auto it = std::upper_bound(rec->sites.begin(), rec->sites.end(), s->caller,
                               [](int32_t c, const CallSite *x) { return c < x->caller; });
    rec->sites.insert(it, s);
}

// Order matters here: indexes are given out before the veneers that hold them are built, and the
// entry veneers come last because their size depends on the number of callers.
int finish(ProcessorState *state, CallGraphBuild *b) {
    ProfileState *p = b->profile;
    ImageRecord *image = b->image ? b->image : Dbg_CurrentImage(state);
    // Without an image or a map nothing was instrumented, so only the plain profile map is loaded.
    if (!image || !p->map) return Dbg_ProfileLoadMap(state);
    p->zel_caller_count = b->zel_caller_count;
    p->quill_caller_count = b->quill_caller_count;
    p->zel_callers.clear();
    p->quill_callers.clear();
    p->zel_callers.reserve(p->zel_caller_count);
    p->quill_callers.reserve(p->quill_caller_count);
    p->records.clear();
    p->count = 0;

    VeneerArea area{state, b->veneer_base, {}};
    // Walked in order of creation, the order in which the callers were counted, so that the tables
    // come out with the sizes reserved.
    for (CallSite *s = b->sites; s; s = s->next) {
        if (s->type == Site_ZelIndirect || s->type == Site_ZelIndirectIp) {
            s->index = caller_index(p->zel_callers, p->zel_caller_count, s->caller);
            // The veneer was sized by the count when it was made.
            if (zel_indirect_size(*s, s->index) > s->size) s->index = 256;
        } else if (s->type == Site_QuillIndirect) {
            s->index = caller_index(p->quill_callers, p->quill_caller_count, s->caller);
            // A veneer of 12 bytes has room for a one-halfword index only, so 255 is the highest
            // it can hold.
            if (s->index >= 256 && s->size < 16) s->index = 255;
        }
        if (int r = make_veneer(p, image, area, *s)) return r;
        // Direct calls go to the record of the function called. Indirect sites do not, as their
        // target field holds an instruction and no map index.
        if (s->type == Site_ZelCall || s->type == Site_QuillCall ||
            (s->type == Site_FallThrough && s->caller >= 0 && int32_t(s->target) >= 0))
            link_site(p, s);
    }
    if (int r = write_all(state, area.bytes.data(), area.base, uint32_t(area.bytes.size()))) return r;

    // Entry veneers, behind the sites' veneers.
    p->zel_entry_buffer.assign(p->zel_caller_count + 8, 0);
    // Each entry veneer is a full copy of its buffer: seven words of code and address, then zeros
    // that grow with the number of callers. Ten Zel callers give 18 words, or 72 bytes.
    p->quill_entry_buffer.assign(p->quill_caller_count + 7, 0);
    const uint32_t zel_code[6] = {0xE58F0014, 0xE08F010C, 0xE590C014, 0xE28CC001, 0xE580C014, 0xE59F0000};
    std::copy(std::begin(zel_code), std::end(zel_code), p->zel_entry_buffer.begin());
    const uint16_t quill_code[12] = {0xB403, 0x4660, 0x0080, 0xA105, 0x1809, 0x6808,
                                     0x3001, 0x6008, 0x4801, 0x4684, 0xBC03, 0x46E7};
    // The first entry veneer starts where the last site veneer ends.
    uint32_t a = b->next_free;
    VeneerArea entries{state, a, {}};
    for (EntryNode *e = b->entries; e; e = e->next) {
        const uint32_t function = map_address(p, uint32_t(e->function));
        // A Quill entry veneer holds the function's full address, so no distance is tested for it.
        const bool quill = e->instruction_set == 1;
        // An entry veneer that cannot branch back to its function is not made.
        if (!quill && !reaches(a + 24, function, 8, 24, 4)) continue;
        Prof_Record(p, e->function)->entry = e;
        e->veneer = a;
        std::vector<uint32_t> &t = quill ? p->quill_entry_buffer : p->zel_entry_buffer;
        if (quill) {
            entries.halves(a, std::vector<uint16_t>(std::begin(quill_code), std::end(quill_code)));
            // The first six words are the twelve halfwords just written, so the rest starts at the
            // seventh, which takes the function's address.
            std::vector<uint32_t> rest(t.begin() + 6, t.end());
            rest[0] = function;
            entries.words(a + 24, rest);
        } else {
            t[6] = zel_branch(a + 24, function);
            entries.words(a, t);
        }
        if (int r = Dbg_AddLowSymbol(image, "$$", quill ? LowKind_Quill : LowKind_Zel, a)) return r;
        if (int r = Dbg_AddLowSymbol(image, "x$litpool$", 2, a + (quill ? 24 : 28))) return r;
        for (const EntryReference &ref : e->references) {
            uint32_t word;
            // An address word gets the veneer's address, plus 1 for Quill: a veneer at 0x9000 is
            // stored as 0x9001. A vtable branch is aimed at the veneer if it reaches that far; if
            // not, it keeps going straight to the function.
            if (ref.form == 1) word = quill ? a + 1 : a;
            else if (reaches(ref.address, a, 8, 24, 4)) word = zel_branch(ref.address, a);
            else continue;
            if (int r = Dbg_WriteWord(state, ref.address, word)) return r;
        }
        // Moves on by a whole buffer, so the next veneer starts after this one's zero words.
        a += uint32_t(4 * t.size());
    }
    if (int r = write_all(state, entries.bytes.data(), entries.base, uint32_t(entries.bytes.size()))) return r;

    // The word in the target and the image's description both take the end of the last veneer as
    // the new limit and must agree.
    if (int r = Dbg_WriteWord(state, b->rw_limit_word, a)) return r;
    image->description.rw_limit = a;
    p->area_table.clear();
    p->area_table.shrink_to_fit();
    p->count = uint32_t(p->records.size());
    // Veneer symbols were added site by site, so the table is put in order once, after the last
    // one.
    Dbg_SortLowSymbols(image);
    b->address_words.clear();
    b->fallthroughs.clear();
    return Dbg_ProfileLoadMap(state);
}

}  // namespace

void Prof_BeginCallGraph(ProcessorState *state, CallGraphBuild *build) {
    ProfileState *p = Prof_State(state, true);
    // The loading flag is down during the reset and goes up for the download. Prof_FinishCallGraph
    // or Prof_AbandonCallGraph takes it down again.
    p->loading = 0;
    Prof_Reset(state, nullptr, nullptr);
    p->loading = 1;
    *build = CallGraphBuild{};
    build->profile = p;
}

int Prof_InstrumentSection(ProcessorState *state, void *arg, uint32_t address, uint32_t count, FILE *file,
                           uint8_t *buffer, uint32_t size) {
    auto *b = static_cast<CallGraphBuild *>(arg);
    // With an empty buffer the piece loop would read nothing and not end.
    if (!b || !b->profile || size == 0) return ErrMess_OutOfStore;
    // The tables grow as the walk goes on; running out of memory becomes an error code here, so no
    // exception passes through the loader that calls this.
    try {
        return instrument(state, b, address, count, file, buffer, size);
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
}

int Prof_FinishCallGraph(ProcessorState *state, CallGraphBuild *build) {
    build->profile->loading = 0;
    try {
        return finish(state, build);
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
}

// The build's lists point to sites and entries held by the profile, so both are cleared together.
// A build that was not begun has no profile and needs nothing.
void Prof_AbandonCallGraph(ProcessorState *state, CallGraphBuild *build) {
    if (!build->profile) return;
    build->profile->loading = 0;
    Prof_Reset(state, nullptr, nullptr);
    *build = CallGraphBuild{};
}

int Dbg_LoadImageCallGraph(ProcessorState *state, const char *file_name, ImageRecord **out_image) {
    CallGraphBuild build;
    Prof_BeginCallGraph(state, &build);
    const int r = Dbg_LoadImageWith(state, file_name, out_image, Prof_InstrumentSection, &build);
    build.profile->loading = 0;
    // A mere read warning leaves a loaded image with patched calls, whose veneers must still be
    // written, so only real errors give the build up.
    if (r && !Dbg_IsReadWarning(r)) {
        Prof_AbandonCallGraph(state, &build);
        return r;
    }
    const int mapped = Prof_FinishCallGraph(state, &build);
    // An error from finishing outranks the warning from the load.
    return mapped ? mapped : r;
}
