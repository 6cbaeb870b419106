// The DWARF 2 reader on DebugWriter images: units, procedures, blocks,
// variables, types, frame-base tables, line programs, C++ names, damage.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "dbg/image/debug_data.h"
#include "dbg/image/dwarf2_lines.h"
#include "dbg/tests/debug_read_fixture.h"
#include "cmake/test_files.h"

namespace zeltest {
namespace {

// Loads DWARF 2 images made from text descriptions and compares the symbols, types, frame-base
// tables and line answers with values worked out by hand. A description goes through the writer
// into an ELF image, the fixture loads it, and the tests then walk from unit() down the block
// chains or ask the look-up functions. A load has to come first, because unit(), image and file()
// refer to its result. Damaged descriptions check the answer code and the printed log, which is
// cleared between loads where its text matters. Towards the end, llvm-dwarfdump serves as a second
// opinion: its dump is parsed into a tree and compared with the reader's blocks, and its verifier
// checks the writer.
class Dwarf2Read : public DebugReadFixture {
  protected:
    // ASSERT_EQ returns from this function only, which is why it must be void; the calling test
    // goes on to its own checks.
    void load_c() { ASSERT_EQ(load_description(zel_test::read_text(data_file("c_unit.dwarf"))), 0) << printed(); }
    // Null stands both for a missing name and for a symbol of another kind, so one null check in a
    // test covers the two.
    VariableSymbol *variable(const char *name, const BlockRecord *block) {
        SymbolRecord *s = in_block(name, block);
        return s && s->kind == Sym_Variable ? static_cast<VariableSymbol *>(s) : nullptr;
    }
    // Looks only among the unit's own symbols, so a unit has to be loaded.
    ScopeSymbol *procedure(const char *name) {
        SymbolRecord *s = member(&unit()->block, name);
        return s ? Dbg_AsScope(s) : nullptr;
    }
    // The look-up result is used at once, so the name must exist. The reference points into the
    // symbol itself; fetch it again after another load.
    const TypeWord &type_of(const char *name) { return in_block(name, &unit()->block)->type; }
};

TEST_F(Dwarf2Read, UnitProceduresBlocksAndVariables) {
    load_c();
    ScopeSymbol *u = unit();
    ASSERT_NE(u, nullptr);
    // The directory and the extension are dropped for the unit's name, while its file entry keeps
    // the full path.
    EXPECT_STREQ(u->name, "main") << "the module name of the unit's file";
    EXPECT_EQ(u->block.low, 0x8000u);
    EXPECT_EQ(u->block.high, 0x8040u);
    EXPECT_EQ(u->entry, 0x8000u) << "a unit's entry is its low address";
    ASSERT_NE(u->unit, nullptr);
    EXPECT_STREQ(u->unit->name, "/src/main.c");
    EXPECT_EQ(u->unit->compile_scope, u);
    // This is the reader's own language number, not the DWARF code; the table in LanguageCodes
    // pairs the two.
    EXPECT_EQ(image->description.language, 1);

    ScopeSymbol *main = procedure("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->kind, Sym_Procedure);
    EXPECT_EQ(main->block.low, 0x8000u);
    EXPECT_EQ(main->block.high, 0x8020u);
    EXPECT_EQ(main->parameter_count, 1);
    EXPECT_EQ(main->type.base_or_record, BaseType_Int);
    VariableSymbol *argc = variable("argc", &main->block);
    ASSERT_NE(argc, nullptr);
    EXPECT_EQ(argc->variable_class, Var_Auto);
    // A frame offset is kept in the unsigned location field and has to be read back as signed.
    EXPECT_EQ(int32_t(argc->location), -4);
    VariableSymbol *total = variable("total", &main->block);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->variable_class, Var_Register);
    EXPECT_EQ(total->location, 4u);
    // The nested block follows the procedure's own in its chain.
    BlockRecord *nested = main->block.next;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->ordinal, 1);
    EXPECT_EQ(nested->low, 0x8008u);
    EXPECT_EQ(nested->high, 0x8010u);
    EXPECT_EQ(nested->enclosing, &main->block);
    ASSERT_NE(variable("inner", nested), nullptr);
    VariableSymbol *counter = variable("counter", &u->block);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->variable_class, Var_Static);
    EXPECT_EQ(counter->location, 0x9000u);
}

TEST_F(Dwarf2Read, Types) {
    load_c();
    ScopeSymbol *main = procedure("main");
    // Pointers are counted and const is dropped, so the whole chain of type entries folds into one
    // word with the base code of int.
    const TypeWord total = variable("total", &main->block)->type;
    EXPECT_EQ(total.kind, TypeKind_Base);
    EXPECT_EQ(total.indirection, 2) << "a pointer to a pointer to const int";
    EXPECT_EQ(total.base_or_record, BaseType_Int);

    // inner belongs to the nested block, so the search starts at the next block in the chain.
    const TypeWord inner = variable("inner", main->block.next)->type;
    ASSERT_EQ(inner.kind, TypeKind_Array);
    const auto *array = reinterpret_cast<const ArrayTypeRecord *>(inner.base_or_record);
    EXPECT_EQ(array->bound_flags, 10);
    EXPECT_EQ(array->lower, 0);
    EXPECT_EQ(array->upper, 9);
    EXPECT_EQ(array->element.base_or_record, BaseType_Int);
    // An array without an upper bound has flags 6 instead of 10; upper has no meaning then and is
    // not checked.
    const auto *open = reinterpret_cast<const ArrayTypeRecord *>(type_of("table").base_or_record);
    EXPECT_EQ(open->bound_flags, 6);
    EXPECT_EQ(open->element.base_or_record, BaseType_UnsignedShort);

    const TypeWord local = variable("local", &procedure("helper")->block)->type;
    ASSERT_EQ(local.kind, TypeKind_Structure);
    const auto *point = reinterpret_cast<const StructTypeRecord *>(local.base_or_record);
    EXPECT_STREQ(point->name, "point");
    EXPECT_EQ(point->byte_size, 12u);
    ASSERT_EQ(point->member_count, 3u);
    EXPECT_STREQ(point->members[1].name, "y");
    // 0x23 is the DWARF operation that adds an unsigned constant, here 8, to the structure's
    // address.
    EXPECT_EQ(point->members[1].offset, 8) << "a member location {0x23, 0x08}";
    ASSERT_EQ(point->members[2].type.kind, TypeKind_BitField);
    const auto *bits = reinterpret_cast<const BitFieldRecord *>(point->members[2].type.base_or_record);
    EXPECT_EQ(bits->width, 3);
    // DWARF 2 counts a bit offset from the most significant bit of the storage unit, while shift
    // counts from the least significant one: 32 - 5 - 3 = 24 for a 4-byte unsigned int.
    EXPECT_EQ(bits->shift, 24) << "width 3 at bit offset 5";
    EXPECT_EQ(bits->declared.base_or_record, BaseType_UnsignedInt);
    ASSERT_NE(member(&unit()->block, "point"), nullptr) << "the structure's tag";
    EXPECT_EQ(member(&unit()->block, "point")->kind, Sym_Tag);

    SymbolRecord *typedef_name = in_block("point_t", &unit()->block);
    ASSERT_NE(typedef_name, nullptr);
    EXPECT_EQ(typedef_name->kind, Sym_TypeName);
    // The typedef and the variable share one structure record, so comparing addresses is enough.
    EXPECT_EQ(typedef_name->type.base_or_record, local.base_or_record);
}

