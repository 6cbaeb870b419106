// A started toolbox with the module double and a zellink ELF image of
// 12 KB of code at 0x8000, loaded through the image loader and filled by
// the SymbolBuilder: two units with procedures, blocks and line rows, an
// included file, and a unit without a range whose code only its rows know.
#pragma once
#include <filesystem>

#include "dbg/image/contexts.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/run_fixture.h"
#include "dbg/tests/symbol_builder.h"

namespace zeltest {

// The image, linked once per test program; its folder goes at exit.
inline std::string symbol_fixture_image() {
    struct Built {
        Linker linker;
        std::string path;
        Built() {
            linker.SetUp();
            linker.assemble("prog",
                            "        AREA    |prog|, CODE, READONLY\n"
                            "        ENTRY\n"
                            "        MOV     r0, #0\n"
                            "        %       0x2FFC\n"
                            "        END\n",
                            {"-li", "-nowarn"});
            link_test::RunResult r = linker.link({"-elf", "-o", "prog.elf", "prog.o"});
            EXPECT_EQ(r.status, 0) << r.output;
            path = (linker.dir / "prog.elf").string();
        }
        ~Built() { linker.TearDown(); }
    };
    static Built built;
    return built.path;
}

class SymbolFixture : public RunFixture {
  protected:
    SymbolBuilder b;
    ImageRecord *image = nullptr;
    ScopeSymbol *main_c = nullptr, *util_c = nullptr, *asm_s = nullptr;
    ScopeSymbol *main_fn = nullptr, *helper = nullptr, *inner = nullptr, *fact = nullptr;
    BlockRecord *main_block = nullptr;
    FileEntry *inc_h = nullptr;

    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_EQ(Dbg_LoadImage(state, symbol_fixture_image().c_str(), &image), 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->description.ro_base, 0x8000u);
        ASSERT_EQ(image->description.ro_limit, 0xB000u);
        state->program_state = PS_Interrupted;  // as after a load and a first stop
        b.image = image;
        main_c = b.unit("main.c", 0x8000, 0x80A0,
                        {{0x8000, 0x8010, 10},
                         {0x8010, 0x8020, 11},
                         {0x8020, 0x8030, 12},
                         {0x8030, 0x8040, 12, 2},
                         {0x8040, 0x8050, 20},
                         {0x8050, 0x8060, 21},
                         {0x8060, 0x8080, 22},
                         {0x8080, 0x8090, 30}});
        inc_h = b.file(main_c, "inc.h", {{0x8090, 0x80A0, 5}});
        main_fn = b.procedure(main_c, "main", 0x8000, 0x8040, {0x803C});
        main_block = b.block(main_fn, nullptr, 0x8010, 0x8020);
        helper = b.procedure(main_c, "helper", 0x8040, 0x8080, {0x807C, 0x8070});
        inner = b.procedure(helper, "inner", 0x8050, 0x8060);
        util_c = b.unit("util.c", 0x9000, 0x9100, {{0x9000, 0x9040, 3}, {0x9040, 0x9080, 4}});
        fact = b.procedure(util_c, "fact", 0x9000, 0x9080, {0x907C});
        asm_s = b.unit("asm.s", 0, 0, {{0xA000, 0xA010, 7}});
    }

    TypeWord base(uint32_t code, uint8_t indirection = 0) {
        TypeWord t{};
        Dbg_SetBaseType(&t, code);
        t.indirection = indirection;
        return t;
    }
};

}  // namespace zeltest
