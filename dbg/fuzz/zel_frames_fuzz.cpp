// Frame walking of the Zel module over a stack and code image from the
// input: every frame's caller, its saved-register slots and its registers
// as seen from it, with a frame-base table from the input as well.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbg/image/debug_data.h"
#include "dbg/image/frames.h"
#include "dbg/fuzz/fuzz_input.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/module/zel_module.h"
#include "dbg/toolbox_start.h"

// The input is consumed in a fixed order: setup bits, registers, frame-base table, then memory.
// The results of the frame calls are discarded, so a run checks only that walking arbitrary memory
// ends without a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zelfuzz::Input in{data, size};
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    const uint8_t setup = in.byte();
    fake.cpsr = (setup & 1) ? 0x13 : 0x03;
    // The mask keeps the pc on a word boundary within the 0x1000 bytes from 0x8000: a half of
    // 0x1237 gives 0x8234. Registers 11 and 13 below keep their low bits, so unaligned stack
    // addresses are tried too.
    fake.pc = 0x8000 + (in.half() & 0xFFC);
    fake.reg(QEVMode_Current, 11) = 0x6000 + (in.half() & 0xFFF);
    fake.reg(QEVMode_Current, 13) = 0x6000 + (in.half() & 0xFFF);
    fake.reg(QEVMode_Current, 14) = 0x8000 + in.half();
    uint32_t table[5] = {0, 0x8000u + (in.half() & 0xFFC), 0, in.half(), uint32_t(int16_t(in.half()))};
    std::vector<uint8_t> steps;
    for (int i = in.byte() % 16; i > 0; --i) steps.push_back(in.byte());
    table[0] = uint32_t(steps.size());
    table[2] = (setup & 8) ? table[1] : 0;
    // Code at 0x8000, the stack at 0x6000, in words.
    for (uint32_t a = 0x8000; a < 0x9000 && in.n >= 4; a += 4) {
        // The first word of each 256-byte block is special: an odd w keeps only its bits 16 to 26,
        // under fixed upper bits. For example 0x00F00001 is stored as 0xE92DD8F0.
        if ((a & 0xFF) == 0 && in.n >= 4) {
            const uint32_t w = in.word();
            fake.poke_word(a, (w & 1) ? 0xE92DD800 | (w >> 16 & 0x7FF) : w);
        } else if (in.n >= 4) {
            fake.poke_word(a, in.word());
        }
        // Stack and code words alternate in the input, so a short input still fills the start of
        // both areas.
        if (in.n >= 4) fake.poke_word(0x6000 + (a - 0x8000), in.word());
    }
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr) == 0) {
        state->root->fp_enabled = setup >> 1 & 1;
        state->agent->chunked_stack = setup >> 2 & 1;
        ImageRecord *image = Dbg_CreateImage(state, "fuzz");
        if (image) {
            image->description.ro_base = 0x8000;
            image->description.ro_limit = 0x9000;
            Dbg_AddLowSymbol(image, "one", LowKind_Zel, 0x8000);
            Dbg_AddLowSymbol(image, "two", (setup & 16) ? LowKind_Quill : LowKind_Zel, 0x8400);
            Dbg_SortLowSymbols(image);
            if ((setup & 32) && Dbg_AddFrameBaseTable(image, table, steps.data(), uint32_t(steps.size())) == 0)
                image->range_tables->owner = image->range_tables->table;
        }
        Dbg_SetContextFromPC(state, fake.pc);
        // A copy, because the walk overwrites f at each step while the state keeps its own current
        // frame.
        FrameRecord f = *state->current_frame;
        // The bound is needed because saved frame pointers from the input can form a loop.
        for (int depth = 0; depth < 64; ++depth) {
            uint32_t slot = 0, word = 0, value8[2] = {};
            for (int n : {4, 11, 14, 15, 20}) state->ops.SavedRegisterSlot(state, &f, n, &slot);
            state->ops.FrameRegisterWord(state, &word, 4, f.words[1]);
            state->ops.ReadFrameRegister(state, value8, 17, f.words[1]);
            state->ops.UnwindToFrame(state, &f);
            FrameRecord next{};
            if (state->ops.CallerFrame(state, &f, &next)) break;
            f = next;
        }
    }
    // Runs after a failed start as well, when state may still be null; the reset then lets the
    // next input start in the same process.
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    return 0;
}