TEST_F(Dwarf2Read, EnumerationsChooseTheirRowAndReverseTheirConstants) {
    load_c();
    // One negative constant makes the type signed for the whole enumeration: the record's base
    // below is the signed char too.
    auto *red = static_cast<EnumConstantSymbol *>(in_block("red", &unit()->block));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->value, -1);
    EXPECT_EQ(red->type.base_or_record, BaseType_SignedChar) << "a negative value: the signed row";
    auto *one = static_cast<EnumConstantSymbol *>(in_block("one", &unit()->block));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->type.base_or_record, BaseType_Char);
    // The record lists the constants in reverse.
    const TypeWord paint = type_of("paint");
    ASSERT_EQ(paint.kind, TypeKind_Enumeration);
    const auto *colour = reinterpret_cast<const EnumTypeRecord *>(paint.base_or_record);
    EXPECT_STREQ(colour->name, "colour");
    EXPECT_EQ(colour->base, BaseType_SignedChar);
    ASSERT_EQ(colour->count, 2u);
    EXPECT_STREQ(colour->constants[0]->name, "green");
    // Pointer equality: the record refers to the very symbols that the block holds, not to copies.
    EXPECT_EQ(colour->constants[1], red);
}

TEST_F(Dwarf2Read, FrameBaseTables) {
    load_c();
    // main's list: 0 at 0x8000, +8 after 4 bytes (short), +200 after 12 (long).
    struct {
        // Each value holds from its start up to the next step: 0x8003 still gives 0, 0x8004 gives
        // 8, and 0x8010 gives 8 + 200 = 208. 0x8020 is past main and is answered by helper's
        // table.
        uint32_t pc;
        int32_t value;
    } cases[] = {{0x8000, 0}, {0x8003, 0}, {0x8004, 8}, {0x800f, 8}, {0x8010, 208}, {0x801f, 208}, {0x8020, 0}};
    for (const auto &c : cases) {
        // Preset to a value that no case expects, so that an answer of 0 must have been stored by
        // the call.
        int32_t v = -1;
        EXPECT_EQ(Dbg_FrameBaseAt(image, c.pc, &v), 0) << std::hex << c.pc;
        EXPECT_EQ(v, c.value) << std::hex << c.pc;
    }
    int tables = 0;
    // The tables are told apart by their start address in field 1, so this loop does not depend on
    // their order in the list.
    for (RangeTableNode *n = image->range_tables; n; n = n->next) {
        tables++;
        const uint32_t start = Dbg_FrameBaseField(n->table, 1);
        if (start == 0x8020) {
            EXPECT_EQ(Dbg_FrameBaseField(n->table, 0), 0u) << "helper's table has no steps";
            EXPECT_EQ(Dbg_FrameBaseField(n->table, 3), 0x20u);
        } else {
            EXPECT_EQ(start, 0x8000u);
            // A short step takes 2 bytes and a long one 6, which makes 8. Field 3 is the length of
            // the covered range, 0x8020 - 0x8000 = 0x20.
            EXPECT_EQ(Dbg_FrameBaseField(n->table, 0), 8u) << "one short and one long step";
            EXPECT_EQ(Dbg_FrameBaseField(n->table, 3), 0x20u);
        }
    }
    EXPECT_EQ(tables, 2);
    int32_t v;
    // No table covers this address, and the answer is an error rather than a frame base of 0.
    EXPECT_EQ(Dbg_FrameBaseAt(image, 0x9000, &v), ErrMess_NotFound);
}

TEST_F(Dwarf2Read, FrameBaseStepsThatFitNoLongStepSplitTheTable) {
    // The value jumps from 0 to 40000 at 0x8004, too much for a single step, and then grows by 4
    // at 0x8008, which fits a short one.
    ASSERT_EQ(load_description("loc @fb base=0x8000\n"
                               "  entry 0x8000 0x8004 0\n"
                               "  entry 0x8004 0x8008 40000\n"
                               "  entry 0x8008 0x8010 40004\n"
                               "end\n"
                               "unit name=a.c lang=1 low=0x8000 high=0x8010 {\n"
                               "  subprogram name=f low=0x8000 high=0x8010 frame=@fb fixed=0x4\n"
                               "}\n"),
              0);
    // Copies fields 0 to 4 of each table: bytes of steps, start address, start of the continuation
    // or 0, length of the range and first value.
    std::vector<std::array<uint32_t, 5>> tables;
    for (RangeTableNode *n = image->range_tables; n; n = n->next)
        tables.push_back({Dbg_FrameBaseField(n->table, 0), Dbg_FrameBaseField(n->table, 1),
                          Dbg_FrameBaseField(n->table, 2), Dbg_FrameBaseField(n->table, 3),
                          Dbg_FrameBaseField(n->table, 4)});
    ASSERT_EQ(tables.size(), 2u);
    // In the order they were made once the load completes: the continuation
    // starts with the entry that did not fit.
    EXPECT_EQ(tables[0], (std::array<uint32_t, 5>{0, 0x8000, 0x8004, 4, 0}));
    // The continuation begins with 40000 as its first value, so the jump needs no step. It covers
    // 0x8004 to 0x8010, 0xC bytes, and its single short step of 2 bytes adds the 4.
    EXPECT_EQ(tables[1], (std::array<uint32_t, 5>{2, 0x8004, 0, 0xC, 40000}));
}

