/*
 * Builds a map of function addresses from an image's low-level symbols, runs sampling on the
 * target with it, and writes samples and call counts to a chunk file. The map has to reach the
 * target before sampling starts, so starting sends it when that has not been done. Call counts
 * stay in counters in target memory until a profile is written; they are then gathered into caller
 * arcs, which are released afterwards. All steps share one ProfileState per agent, and an image
 * load empties it unless its loading flag is set.
 */
#include "dbg/run/profile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "dbg/image/low_symbols.h"
#include "dbg/run/memory.h"
#include "runtime/chunk_file.h"

namespace {

constexpr uint32_t ProfileVersion = 100;

// A name with a dollar sign anywhere is left out, as are four fixed names.
bool left_out_of_map(const char *name) {
    if (std::strchr(name, '$')) return true;
    for (const char *n : {"_estext", "__call_ip", "__rt_stkovf_split_big", "__fp_exception"})
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// The first pass counts and the second fills, with the same tests in both. The symbols must come
// in rising address order: duplicates are noticed only next to each other, and Prof_MapIndex
// searches the result by halving.
int build_map(ProfileState *p, ImageRecord *image) {
    auto map = std::make_unique<ProfileMap>();
    p->interworking_base = 0;
    p->address_word_count = p->fallthrough_count = 0;
    // Counted first so that the blocks are made once.
    uint32_t kept = 0, bytes = 0;
    bool any = false;
    uint32_t last = 0;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            // One entry more than the functions kept, for the closing entry.
            map->entries.reserve(kept + 1);
            map->names.reserve(bytes);
            // Both passes count these symbols, so without this reset the totals would be doubled.
            p->address_word_count = p->fallthrough_count = 0;
        }
        // Tells whether a function has been kept in this pass. Without it a first function at
        // address 0 would look like a duplicate, since last also starts at 0.
        any = false;
        for (uint32_t i = 0; i < image->low_count; i++) {
            const LowSymbol *s = image->low_symbols[i];
            const char *name = s->name;
            if (std::strcmp(name, "IWV$$Code$$Base") == 0) {
                // The new name has no dollar sign, so left_out_of_map lets the veneers into the
                // map. Their address is remembered so that Prof_MapIndex can refuse it.
                name = "__interworking_veneers";
                p->interworking_base = s->address;
            }
            if (name[0] == '$' && name[1] == 'A') {
                p->address_word_count++;
                continue;
            }
            if (name[0] == '$' && name[1] == 'F') {
                p->fallthrough_count++;
                continue;
            }
            if (s->kind != LowKind_Zel && s->kind != LowKind_Quill) continue;
            if (left_out_of_map(name)) continue;
            if (any && s->address == last) continue;  // the first name at an address wins
            any = true;
            last = s->address;
            const size_t len = std::strlen(name);
            // Rounds up to whole words with at least one zero byte at the end: a name of 3 letters
            // takes 4 bytes, one of 4 letters takes 8.
            const uint32_t room = uint32_t((len + 4) & ~size_t(3));
            if (pass == 0) {
                kept++;
                bytes += room;
                continue;
            }
            // The offset is taken before the name is appended, so it points at the name's first
            // letter.
            map->entries.push_back({uint32_t(map->names.size()), s->address});
            map->names.insert(map->names.end(), name, name + len);
            map->names.resize(map->names.size() + (room - len), 0);
        }
    }
    map->name_bytes = uint32_t(map->names.size());
    // The closing entry names nothing: its offset is the end of the names.
    map->entries.push_back({map->name_bytes, image->description.ro_limit});
    map->count = uint32_t(map->entries.size());
    p->map = std::move(map);
    p->map_image = image;
    return 0;
}

int send_map(ProcessorState *state, ProfileState *p, ImageRecord *image) {
    if (int r = Prof_BuildMap(state, p, image)) return r;
    int answer;
    try {
        // The block is the entry count followed by the addresses, the closing one included: two
        // functions give the word 3 and three addresses.
        std::vector<uint32_t> block(p->map->count + 1);
        block[0] = p->map->count;
        for (uint32_t i = 0; i < p->map->count; i++) block[i + 1] = p->map->entries[i].address;
        answer = Dbg_QEVModuleInfo(state, QEVInfo_ProfileMap, block.data(), nullptr);
    } catch (const std::bad_alloc &) {
        answer = ErrMess_OutOfStore;
    }
    if (answer != 0) {
        // Made again from the image at the next attempt.
        p->map.reset();
        p->map_image = nullptr;
    } else {
        p->map_sent = 1;
    }
    return answer;
}

