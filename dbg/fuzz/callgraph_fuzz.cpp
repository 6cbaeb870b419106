// Instruments random code with a random low-level symbol table on the fake
// target, then writes the profile; nothing may be written outside the
// image's segments, the veneer area and the read-write limit word.
//
// Input: flags (bit 0 a big-endian target, bits 1-3 the piece size 16 << n),
// a 16-bit symbol count and that many {kind, address, name length, name},
// the ro_limit, a segment count and {address, size} for each, then the
// segments' bytes one after the other.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbg/run/callgraph.h"
#include "dbg/image/low_symbols.h"
#include "dbg/fuzz/fuzz_input.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/module_double.h"
#include "dbg/toolbox_start.h"

namespace {

using zelfuzz::Input;

struct Segment {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    const uint8_t flags = in.byte();
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    if (flags & 1) {
        fake.open_agent_answer = QEV_BigEndian;
        fake.big_endian = true;
    }
    fake.info[QEVInfo_Target] = {0, {QEVTarget_Profiling}, {0}};
    fake.sampling = true;
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr) != 0) {
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        return 0;
    }
    {
        zeltest::ModuleDouble module(state);
        ImageRecord *image = Dbg_CreateImage(state, "fuzz");
        state->agent->current_image = image;
        uint32_t symbols = in.byte() | uint32_t(in.byte()) << 8;
        if (symbols > 512) symbols = 512;
        for (uint32_t i = 0; i < symbols && in.n; i++) {
            const int kind = in.byte() % 8;
            const uint32_t address = in.word();
            std::string name;
            for (uint8_t len = in.byte(); len-- > 0 && in.n;) {
                const char c = char(in.byte());
                if (c) name += c;
            }
            if (!name.empty()) Dbg_AddLowSymbol(image, name.c_str(), kind, address);
        }
        Dbg_SortLowSymbols(image);
        // Kinds the readers do not make: virtual tables and continuations.
        for (uint32_t i = 0; i < image->low_count; i++)
            if (image->low_symbols[i]->name[0] == 'V') image->low_symbols[i]->kind = LowKind_VTable;
        image->description.ro_limit = in.word();
        std::vector<Segment> segments(in.byte() % 4 + 1);
        for (Segment &s : segments) {
            s.address = in.word();
            s.bytes.resize(in.word() % 1024);
        }
        for (Segment &s : segments)
            for (uint8_t &b : s.bytes) b = in.byte();

        CallGraphBuild build;
        Prof_BeginCallGraph(state, &build);
        std::vector<uint8_t> buffer(16u << ((flags >> 1) & 7));
        int r = 0;
        for (const Segment &s : segments) {
            std::vector<uint8_t> copy = s.bytes;
            copy.push_back(0);  // never an empty stream
            FILE *file = fmemopen(copy.data(), copy.size(), "rb");
            if (!file) break;
            r = Prof_InstrumentSection(state, &build, s.address, uint32_t(s.bytes.size()), file, buffer.data(),
                                       uint32_t(buffer.size()));
            std::fclose(file);
            if (r) break;
        }
        const uint32_t veneers = build.veneer_base, rw_word = build.rw_limit_word;
        if (r == 0) {
            r = Prof_FinishCallGraph(state, &build);
            // Only the segments, the veneers and the limit word are written.
            const uint32_t end = image->description.rw_limit;
            for (const auto &[address, value] :
                 r == 0 || r == ErrMess_InadequateTarget ? fake.memory : decltype(fake.memory){}) {
                bool inside = address - veneers < end - veneers || address - rw_word < 4;
                for (const Segment &s : segments) inside = inside || address - s.address < s.bytes.size();
                if (!inside) __builtin_trap();
            }
            const std::string path = "/tmp/callgraph_fuzz_" + std::to_string(getpid()) + ".prf";
            Dbg_WriteProfile(state, path.c_str(), "id", "description");
            std::remove(path.c_str());
            Dbg_ProfileClear(state);
        } else {
            Prof_AbandonCallGraph(state, &build);
        }
    }
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    return 0;
}