TEST_F(Dwarf2Read, LineProgramsAnswerTheFiveQuestions) {
    load_c();
    // Both entries come from one line program. The header is no compile unit of its own, yet it
    // gets the same operations and the same compile scope.
    FileEntry *main = file("/src/main.c"), *util = file("/src/util.h");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(util, nullptr) << "an included file the program selects";
    EXPECT_EQ(util->ops, &Dwarf2_LineOps);
    EXPECT_EQ(util->compile_scope, unit());
    LinePosition p{};
    uint32_t range[2];
    struct {
        uint32_t address;
        FileEntry *file;
        uint32_t line, statement, column, low, high;
    } rows[] = {{0x8000, main, 10, 1, 0, 0x8000, 0x8004}, {0x8006, main, 11, 1, 0, 0x8004, 0x8008},
                {0x8008, main, 11, 1, 0, 0x8008, 0x800c}, {0x800c, main, 11, 2, 0, 0x800c, 0x8010},
                {0x8012, main, 12, 1, 5, 0x8010, 0x8014}, {0x8018, util, 3, 1, 0, 0x8018, 0x801c},
                {0x803e, main, 20, 1, 0, 0x8020, 0x8040}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.address);
        // Must succeed before the fields are compared, since p and range are reused and would
        // otherwise show the row before.
        ASSERT_EQ(Dwarf2_AddressToLine(state, main, r.address, 1, &p, range), 0);
        EXPECT_EQ(p.file, r.file);
        EXPECT_EQ(p.line, r.line);
        EXPECT_EQ(p.statement, r.statement);
        EXPECT_EQ(p.column, r.column);
        EXPECT_EQ(range[0], r.low);
        EXPECT_EQ(range[1], r.high);
    }
    // The end of the program is exclusive: 0x803e still has a line, 0x8040 has none.
    EXPECT_EQ(Dwarf2_AddressToLine(state, main, 0x8040, 1, &p, range), ErrMess_Lost);
    EXPECT_EQ(Dwarf2_AddressToLine(state, main, 0x7ffe, 1, &p, range), ErrMess_Lost);

    struct {
        FileEntry *file;
        uint32_t line, statement, column;
        int answer;
        uint32_t address;
    } lines[] = {{main, 11, 0, 0, 0, 0x8004},
                 {main, 11, 2, 0, 0, 0x800c},
                 {main, 12, 0, 7, 0, 0x8010},
                 {main, 12, 0, 9, 0, 0x8014},
                 {main, 12, 0, 1, 0, 0x8010},
                 {util, 4, 0, 0, 0, 0x801c},
                 {main, 3, 0, 0, ErrMess_LineNotFound, 0},
                 {main, 99, 0, 0, ErrMess_LineNotFound, 0}};
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line);
        LinePosition ask{l.file, l.line, uint16_t(l.statement), uint16_t(l.column), 0};
        // The start value 1 shows that a failed look-up also writes its 0.
        uint32_t address = 1;
        EXPECT_EQ(Dwarf2_LineToAddress(state, l.file, &ask, &address), l.answer);
        EXPECT_EQ(address, l.address);
    }
    EXPECT_TRUE(Dwarf2_HoldsLine(state, main, 0));
    EXPECT_TRUE(Dwarf2_HoldsLine(state, main, 12));
    EXPECT_FALSE(Dwarf2_HoldsLine(state, main, 21));
    // 0x8030 lies in code of main.c, yet util.h covers it: the answer is for the addresses of the
    // shared line program, not for the file's own rows.
    EXPECT_TRUE(Dwarf2_CoversAddress(state, util, 0x8030));
    EXPECT_FALSE(Dwarf2_CoversAddress(state, main, 0x8040));

    std::vector<std::array<uint32_t, 4>> ranges;
    // The callback is a plain function pointer, so the lambda captures nothing and the vector
    // travels through arg. Collecting each call shows how often it came.
    Dwarf2_ForEachLineRange(
        state, main, 11, 12,
        [](void *arg, uint32_t first, uint32_t last, const uint32_t *r) {
            static_cast<std::vector<std::array<uint32_t, 4>> *>(arg)->push_back({first, last, r[0], r[1]});
        },
        &ranges);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], (std::array<uint32_t, 4>{11, 12, 0x8004, 0x8018}));
}