// The checks before a map is sent for the current image.
int send_current_map(ProcessorState *state, ProfileState *p) {
    ImageRecord *image = Dbg_CurrentImage(state);
    if (!image) return ErrMess_Profile_NoMap;
    // A map can be sent only while the program state is 0.
    if (state->program_state != 0) return ErrMess_Profile_AlreadyStarted;
    return send_map(state, p, image);
}

bool has_records(const ProfileState *p) { return !p->records.empty(); }

// Every type other than Site_ZelCall gets 20, even one without a counter, so has_counter is the
// test to make first.
uint32_t counter_offset(uint32_t type) { return type == Site_ZelCall ? 16 : 20; }
bool has_counter(uint32_t type) { return type == Site_ZelCall || type == Site_ZelStackCall || type == Site_QuillCall; }

// Entry counters of a node: the caller table and the counter area.
struct EntryCounters {
    const std::vector<int32_t> *callers;
    uint32_t address, count;
};
// The count is kept apart from the caller table's size, and the two may differ; users of the pair
// must stay within both. The table is borrowed from the profile state.
EntryCounters entry_counters(const ProfileState *p, const EntryNode *e) {
    if (e->instruction_set == 1) return {&p->quill_callers, e->veneer + 28, p->quill_caller_count};
    return {&p->zel_callers, e->veneer + 32, p->zel_caller_count};
}

int read_site_counter(ProcessorState *state, const CallSite *site, uint32_t *out) {
    uint8_t raw[4] = {};
    uint32_t n = 4;
    if (int r = Dbg_QEVRead(state, site->veneer + counter_offset(site->type), raw, &n, 0)) return r;
    *out = Dbg_LoadTargetWord(state, raw);
    return 0;
}

// The arc lists of every record; the number of records that have one.
int make_arcs(ProcessorState *state, ProfileState *p, uint32_t *out_records) {
    // Starts at the number of all records and drops by one for each that ends up without arcs.
    uint32_t r = uint32_t(p->records.size());
    struct Pending {
        const CallSite *site;
        // Positions are kept instead of pointers, so they stay valid while the arc lists are being
        // filled.
        size_t record, arc;
    };
    std::vector<Pending> fallthroughs;
    std::vector<uint32_t> counters;
    for (size_t ri = 0; ri < p->records.size(); ri++) {
        FunctionRecord &rec = p->records[ri];
        rec.arcs.clear();
        rec.has_arcs = false;
        counters.clear();
        EntryCounters ec{};
        if (rec.entry) {
            ec = entry_counters(p, rec.entry);
            counters.resize(ec.count);
            if (ec.count)
                if (int e = Dbg_ReadWords(state, counters.data(), ec.address, ec.count)) return e;
        }
        // Indexes past the caller table belong to no caller: they never count.
        const size_t used = ec.callers ? std::min<size_t>(counters.size(), ec.callers->size()) : 0;
        auto caller_of_site = [&](int32_t caller) {
            for (const CallSite *s : rec.sites)
                if (s->caller == caller) return true;
            return false;
        };
        // An upper bound for the list: every site, plus each counter in use whose caller has no
        // site. With two sites and counters 5, 0 and 3, where only the 5 belongs to a site's
        // caller, it is 3.
        size_t needed = rec.sites.size();
        for (size_t i = 0; i < used; i++)
            if (counters[i] && !caller_of_site((*ec.callers)[i])) needed++;
        if (needed == 0) {
            r--;
            continue;
        }
        rec.arcs.reserve(needed);
        for (const CallSite *s : rec.sites) {
            if (s->type == Site_FallThrough) {
                // A fall-through has no counter of its own. Its arc is entered with 0 and its
                // place noted, because the sum needs the arcs of another record, which may not be
                // made yet.
                fallthroughs.push_back({s, ri, rec.arcs.size()});
                rec.arcs.push_back({uint32_t(s->caller), 0});
                continue;
            }
            uint32_t count = 0;
            if (int e = read_site_counter(state, s, &count)) return e;
            if (count) rec.arcs.push_back({uint32_t(s->caller), count});
        }
        // Counts down to index 0 without the unsigned index wrapping inside the loop. Callers
        // without a site therefore enter the list in falling table order.
        for (size_t i = used; i-- > 0;) {
            if (!counters[i]) continue;
            const uint32_t caller = uint32_t((*ec.callers)[i]);
            auto arc =
                std::find_if(rec.arcs.begin(), rec.arcs.end(), [&](const ProfileArc &a) { return a.caller == caller; });
            // A caller seen both at a site and in the entry counters gets one arc: 4 from the site
            // and 3 from the entry make 7.
            if (arc != rec.arcs.end()) arc->count += counters[i];
            else rec.arcs.push_back({caller, counters[i]});
        }
        // The estimate can be above zero and the list still empty, when every site counter read as
        // 0.
        if (rec.arcs.empty()) {
            r--;
            continue;
        }
        rec.has_arcs = true;
    }
    // A fall-through into a function counts every counted call of the
    // function it falls out of, in the order the points were met.
    std::unordered_map<const CallSite *, Pending> by_site;
    for (const Pending &f : fallthroughs) by_site.emplace(f.site, f);
    // Sites are matched by address, so the records must point into this same list. The order
    // matters: when A falls into B and B into C, the sum for C includes the calls through A only
    // if the site between A and B comes first.
    for (const CallSite &site : p->sites) {
        if (site.type != Site_FallThrough) continue;
        const auto f = by_site.find(&site);
        if (f == by_site.end()) continue;
        uint32_t sum = 0;
        // This search relies on the records being sorted by callee, which Prof_Record keeps up.
        auto from = std::lower_bound(p->records.begin(), p->records.end(), site.caller,
                                     [](const FunctionRecord &a, int32_t c) { return a.callee < c; });
        if (from != p->records.end() && from->callee == site.caller && from->has_arcs)
            for (const ProfileArc &a : from->arcs) sum += a.count;
        p->records[f->second.record].arcs[f->second.arc].count += sum;
    }
    *out_records = r;
    return 0;
}

