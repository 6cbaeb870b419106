// Every input line as a context, a breakpoint position, a scope path, a
// qualified name and a context prefix, against an image of two units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/run/context_text.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/symbol_builder.h"
#include "dbg/image/window_helpers.h"
#include "dbg/toolbox_start.h"
#include "runtime/toolconf.h"

namespace {

// Lays out two units inside the 0x8000 to 0xA000 range that the entry point gives the image. Names
// clash and nest on purpose of the lookups: "main" is a procedure in main.c and also an extern
// variable in util.c, "Point::Point" sits inside main, and inc.h contributes lines to main.c's
// unit from 0x8080.
void fill(zeltest::SymbolBuilder &b) {
    ScopeSymbol *main_c = b.unit("main.c", 0x8000, 0x8100, {{0x8000, 0x8010, 10}, {0x8010, 0x8020, 11, 2}});
    b.file(main_c, "inc.h", {{0x8080, 0x8090, 5}});
    ScopeSymbol *m = b.procedure(main_c, "main", 0x8000, 0x8040, {0x803C});
    b.block(m, nullptr, 0x8010, 0x8020);
    b.procedure(m, "Point::Point", 0x8040, 0x8050, {}, 1);
    ScopeSymbol *util = b.unit("util.c", 0x9000, 0x9100, {{0x9000, 0x9040, 3}});
    ScopeSymbol *f = b.procedure(util, "fact", 0x9000, 0x9080, {0x907C});
    TypeWord t{};
    Dbg_SetBaseType(&t, BaseType_Int);
    b.variable(&f->block, "n", t, Var_Argument, 4);
    b.variable(&util->block, "main", t, Var_Extern, 0x20000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zeltest::FakeTarget fake;
    zeltest::CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                       zeltest::CaptureHost::error_callback) == 0) {
        zeltest::SymbolBuilder b(Dbg_CreateImage(state, "prog"));
        state->agent->current_image = b.image;
        b.image->description.ro_base = 0x8000;
        b.image->description.ro_limit = 0xA000;
        fill(b);
        Dbg_SetContextFromPC(state, 0x8014);
        const std::string input(reinterpret_cast<const char *>(data), size);
        size_t at = 0;
        // The test is <= so that empty input still gives one pass with an empty line. "a\n" gives
        // two: "a" with at = 0, then "" with at = 2, after which at is 3 and the loop ends.
        while (at <= input.size()) {
            size_t end = input.find('\n', at);
            if (end == std::string::npos) end = input.size();
            const std::string line = input.substr(at, end - at);
            at = end + 1;
            FrameRecord frame{};
            Dbg_ParseContext(state, line.c_str(), &frame, 0, state->current_frame);
            Dbg_ParseContext(state, line.c_str(), &frame, 1, state->current_frame);
            // One byte more than the line, so the buffer has storage even when the line is empty.
            std::vector<char> work(line.size() + 1);
            BreakPosition position{};
            // This call and the scope path get the line by length, so a NUL inside it is passed on
            // as well; the calls given c_str() have only the terminator to go by.
            Dbg_ParsePosition(state, state->current_frame, line.data(), line.size(), &position, work.data());
            SymbolRecord *scope = nullptr;
            int32_t level = 0;
            Dbg_ParseScopePath(state, line.data(), line.data() + line.size(), &level, &scope, b.image, nullptr);
            const char *name = nullptr;
            SymbolRecord *symbol = nullptr;
            Dbg_LookupQualifiedName(state, line.c_str(), state->current_frame, &name, &symbol, &frame);
            const char *prefix_end = nullptr;
            Dbg_ScanContextPrefix(line.c_str(), &prefix_end);
            SourcePosition list{b.image, nullptr, line.c_str(), 0, 0, 0};
            ProcedureListEntry *positions = nullptr;
            FrameRecord **frames = nullptr;
            int count = 0;
            Dbg_ListProcedures(state, &list, &positions, &count, 0, &frames);
            // Runs whatever the listing answered; the nulls and the zero count set above stand for
            // anything it did not fill in.
            Dbg_FreeProcedureList(state, positions, frames, count);
        }
    }
    // Also reached when Dbg_Initialise fails. The next input runs in this same process, so the
    // single-instance state has to be reset, and config, which was handed to the toolbox, is freed
    // last.
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
    return 0;
}