TEST_F(Dwarf2Read, WarningsKeepTheReadGoing) {
    // Each of these loads finishes, but answers ErrMess_DbgTable_Corrupt. The directory index 5
    // has only two directories to choose from; a line_range of 0 cannot serve as the divisor that
    // special opcodes need; the procedure at 0x8100 lies outside a program that ends at 0x8004.
    // Forms are printed in decimal: 0x0e as 14, 0x30 as 48.
    struct {
        const char *what;
        const char *text;
        const char *message;
    } cases[] = {
        {"directory index out of range",
         "lines @p dirs=/a,/b files=x.c:5\n  row 0x8000 1\n  end_sequence 0x8004\nend\n"
         "unit name=x.c stmt=@p low=0x8000 high=0x8004\n",
         "WARNING: Directory index entry for file 'x.c' at position 0x"},
        {"line_range 0", "lines @p files=x.c:0 line_range=0\n  row 0x8000 1\nend\nunit name=x.c stmt=@p\n",
         "Problems when loading image"},
        {"a header past its program", "lines @p files=x.c:0 header_cut\n  row 0x8000 1\nend\nunit name=x.c stmt=@p\n",
         "Problems when loading image"},
        {"strp form", "unit name=x.c {\n  variable 0x03:0x0e=4 loc=addr:0x10\n}\n",
         "WARNING: Unsupported attribute form 14"},
        {"an unknown form", "unit name=x.c {\n  variable 0x03:0x30=4\n}\n", "WARNING: Unknown attribute form 48"},
        {"a unit of version 4", "unit name=x.c version=4\n", "of version 4 skipped"},
        {"a procedure without lines",
         "lines @p files=x.c:0\n  row 0x8000 1\n  end_sequence 0x8004\nend\n"
         "unit name=x.c stmt=@p {\n  subprogram name=f low=0x8100 high=0x8104\n}\n",
         "WARNING: Corrupt line information for symbol 'f' at address 0x8100 in compile unit 'x.c'"},
        {"a forward declaring entry",
         "unit name=x.c lang=4 {\n  subprogram declaring=@later\n  @later subprogram name=g decl\n}\n",
         "points to invalid (forward) position"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The log gathers text across loads, and an old banner would upset the count below.
        host.log.clear();
        EXPECT_EQ(load_description(c.text), ErrMess_DbgTable_Corrupt);
        const std::string out = printed();
        EXPECT_THAT(out, ::testing::HasSubstr(c.message));
        // The first and the last occurrence are the same place, so the banner is not repeated
        // however many warnings follow it.
        EXPECT_EQ(out.find("Problems when loading image"), out.rfind("Problems when loading image"))
            << "the banner once";
    }
}

TEST_F(Dwarf2Read, ErrorsEndTheReadAndKeepWhatWasBuilt) {
    // Unlike the warnings above, these answer ErrMess_BadDbgDataItem. The first four are
    // well-formed entries in a place where they have no meaning; the last two cut a section short,
    // so that the reader meets its end in the middle of the data.
    struct {
        const char *what;
        const char *text;
        int answer;
    } cases[] = {
        {"a unit not starting with a compile unit", "subprogram name=f\n", ErrMess_BadDbgDataItem},
        {"a subrange outside an array", "unit name=x.c {\n  subrange_type lower=0\n}\n", ErrMess_BadDbgDataItem},
        {"a member outside an aggregate", "unit name=x.c {\n  member name=m\n}\n", ErrMess_BadDbgDataItem},
        {"a parameter in a unit", "unit name=x.c {\n  formal_parameter name=p\n}\n", ErrMess_BadDbgDataItem},
        {"entries past the unit", "unit name=x.c {\n  variable name=v\ncut_info 17\n", ErrMess_BadDbgDataItem},
        {"an abbreviation table cut short", "unit name=x.c {\n  variable name=v\n}\ncut_abbrev 5\n",
         ErrMess_BadDbgDataItem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_description(c.text), c.answer);
    }
}

// "void *" is a pointer without a target type; a type entry that cannot
// be used leaves the symbols of that type untyped, and the rest loads.
TEST_F(Dwarf2Read, ModifiersWithoutATargetAreVoidAndUnusableTypesOnlyUntypeTheirSymbols) {
    // No entry here leads to a real type. @pc goes through a const without a target, which adds no
    // level: like @p it ends as void with one indirection.
    ASSERT_EQ(load_description("unit name=x.c lang=1 {\n"
                               "  @p pointer_type size=4\n"
                               "  @c const_type\n"
                               "  @pc pointer_type type=@c\n"
                               "  @t typedef name=vt\n"
                               "  variable name=q type=@p loc=addr:0x9000\n"
                               "  variable name=qc type=@pc loc=addr:0x9004\n"
                               "  variable name=tv type=@t loc=addr:0x9008\n"
                               "}\n"),
              0)
        << printed();
    // A missing target is plain void and prints nothing. That is what sets it apart from the
    // unusable types below.
    EXPECT_EQ(printed(), "");
    for (const char *name : {"q", "qc"}) {
        const TypeWord &t = type_of(name);
        EXPECT_EQ(t.kind, TypeKind_Base) << name;
        EXPECT_EQ(t.base_or_record, BaseType_Void) << name;
        EXPECT_EQ(t.indirection, 1) << name;
    }
    ASSERT_NE(in_block("vt", &unit()->block), nullptr);
    EXPECT_EQ(in_block("vt", &unit()->block)->type.base_or_record, BaseType_Void);

    // The third case has a sound pointer whose target is unusable, so the trouble must carry over
    // to the pointer and its variables. The others fail in the entry itself.
    const struct {
        const char *what, *types;
    } cases[] = {
        {"a base type without a size", "  @b base_type enc=5\n"},
        {"a base type with a size and no encoding", "  @b base_type size=4\n"},
        {"a pointer to a base type without a size", "  @bb base_type enc=5\n  @b pointer_type type=@bb\n"},
        {"a reference past the section", "  @b pointer_type 0x49:0x10=0x7fff\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host.log.clear();
        // v and v2 share the type @b, so a warning given for each symbol would appear twice. w
        // comes after them with a usable type and shows that the rest of the unit is still read.
        ASSERT_EQ(load_description(std::string("unit name=x.c lang=1 {\n  @int base_type name=int size=4 enc=5\n") +
                                   c.types +
                                   "  variable name=v type=@b loc=addr:4\n"
                                   "  variable name=v2 type=@b loc=addr:8\n"
                                   "  variable name=w type=@int loc=addr:12\n}\n"),
                  ErrMess_DbgTable_Corrupt)
            << printed();
        const std::string out = printed();
        const std::string warning = "cannot be used: its symbols are untyped\n";
        EXPECT_THAT(out, ::testing::HasSubstr(warning));
        // Together with the check before it, equal first and last positions mean exactly one
        // warning.
        EXPECT_EQ(out.find(warning), out.rfind(warning)) << "one warning: " << out;
        ASSERT_NE(in_block("v", &unit()->block), nullptr);
        ASSERT_NE(in_block("v2", &unit()->block), nullptr);
        EXPECT_EQ(type_of("v").base_or_record, BaseType_Void);
        EXPECT_EQ(type_of("v2").base_or_record, BaseType_Void);
        EXPECT_EQ(type_of("w").base_or_record, BaseType_Int);
    }
}

// Out-of-line instances of -O2 code name themselves through their abstract
// origin, which has no code and makes no procedure of its own.
TEST_F(Dwarf2Read, ConcreteInstancesTakeNameAndTypeFromTheirOrigin) {
    // Names and types are given here, but no code range and no locations.
    const char abstract[] =
        "  @fib subprogram name=fib type=@int inline=1 ext {\n"
        "    @n formal_parameter name=n type=@int\n"
        "    @t variable name=t type=@int\n"
        "  }\n";
    // The counterpart has ranges and locations but no names or types; only the origin references
    // tell that this is fib with n and t.
    const char concrete[] =
        "  subprogram origin=@fib low=0x8000 high=0x8010 {\n"
        "    formal_parameter origin=@n loc=fbreg:-8\n"
        "    variable origin=@t loc=reg:4\n"
        "  }\n";
    // With the origin second, the references point forward. That is accepted here without a
    // warning, while a declaring entry that lies ahead is reported as corrupt.
    for (bool origin_first : {true, false}) {
        SCOPED_TRACE(origin_first ? "origin first" : "origin after");
        host.log.clear();
        const std::string text = std::string(
                                     "lines @p files=fib.c:0\n  row 0x8000 3\n  end_sequence 0x8010\nend\n"
                                     "unit name=fib.c lang=0x0c low=0x8000 high=0x8010 stmt=@p {\n"
                                     "  @int base_type name=int size=4 enc=5\n") +
                                 (origin_first ? abstract : concrete) + (origin_first ? concrete : abstract) + "}\n";
        ASSERT_EQ(load_description(text), 0) << printed();
        EXPECT_EQ(printed(), "");
        uint32_t procedures = 0;
        // Goes through the unit's list of scopes directly; a look-up by name would not reveal a
        // second fib.
        for (SymbolRecord *s = unit()->block.scopes; s; s = s->block_link) procedures++;
        EXPECT_EQ(procedures, 1u) << "the abstract instance makes none";
        ScopeSymbol *fib = Dbg_AsScope(member(&unit()->block, "fib"));
        ASSERT_NE(fib, nullptr);
        EXPECT_EQ(fib->block.low, 0x8000u);
        // The concrete entry states no type, so int can only have come through its origin.
        EXPECT_EQ(fib->type.base_or_record, BaseType_Int);
        EXPECT_EQ(fib->parameter_count, 1);
        VariableSymbol *n = variable("n", &fib->block);
        ASSERT_NE(n, nullptr);
        // The location is the instance's own, the type below is the origin's.
        EXPECT_EQ(int32_t(n->location), -8);
        EXPECT_EQ(n->type.base_or_record, BaseType_Int);
        VariableSymbol *t = variable("t", &fib->block);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->variable_class, Var_Register);
    }
}

// Quill procedures whose debug data gives their code address odd, with the
// instruction set's bit: the procedure starts at the even address.
TEST_F(Dwarf2Read, AnOddProcedureAddressIsTakenEven) {
    // The line rows start at the even 0x8010 while the procedure is given as 0x8011 to 0x8021.
    // With nothing printed, the check of procedures against the line table did not complain
    // either.
    ASSERT_EQ(load_description("lines @p files=q.c:0\n  row 0x8010 3\n  row 0x8014 4\n  end_sequence 0x8020\nend\n"
                               "unit name=q.c lang=1 low=0x8010 high=0x8020 stmt=@p {\n"
                               "  subprogram name=q low=0x8011 high=0x8021\n"
                               "}\n"),
              0)
        << printed();
    EXPECT_EQ(printed(), "");
    ScopeSymbol *q = Dbg_AsScope(member(&unit()->block, "q"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->block.low, 0x8010u);
    // The end is made even as well: 0x8021 becomes 0x8020, and the length stays 0x10.
    EXPECT_EQ(q->block.high, 0x8020u);
    EXPECT_EQ(q->entry, 0x8010u);
}

// A unit of a version the reader does not know is passed over with one
// warning, wherever it lies among the others, and so is its line program.
TEST_F(Dwarf2Read, UnitsOfUnknownVersionsArePassedOverWithOneWarning) {
    for (int version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        host.log.clear();
        // snprintf cuts what does not fit, so a longer description needs a larger buffer.
        char text[600];
        // The version is put in twice, into the line program @lib and into the unit that uses it.
        // The unknown unit stands between two good ones, so the reader has to find its end without
        // reading its entries.
        std::snprintf(text, sizeof text,
                      "lines @p files=a.c:0\n  row 0x8000 3\n  end_sequence 0x8010\nend\n"
                      "lines @lib files=div.c:0 version=%d\n  row 0x8100 7\n  end_sequence 0x8110\nend\n"
                      "unit name=a.c lang=1 low=0x8000 high=0x8010 stmt=@p {\n  variable name=va loc=addr:4\n}\n"
                      "unit name=div.c lang=1 low=0x8100 high=0x8110 stmt=@lib version=%d {\n"
                      "  variable name=vd loc=addr:8\n}\n"
                      "unit name=b.c lang=1 low=0x8200 high=0x8210 {\n  variable name=vb loc=addr:12\n}\n",
                      version, version);
        EXPECT_EQ(load_description(text), ErrMess_DbgTable_Corrupt);
        const std::string out = printed();
        char warning[80];
        std::snprintf(warning, sizeof warning, "of version %d skipped\n", version);
        EXPECT_THAT(out, ::testing::HasSubstr(warning));
        // Counting the line ends catches any further message, such as one about the line program
        // of the skipped unit.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << "the banner's three lines and one warning: " << out;
        EXPECT_NE(unit("a"), nullptr);
        // b.c follows the skipped unit; finding it shows that reading went on at the right offset.
        EXPECT_NE(unit("b"), nullptr);
        EXPECT_EQ(unit("div"), nullptr);
    }
}

// The language of a unit from its code: C and C++ of every edition, and
// lines kept for a unit of a language not known here.
TEST_F(Dwarf2Read, LanguageCodes) {
    // Several DWARF codes share one number of the reader. The line program decides for an unknown
    // code: 0x1c gets 4 with lines, the same as 0x8001, and 0 without. A known code does not
    // depend on it: 0x0c gives 1 either way.
    const struct {
        uint32_t code;
        bool lines;
        int32_t language;
    } cases[] = {
        {0x01, true, 1},   {0x02, true, 1},  {0x0c, true, 1},  {0x1d, true, 1},  {0x2c, true, 1},
        {0x04, true, 5},   {0x19, true, 5},  {0x1a, true, 5},  {0x21, true, 5},  {0x2a, true, 5},
        {0x2b, true, 5},   {0x07, true, 3},  {0x09, true, 2},  {0x8001, true, 4}, {0x1c, true, 4},
        {0x1c, false, 0},  {0x0c, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.lines ? " with lines" : ""));
        char text[300];
        // The language is written as a raw attribute in a two-byte form, because 0x8001 does not
        // fit into one byte.
        std::snprintf(text, sizeof text,
                      "lines @p files=x.c:0\n  row 0x8000 3\n  end_sequence 0x8004\nend\n"
                      "unit name=x.c 0x13:0x05=%u low=0x8000 high=0x8004 %s\n",
                      c.code, c.lines ? "stmt=@p" : "");
        // An unknown language is no damage: the load answers 0 for each code.
        ASSERT_EQ(load_description(text), 0) << printed();
        EXPECT_EQ(image->description.language, c.language);
        ASSERT_NE(file("x.c"), nullptr);
        EXPECT_EQ(file("x.c")->language, uint32_t(c.language));
        if (!c.lines) continue;
        SourcePosition position{};
        ASSERT_EQ(Dbg_AddressToPosition(state, 0x8000, &position), 0);
        EXPECT_EQ(position.line, 3u);
    }
}

// A read that fails after a unit claimed its file leaves that file without
// lines, never with lines half made: every look-up holds on it.
TEST_F(Dwarf2Read, AFailedReadLeavesNoHalfBuiltLineTables) {
    // Each piece completes the unit begun below, so the failure comes after the unit has named its
    // file and its line program. The first two are misplaced entries, the others shorten a
    // section.
    const char *const damage[] = {
        "  formal_parameter name=p\n}\n",
        "  subrange_type lower=0\n}\n",
        "  variable name=v\ncut_info 40\n",
        "  variable name=v\n}\ncut_abbrev 12\n",
    };
    for (const char *d : damage) {
        SCOPED_TRACE(d);
        const std::string text = std::string(
                                     "lines @prog files=x.s:0\n  row 0x8000 1\n  row 0x8004 2\n"
                                     "  end_sequence 0x8010\nend\n"
                                     "unit name=x.s low=0x8000 high=0x8010 stmt=@prog {\n") +
                                 d;
        // Which error comes out differs with the damage and does not matter here, only that there
        // is one.
        EXPECT_NE(load_description(text), 0) << printed();
        // Taken from the agent, because the look-ups below have to run on what the failed load
        // left in place.
        ImageRecord *current = state->agent->current_image;
        ASSERT_NE(current, nullptr);
        // Calls go through the operations of each file, whichever set it ended up with, and use
        // both lines and addresses from the program. Their answers are dropped on purpose.
        for (FileEntry *f = current->files; f; f = f->next) {
            LinePosition position{};
            uint32_t range[2] = {}, address = 0;
            f->ops->HoldsLine(state, f, 2);
            f->ops->CoversAddress(state, f, 0x8004);
            f->ops->AddressToLine(state, f, 0x8004, 1, &position, range);
            // AddressToLine may have written to position, so it is set again before it becomes a
            // question.
            position = LinePosition{f, 2, 1, 0, 0};
            f->ops->LineToAddress(state, f, &position, &address);
            f->ops->ForEachLineRange(
                state, f, 1, 2, [](void *, uint32_t, uint32_t, const uint32_t *) {}, nullptr);
        }
        // The same question once more by file name, which leaves the choice of the file entry to
        // the look-up.
        const FileLine where{current, "x.s", 2, 1, 0};
        uint32_t address = 0;
        // Either answer is right; what counts is that no freed table is used.
        (void)Dbg_FileLineToAddress(state, &where, nullptr, &address);
    }
}

TEST_F(Dwarf2Read, BaseTypeCodes) {
    // The size chooses within an encoding: for 4, sizes 4, 8 and 12 give float, double and long
    // double. For 6 and 8 an odd size changes nothing: 6 with 4 bytes is still a signed char. An
    // encoding without a match, like 9, gives void.
    struct {
        uint32_t encoding, size, code;
    } cases[] = {{7, 2, BaseType_UnsignedShort}, {5, 0, BaseType_Void},
                 {4, 0, BaseType_Void},          {4, 4, BaseType_Float},
                 {4, 8, BaseType_Double},        {4, 12, BaseType_LongDouble},
                 {3, 8, BaseType_Complex},       {3, 16, BaseType_DoubleComplex},
                 {2, 1, BaseType_SignedChar},    {5, 8, BaseType_LongLong},
                 {6, 4, BaseType_SignedChar},    {8, 2, BaseType_Char},
                 {1, 4, BaseType_UnsignedInt},   {7, 8, BaseType_UnsignedLongLong},
                 {9, 4, BaseType_Void}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.encoding) + "/" + std::to_string(c.size));
        const std::string text = "unit name=x.c {\n  @b base_type size=" + std::to_string(c.size) +
                                 " enc=" + std::to_string(c.encoding) + "\n  variable name=v type=@b loc=addr:4\n}\n";
        // A size written as 0 loads without complaint and gives void, unlike a size that is
        // absent, which is reported as an unusable type.
        ASSERT_EQ(load_description(text), 0) << printed();
        EXPECT_EQ(in_block("v", &unit()->block)->type.base_or_record, c.code);
    }
}