struct FileImage {
    std::vector<uint8_t> bytes;
    // Words are stored in the host's own byte order, and the chunk header is given this flag to
    // say which one it is.
    const int big = std::endian::native == std::endian::big ? 1 : 0;
    void word(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        chunk_store_word(bytes.data() + at, v, big);
    }
    // A text NUL-terminated and padded with zeros to whole words.
    void text(const char *t) {
        const size_t len = std::strlen(t);
        bytes.insert(bytes.end(), t, t + len);
        bytes.resize(bytes.size() + ((len + 4) & ~size_t(3)) - len, 0);
    }
};

// Must give exactly the bytes FileImage::text appends, since the chunk sizes are worked out before
// the text is written: "abc" gives 4, "abcd" 8 and an empty text 4.
uint32_t padded(const char *t) { return uint32_t((std::strlen(t) + 4) & ~size_t(3)); }

}  // namespace

ProfileState *Prof_State(ProcessorState *state, bool make) {
    TargetAgent *agent = state->agent;
    if (!agent) return nullptr;
    if (!agent->profile && make) {
        agent->profile = std::make_shared<ProfileState>();
        // Registered together with the state's creation, so later calls for the same state do not
        // add the listener again.
        Dbg_OnImageLoad(state, reinterpret_cast<void (*)()>(Prof_Reset), nullptr);
    }
    return agent->profile.get();
}

int Prof_BuildMap(ProcessorState *, ProfileState *p, ImageRecord *image) {
    // A map already made is kept whatever image is passed; it has to be dropped first to be built
    // anew.
    if (p->map) return 0;
    try {
        return build_map(p, image);
    } catch (const std::bad_alloc &) {
        p->map.reset();
        return ErrMess_OutOfStore;
    }
}

int32_t Prof_MapIndex(const ProfileState *p, uint32_t address) {
    if (!p->map || address == p->interworking_base) return -1;
    const auto &e = p->map->entries;
    const auto end = e.end() - 1;  // the closing entry names no function
    auto it =
        std::lower_bound(e.begin(), end, address, [](const ProfileMapEntry &a, uint32_t v) { return a.address < v; });
    // Only a function's exact start matches. With functions at 0x8000 and 0x8020 and a closing
    // entry at 0x9000, 0x8020 gives 1, while 0x8010 and 0x9000 give -1.
    return it != end && it->address == address ? int32_t(it - e.begin()) : -1;
}