TEST_F(Dwarf2Read, UnitsFollowAtRoundedOffsetsAndShareTheirAbbreviations) {
    // Every writer unit shares the abbreviation table at offset 0; the
    // first one's length is not a multiple of 4.
    ASSERT_EQ(load_description("pad\nunit name=a.c lang=1 low=0x8000 high=0x8010 {\n  variable name=va loc=addr:1\n}\n"
                               "unit name=b.c lang=4 low=0x8010 high=0x8020\n"),
              0)
        << printed();
    EXPECT_NE(unit("a"), nullptr);
    EXPECT_NE(unit("b"), nullptr);
    // One bit for each language seen, at the reader's number: C is 1 and C++ is 5, so 2 + 32 = 34.
    EXPECT_EQ(image->description.languages, (1u << 1) | (1u << 5));
    EXPECT_EQ(image->description.language, 1) << "the entry 0x8000 lies in a.c";
}

TEST_F(Dwarf2Read, CppNames) {
    ASSERT_EQ(load_description(zel_test::read_text(data_file("cpp_unit.dwarf"))), 0) << printed();
    EXPECT_EQ(image->description.language, 5);
    const BlockRecord *top = &unit()->block;
    // Members are found in the unit's block under their full names, nested classes included, next
    // to a plain function without a prefix.
    for (const char *name :
         {"Point::Point", "Point::~Point", "Point::operator=", "Point::move", "Point::Inner::member", "plain"}) {
        SCOPED_TRACE(name);
        SymbolRecord *s = member(top, name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, Sym_Procedure) << "the definition is visible";
    }
    SymbolRecord *point = member(top, "Point");
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->kind, Sym_Tag);
    // The class has a block of its own, in which the same function stands under its short name.
    // The kind Sym_Hidden keeps this declaration apart from the definition in the unit's block.
    SymbolRecord *declared = member(&Dbg_AsScope(point)->block, "move");
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->kind, Sym_Hidden) << "a member function declared in its class";

    ScopeSymbol *move = Dbg_AsScope(member(top, "Point::move"));
    // The parameter ___this is renamed only in member functions; in plain below, the same name is
    // left as it is.
    EXPECT_NE(in_block("this", &move->block), nullptr);
    EXPECT_EQ(in_block("___this", &move->block), nullptr);
    EXPECT_EQ(in_block("<Anon3>", &move->block), nullptr) << "an anonymous parameter is not made";
    EXPECT_NE(in_block("dx", &move->block), nullptr);
    EXPECT_EQ(move->parameter_count, 3);
    ScopeSymbol *plain = Dbg_AsScope(member(top, "plain"));
    EXPECT_NE(in_block("___this", &plain->block), nullptr) << "not a member function";

    const auto *record = reinterpret_cast<const StructTypeRecord *>(point->type.base_or_record);
    // The base class takes up a member slot, ahead of the data member x.
    ASSERT_EQ(record->member_count, 2u);
    EXPECT_STREQ(record->members[0].name, "::Base") << "the base class named after reading";
    EXPECT_STREQ(record->members[1].name, "::x");

    // Neither spelling finds a tag, so the record can be reached only through the type of a
    // variable. Its name has lost the prefix: __K_Node becomes Node.
    EXPECT_EQ(member(top, "__K_Node"), nullptr);
    EXPECT_EQ(member(top, "Node"), nullptr) << "a __K_ structure has no tag";
    const TypeWord origin = in_block("origin", top)->type;
    ASSERT_EQ(origin.kind, TypeKind_Structure);
    const auto *node = reinterpret_cast<const StructTypeRecord *>(origin.base_or_record);
    EXPECT_STREQ(node->name, "Node");
    EXPECT_STREQ(node->members[0].name, "::CORE_OF_CLASS");
}

// One entry of llvm-dwarfdump --debug-info: its tag, its attributes'
// texts (inside the parentheses) and the entries it holds.
struct DumpedEntry {
    // The tag as printed, for example DW_TAG_variable; entries are told apart by comparing this
    // text.
    std::string tag;
    // Values stay text, with quotes and several lines kept, because their meaning depends on the
    // attribute.
    std::map<std::string, std::string> attributes;
    // A vector of the type being declared is allowed since C++17, as long as it is complete before
    // the members are used.
    std::vector<DumpedEntry> children;

    // Base 0 takes both 0x8000 and -1. Going through long long leaves room for the full unsigned
    // range as well as for negative values; -1 comes out as 0xFFFFFFFF. An absent attribute
    // throws, so optional ones need a count() first.
    uint32_t number(const std::string &attribute) const {
        return uint32_t(std::stoll(attributes.at(attribute), nullptr, 0));
    }
    // The dump puts names in quotes, which are cut off here: a value of 6 characters gives a name
    // of 4. An entry without a name gives an empty string.
    std::string name() const {
        auto a = attributes.find("DW_AT_name");
        return a == attributes.end() ? "" : a->second.substr(1, a->second.size() - 2);
    }
};

std::vector<DumpedEntry> parse_dump(const std::string &text) {
    std::vector<DumpedEntry> top;
    // open[d] is the list that takes the next entry of depth d. The pointers below it lead into
    // children of its last element, and a push may move those elements. Therefore the vector is
    // cut back to depth + 1 before each push, which drops the pointers that could go stale.
    std::vector<std::vector<DumpedEntry> *> open{&top};  // by nesting depth
    DumpedEntry *current = nullptr;
    std::string *continued = nullptr;  // an attribute over several lines
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are gathered until one ends in the closing parenthesis. The line breaks are kept,
        // because a frame-base list is later taken apart row by row.
        if (continued) {
            *continued += "\n" + line;
            if (!line.empty() && line.back() == ')') {
                continued->pop_back();
                continued = nullptr;
            }
            continue;
        }
        const size_t colon = line.find(": ");
        // The header line of a unit also starts with an offset and a colon, so it has to be
        // excluded by its text.
        if (line.rfind("0x", 0) == 0 && colon != std::string::npos && line.find("Compile Unit") == std::string::npos) {
            const size_t tag = line.find_first_not_of(' ', colon + 1);
            // Two blanks for each level follow the one after the colon. With the colon at 10, a
            // tag at 12 has depth 0 and a tag at 14 has depth 1.
            const size_t depth = (tag - colon - 2) / 2;
            // NULL closes a list of children. Without a current entry, attribute lines are passed
            // over until the next tag.
            if (line.compare(tag, 4, "NULL") == 0) {
                open.resize(depth + 1);
                current = nullptr;
                continue;
            }
            open.resize(depth + 1);
            open[depth]->push_back({line.substr(tag), {}, {}});
            current = &open[depth]->back();
            // Opens the list for depth + 1, so that an entry indented one step further lands in
            // the children of this one.
            open.push_back(&current->children);
            continue;
        }
        const size_t at = line.find("DW_AT_");
        if (!current || at == std::string::npos) continue;
        const size_t tab = line.find('\t', at);
        std::string &value = current->attributes[line.substr(at, tab - at)];
        // Skips the tab and the opening parenthesis.
        value = line.substr(tab + 2);
        // A value without its closing parenthesis goes on in the next line. The pointer into the
        // map stays good, because no entry is added until the value is complete.
        if (!value.empty() && value.back() == ')') value.pop_back();
        else continued = &value;
    }
    return top;
}