const char *Prof_MapName(const ProfileState *p, int32_t index) {
    // The last entry is the closing one, so with a count of 3 only indexes 0 and 1 have names. The
    // text returned lives in the map and goes with it.
    if (!p->map || index < 0 || uint32_t(index) + 1 >= p->map->count) return "";
    return p->map->names.data() + p->map->entries[size_t(index)].name_offset;
}

FunctionRecord *Prof_Record(ProfileState *p, int32_t callee) {
    auto it = std::lower_bound(p->records.begin(), p->records.end(), callee,
                               [](const FunctionRecord &a, int32_t c) { return a.callee < c; });
    if (it == p->records.end() || it->callee != callee) {
        // Inserted at its sorted place. This can move other records, so pointers returned by
        // earlier calls must not be kept across a call that adds one.
        it = p->records.insert(it, FunctionRecord{});
        it->callee = callee;
        p->count = uint32_t(p->records.size());
    }
    return &*it;
}

void Prof_Reset(ProcessorState *state, void *, ImageRecord *) {
    ProfileState *p = Prof_State(state, false);
    if (!p || p->loading) return;
    // Stopping comes first, while the running flag still tells whether the target has to be told.
    Dbg_ProfileStop(state);
    p->map_sent = 0;
    p->map.reset();
    p->map_image = nullptr;
    p->records.clear();
    p->count = 0;
    p->sites.clear();
    p->entries.clear();
    p->area_table.clear();
    p->zel_caller_count = p->quill_caller_count = 0;
    p->zel_callers.clear();
    p->quill_callers.clear();
    p->zel_entry_buffer.clear();
    p->quill_entry_buffer.clear();
    p->fallthrough_count = p->address_word_count = 0;
}

int Dbg_ProfileLoadMap(ProcessorState *state) {
    if (!(state->target_flags & QEVTarget_Profiling)) return ErrMess_InadequateTarget;
    ProfileState *p = Prof_State(state, true);
    if (p->map_sent) return 0;
    return send_current_map(state, p);
}

int Dbg_ProfileStart(ProcessorState *state, uint32_t interval) {
    if (!(state->target_flags & QEVTarget_Profiling)) return ErrMess_InadequateTarget;
    ProfileState *p = Prof_State(state, true);
    if (!p->map_sent)
        if (int r = send_current_map(state, p)) return r;
    uint32_t value = interval;
    const int answer = Dbg_QEVModuleInfo(state, QEVInfo_ProfileStart, &value, nullptr);
    // The state changes only when the target agreed, so a refused start leaves nothing to stop.
    if (answer == 0) {
        p->running = 1;
        p->interval = interval;
    }
    return answer;
}

int Dbg_ProfileStop(ProcessorState *state) {
    ProfileState *p = Prof_State(state, false);
    if (!p || !p->running) return ErrMess_Profile_NotGoing;
    // Cleared before the target is asked, so the profile counts as stopped whatever the answer,
    // and a second stop gives ErrMess_Profile_NotGoing.
    p->running = 0;
    return Dbg_QEVModuleInfo(state, QEVInfo_ProfileStop, nullptr, nullptr);
}

int Dbg_ProfileClear(ProcessorState *state) {
    ProfileState *p = Prof_State(state, false);
    if (!p || (!p->map_sent && !has_records(p))) return ErrMess_Profile_NotLoaded;
    if (p->map_sent)
        if (int r = Dbg_QEVModuleInfo(state, QEVInfo_ProfileClear, nullptr, nullptr)) return r;
    // One block of zeros serves every write below: the larger caller table, plus a word so that a
    // single counter can be cleared when both tables are empty. Counts of 3 and 5 give 24 bytes.
    const std::vector<uint8_t> zeros(4 * size_t(std::max(p->zel_caller_count, p->quill_caller_count)) + 4, 0);
    auto zero = [&](uint32_t address, uint32_t bytes) {
        uint32_t n = bytes;
        return bytes ? Dbg_QEVWrite(state, zeros.data(), address, &n, 0) : 0;
    };
    for (const FunctionRecord &rec : p->records) {
        if (rec.entry) {
            const EntryCounters ec = entry_counters(p, rec.entry);
            if (int r = zero(ec.address, 4 * ec.count)) return r;
        }
        for (const CallSite *s : rec.sites)
            if (has_counter(s->type))
                if (int r = zero(s->veneer + counter_offset(s->type), 4)) return r;
    }
    return 0;
}