TEST_F(Dwarf2Read, WriterImagesGiveWhatTheDumperShows) {
    for (const char *name : {"c_unit.dwarf", "cpp_unit.dwarf"}) {
        SCOPED_TRACE(name);
        DebugWriter w;
        w.parse(zel_test::read_text(data_file(name)));
        // The same bytes go to the dumper and to the reader, so any difference between the two
        // results is one of reading.
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = save(bytes, "dumped");
        const std::string command = "llvm-dwarfdump --debug-info " + path + " > " + dir + "/dump.txt 2>&1";
        // The dumper has to be on the search path; without it the test fails here and is not
        // skipped.
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<DumpedEntry> units = parse_dump(zel_test::read_text(dir + "/dump.txt"));
        ASSERT_EQ(units.size(), 1u);
        ASSERT_EQ(load(bytes), 0) << printed();
        const bool cpp = units[0].attributes.at("DW_AT_language") == "DW_LANG_C_plus_plus";
        // Counts what was really compared. An empty or misread dump would otherwise pass without a
        // single check.
        int procedures = 0, blocks = 0, variables = 0, types = 0, frame_bases = 0;
        ScopeSymbol *u = unit();
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->block.low, units[0].number("DW_AT_low_pc"));
        EXPECT_EQ(u->block.high, units[0].number("DW_AT_high_pc"));
        // The entries of one block of the dump against one block of the reader.
        std::function<void(const std::vector<DumpedEntry> &, BlockRecord *, const ScopeSymbol *)> compare;
        // A std::function declared beforehand lets the lambda call itself. block is where the
        // entries of this level belong; owner is the procedure around them, which stays the same
        // through nested lexical blocks because its name decides how parameters are spelled.
        compare = [&](const std::vector<DumpedEntry> &entries, BlockRecord *block, const ScopeSymbol *owner) {
            for (const DumpedEntry &e : entries) {
                SCOPED_TRACE(e.tag + " " + e.name());
                // Subprograms without a low address are mere declarations and have no procedure to
                // compare with.
                if (e.tag == "DW_TAG_subprogram" && e.attributes.count("DW_AT_low_pc")) {
                    // By its range: a C++ name is made from the declaration it completes.
                    ScopeSymbol *found = nullptr;
                    for (SymbolRecord *s = block->scopes; s; s = s->block_link)
                        if (Dbg_HasBlock(s) && Dbg_AsScope(s)->block.low == e.number("DW_AT_low_pc"))
                            found = Dbg_AsScope(s);
                    ASSERT_NE(found, nullptr);
                    procedures++;
                    EXPECT_EQ(found->block.high, e.number("DW_AT_high_pc"));
                    // The dump shows the short name, while the reader's C++ names carry their
                    // class, so only C names can be compared directly.
                    if (!cpp) {
                        EXPECT_EQ(found->name, e.name());
                    }
                    if (e.attributes.count("DW_AT_frame_base")) {
                        std::istringstream list(e.attributes.at("DW_AT_frame_base"));
                        std::string row;
                        while (std::getline(list, row)) {
                            unsigned from, to;
                            int value;
                            // Lines of another shape are passed over, such as a list offset ahead
                            // of the rows.
                            if (std::sscanf(row.c_str(), " [0x%x, 0x%x): DW_OP_fbreg %d", &from, &to, &value) != 3)
                                continue;
                            frame_bases++;
                            // The range excludes its end, so the first and the last address inside
                            // it are asked: for 0x8000 to 0x8004 these are 0x8000 and 0x8003.
                            for (uint32_t pc : {from, to - 1}) {
                                int32_t v = -1;
                                EXPECT_EQ(Dbg_FrameBaseAt(image, pc, &v), 0) << std::hex << pc;
                                EXPECT_EQ(v, value) << std::hex << pc;
                            }
                        }
                    }
                    compare(e.children, &found->block, found);
                } else if (e.tag == "DW_TAG_lexical_block") {
                    BlockRecord *found = nullptr;
                    // Nested blocks lie in the chain behind the current one, and both ends must
                    // match, since an enclosing block may start at the same address.
                    for (BlockRecord *b = block; b; b = b->next)
                        if (b->low == e.number("DW_AT_low_pc") && b->high == e.number("DW_AT_high_pc")) found = b;
                    ASSERT_NE(found, nullptr);
                    blocks++;
                    compare(e.children, found, owner);
                } else if ((e.tag == "DW_TAG_variable" || e.tag == "DW_TAG_formal_parameter") &&
                           e.attributes.count("DW_AT_location")) {
                    // A member function's "___this" is "this"; "<Anon" names are dropped.
                    const bool member_function = cpp && std::strstr(owner->name, "::");
                    const std::string name = member_function && e.name() == "___this" ? "this" : e.name();
                    SymbolRecord *s = member(block, name);
                    // For a dropped parameter the absence is the thing to check, and there is no
                    // location left to compare.
                    if (cpp && name.rfind("<Anon", 0) == 0) {
                        EXPECT_EQ(s, nullptr);
                        continue;
                    }
                    ASSERT_NE(s, nullptr);
                    ASSERT_EQ(s->kind, Sym_Variable);
                    variables++;
                    const auto *v = static_cast<VariableSymbol *>(s);
                    const std::string &where = e.attributes.at("DW_AT_location");
                    int n;
                    // Each format fits one kind of location: an address, which %i takes with its
                    // 0x, a signed frame offset, or a register number joined to the operation's
                    // name. In each case the number alone is what location should hold.
                    const bool known = std::sscanf(where.c_str(), "DW_OP_addr %i", &n) == 1 ||
                                       std::sscanf(where.c_str(), "DW_OP_fbreg %d", &n) == 1 ||
                                       std::sscanf(where.c_str(), "DW_OP_reg%d", &n) == 1;
                    // A location of another kind fails the test, so that new entries in the data
                    // files cannot go unchecked.
                    ASSERT_TRUE(known) << where;
                    EXPECT_EQ(int32_t(v->location), n) << where;
                } else if (e.tag == "DW_TAG_typedef") {
                    SymbolRecord *s = member(block, e.name());
                    ASSERT_NE(s, nullptr);
                    EXPECT_EQ(s->kind, Sym_TypeName);
                    types++;
                } else if (e.tag == "DW_TAG_structure_type" && !cpp) {
                    SymbolRecord *tag = member(block, e.name());
                    ASSERT_NE(tag, nullptr);
                    EXPECT_EQ(tag->kind, Sym_Tag);
                    types++;
                    const auto *record = reinterpret_cast<const StructTypeRecord *>(tag->type.base_or_record);
                    ASSERT_NE(record, nullptr);
                    EXPECT_EQ(record->byte_size, e.number("DW_AT_byte_size"));
                    std::vector<std::string> dumped, built;
                    for (const DumpedEntry &m : e.children) dumped.push_back(m.name());
                    for (uint32_t i = 0; i < record->member_count; i++) built.push_back(record->members[i].name);
                    // Comparing whole lists checks the count and the order of the members together
                    // with their names.
                    EXPECT_EQ(built, dumped);
                } else if (e.tag == "DW_TAG_enumeration_type") {
                    // No tag: the constants are the block's.
                    types++;
                    for (const DumpedEntry &m : e.children) {
                        auto *c = static_cast<EnumConstantSymbol *>(member(block, m.name()));
                        ASSERT_NE(c, nullptr) << m.name();
                        EXPECT_EQ(c->kind, Sym_EnumConstant);
                        // number() gives an unsigned value; the cast turns 0xFFFFFFFF back into
                        // the -1 of the dump.
                        EXPECT_EQ(c->value, int32_t(m.number("DW_AT_const_value")));
                    }
                }
            }
        };
        // Starts with the unit's own children and block; the unit stands in as the owner until a
        // procedure takes over.
        compare(units[0].children, &u->block, u);
        EXPECT_GE(procedures, 2);
        // The three are the rows of main's list, with the values 0, 8 and 208. The C++ file has no
        // such rows.
        EXPECT_EQ(frame_bases, cpp ? 0 : 3);
        if (!cpp) {
            // Exact figures for the C data file: whoever adds a block, a variable or a type there
            // has to raise them too.
            EXPECT_EQ(blocks, 1);
            EXPECT_EQ(variables, 7);
            EXPECT_EQ(types, 4);  // point, colour, bits, point_t
        }
    }
}

TEST_F(Dwarf2Read, WriterOutputPassesTheVerifier) {
    // Checks the writer and not the reader: the other tests mean little if the images themselves
    // are not valid DWARF. The exit status decides, and the verifier's output is added to a
    // failure. EXPECT lets the second file be checked even when the first one fails.
    for (const char *name : {"c_unit.dwarf", "cpp_unit.dwarf"}) {
        DebugWriter w;
        w.parse(zel_test::read_text(data_file(name)));
        const std::string path = save(w.elf(), "verify");
        const std::string command = "llvm-dwarfdump --verify " + path + " > " + dir + "/verify.txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name << zel_test::read_text(dir + "/verify.txt");
    }
}

}  // namespace
}  // namespace zeltest