int Dbg_WriteProfile(ProcessorState *state, const char *file_name, const char *identification,
                     const char *description) {
    ProfileState *p = Prof_State(state, false);
    // The map is needed even for call counts alone, because the names and addresses in the file
    // come from it.
    if (!p || !p->map || (!p->map_sent && !has_records(p))) return ErrMess_Profile_NotLoaded;
    try {
        uint32_t n = p->map->count;
        std::vector<uint32_t> samples(n);
        if (p->map_sent) {
            uint32_t delivered = n;
            if (int r = Dbg_QEVModuleInfo(state, QEVInfo_ProfileData, &delivered, samples.data())) return r;
            // When fewer samples arrive, n shrinks with them, and the symbol and sample chunks are
            // both cut to that length.
            n = std::min(delivered, n);  // more than the map holds is cut to it
        }
        uint32_t records = 0;
        const int arcs = make_arcs(state, p, &records);
        auto release = [&] {
            for (FunctionRecord &rec : p->records) {
                rec.arcs.clear();
                // Clearing alone would keep the memory reserved until the next profile.
                rec.arcs.shrink_to_fit();
                rec.has_arcs = false;
            }
        };
        if (arcs) {
            release();
            return arcs;
        }

        // The chunks.
        struct Chunk {
            const char *name;
            uint32_t size;
        };
        std::vector<Chunk> chunks;
        // Five words of header, then the description or a zero word in its place: "hello" pads to
        // 8 and makes the chunk 28 bytes.
        chunks.push_back({"PR_HEAD", 20 + (description ? padded(description) : 4)});
        chunks.push_back({"PR_STRT", p->map->name_bytes});
        chunks.push_back({"PR_SYMT", 8 * n});
        if (p->map_sent) chunks.push_back({"PR_SMPL", 4 * n});
        uint32_t cnt = 0;
        // Each record takes two words and each of its arcs two more, so a record with two arcs
        // adds 24 bytes.
        for (const FunctionRecord &rec : p->records)
            if (rec.has_arcs) cnt += 8 + 8 * uint32_t(rec.arcs.size());
        if (cnt) chunks.push_back({"PR_CNT", cnt});
        if (identification) chunks.push_back({"PR_IDFN", padded(identification)});

        FileImage f;
        chunk_file header;
        header.big_endian = f.big;
        header.maximum = header.used = uint32_t(chunks.size());
        header.entries.resize(chunks.size());
        // Data starts right after the header and the chunks follow without gaps. The writes below
        // must keep the order and sizes of this list, or the offsets in the header point to the
        // wrong places.
        uint32_t offset = uint32_t(chunk_file_header_size(header.maximum));
        for (size_t i = 0; i < chunks.size(); i++) {
            chunk_entry_set(&header.entries[i], chunks[i].name, offset, chunks[i].size);
            offset += chunks[i].size;
        }
        f.bytes.resize(chunk_file_header_size(header.maximum));
        chunk_file_write_header(header, f.bytes.data());

        f.word(ProfileVersion);
        f.word(p->interval);
        f.word(n);
        f.word(records);
        f.word(0);
        if (description) f.text(description);
        else f.word(0);
        f.bytes.insert(f.bytes.end(), p->map->names.begin(), p->map->names.end());
        for (uint32_t i = 0; i < n; i++) {
            f.word(p->map->entries[i].name_offset);
            f.word(p->map->entries[i].address);
        }
        if (p->map_sent)
            for (uint32_t i = 0; i < n; i++) f.word(samples[i]);
        for (const FunctionRecord &rec : p->records) {
            if (!rec.has_arcs) continue;
            f.word(uint32_t(rec.callee));
            f.word(uint32_t(rec.arcs.size()));
            for (const ProfileArc &a : rec.arcs) {
                f.word(a.caller);
                f.word(a.count);
            }
        }
        if (identification) f.text(identification);
        release();

        // Opened only when the whole image is ready in memory, so a failed target read leaves an
        // existing file untouched.
        FILE *file = std::fopen(file_name, "wb");
        if (!file) return ErrMess_FileWriteFail;
        const bool written = std::fwrite(f.bytes.data(), 1, f.bytes.size(), file) == f.bytes.size();
        // Buffered bytes may be written only at the close, so its result counts as much as the
        // write's.
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            // A part of a profile is no profile.
            std::remove(file_name);
            return ErrMess_FileWriteFail;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        for (FunctionRecord &rec : p->records) rec.arcs.clear(), rec.has_arcs = false;
        return ErrMess_OutOfStore;
    }
}
