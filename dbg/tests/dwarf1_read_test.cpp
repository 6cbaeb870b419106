// The DWARF 1 reader on writer images: entries, siblings, types, locations,
// subscripts and ".line" chunks with their operations.
#include <gmock/gmock.h>

#include "dbg/image/dwarf1_lines.h"
#include "dbg/tests/debug_read_fixture.h"

namespace zeltest {
namespace {

// Builds DWARF 1 images from short text descriptions, loads them and compares what the reader made
// with values worked out by hand. kUnit is the shared image: one line chunk of five rows and one
// unit whose entries cover types, variables, a procedure and a nested block. load1 turns a
// description into ELF bytes and hands them to the fixture's load; it has to run before unit(),
// file() or variable() are asked, since these look into the loaded result. Two tests bring their
// own texts, for odd chunk lengths and for bad entries.
const char kUnit[] =
    "line @l base=0x8000\n"
    "  row 10 65535 0\n"
    "  row 11 2 4\n"
    "  row 11 8 8\n"
    "  row 12 65535 12\n"
    "  row 12 65535 16\n"
    "end\n"
    "unit name=main.c lang=1 low=0x8000 high=0x8010 stmt=@l {\n"
    "  @s structure_type name=pair size=8 {\n"
    "    member name=a fund=7 loc=const:0\n"
    "    member name=b fund=7 loc=const:4 bit_size=3 bit_offset=5\n"
    "  }\n"
    "  @a array_type subscr=0:7:0:9;8:fund:7\n"
    "  @o array_type subscr=1:7:2;8:udt:@s\n"
    "  global_variable name=g fund=7 loc=addr:0x9000\n"
    "  global_variable name=gr fund=7 loc=reg:3\n"
    "  local_variable name=s modfund=1,1,7 loc=addr:0x9004\n"
    "  local_variable name=c modfund=3,7 loc=addr:0x9008\n"
    "  local_variable name=arr udt=@a loc=addr:0x9010\n"
    "  local_variable name=open udt=@o loc=addr:0x9040\n"
    "  local_variable name=ps modudt=1,@s loc=addr:0x9060\n"
    "  enumeration_type name=e size=4 elements=1:one;-2:minus\n"
    "  global_subroutine name=main low=0x8000 high=0x8010 {\n"
    "    formal_parameter name=argc fund=7 loc=auto:-8\n"
    "    local_variable name=r fund=9 loc=reg:5\n"
    "    lexical_block low=0x8004 high=0x8008 {\n"
    "      local_variable name=inner fund=0xe loc=auto:12\n"
    "    }\n"
    "  }\n"
    "}\n";

class Dwarf1Read : public DebugReadFixture {
  protected:
    // The answer is load's own, 0 or an ErrMess code, so that callers can expect a failure as well
    // as a success.
    int load1(const std::string &text) {
        Dwarf1Writer w;
        w.big = big_target;
        w.parse(text);
        return load(w.elf());
    }
    // The cast is unchecked, so the name must belong to a variable. A name that is not found stays
    // null through the cast.
    VariableSymbol *variable(const char *name, const BlockRecord *block) {
        return static_cast<VariableSymbol *>(in_block(name, block));
    }
};

TEST_F(Dwarf1Read, EntriesBuildSymbolsAndTypes) {
    ASSERT_EQ(load1(kUnit), 0) << printed();
    ScopeSymbol *u = unit();
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "main");
    ASSERT_NE(u->unit, nullptr);
    EXPECT_EQ(u->unit->ops, &Dwarf1_LineOps);
    // An address gives Var_Extern under global_variable but Var_Static under local_variable. A
    // register at unit level gives Var_LiveRegister, and location then holds the register number.
    // The modifiers 1,1 before type 7 become two levels of indirection; modifier 3 adds none.
    struct {
        const char *name;
        int variable_class;
        uint32_t location;
        uint32_t base;
        uint8_t indirection;
    } globals[] = {{"g", Var_Extern, 0x9000, BaseType_Int, 0},
                   {"gr", Var_LiveRegister, 3, BaseType_Int, 0},
                   {"s", Var_Static, 0x9004, BaseType_Int, 2},
                   {"c", Var_Static, 0x9008, BaseType_Int, 0}};
    for (const auto &g : globals) {
        SCOPED_TRACE(g.name);
        VariableSymbol *v = variable(g.name, &u->block);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->variable_class, g.variable_class);
        EXPECT_EQ(v->location, g.location);
        EXPECT_EQ(v->type.base_or_record, g.base);
        EXPECT_EQ(v->type.indirection, g.indirection);
    }
    const TypeWord arr = variable("arr", &u->block)->type;
    // base_or_record is a base type code only for plain types. For an array or a structure it is
    // the address of a record, so the kind must be right before the cast.
    ASSERT_EQ(arr.kind, TypeKind_Array);
    const auto *a = reinterpret_cast<const ArrayTypeRecord *>(arr.base_or_record);
    EXPECT_EQ(a->bound_flags, 10);
    EXPECT_EQ(a->lower, 0);
    EXPECT_EQ(a->upper, 9);
    EXPECT_EQ(a->element.base_or_record, BaseType_Int);
    // The subscript 1:7:2 gives a lower bound of 2 and no upper one, hence the other flags and no
    // check of upper.
    const auto *o = reinterpret_cast<const ArrayTypeRecord *>(variable("open", &u->block)->type.base_or_record);
    EXPECT_EQ(o->bound_flags, 6);
    EXPECT_EQ(o->lower, 2);
    EXPECT_EQ(o->element.kind, TypeKind_Structure);
    const TypeWord ps = variable("ps", &u->block)->type;
    // A pointer to a structure keeps the structure's kind and record; the pointer shows only in
    // the indirection count.
    EXPECT_EQ(ps.kind, TypeKind_Structure);
    EXPECT_EQ(ps.indirection, 1);
    const auto *pair = reinterpret_cast<const StructTypeRecord *>(ps.base_or_record);
    ASSERT_EQ(pair->member_count, 2u);
    EXPECT_EQ(pair->members[1].offset, 4);
    EXPECT_EQ(pair->members[1].type.kind, TypeKind_BitField);

    // Enumeration constants are symbols of the block around the enumeration, so they are looked up
    // like variables.
    auto *minus = static_cast<EnumConstantSymbol *>(in_block("minus", &u->block));
    ASSERT_NE(minus, nullptr);
    EXPECT_EQ(minus->value, -2);
    EXPECT_EQ(minus->type.base_or_record, BaseType_Int);

    ScopeSymbol *main = Dbg_AsScope(member(&u->block, "main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->block.low, 0x8000u);
    EXPECT_EQ(main->parameter_count, 1);
    VariableSymbol *argc = variable("argc", &main->block);
    ASSERT_NE(argc, nullptr);
    EXPECT_EQ(argc->variable_class, Var_Auto);
    // location is an unsigned field that also carries frame offsets: -8 is held as 0xFFFFFFF8 and
    // needs the cast back.
    EXPECT_EQ(int32_t(argc->location), -8);
    EXPECT_EQ(variable("r", &main->block)->variable_class, Var_Register);
    // The lexical block hangs behind the procedure's own block in the next chain.
    ASSERT_NE(main->block.next, nullptr);
    EXPECT_EQ(variable("inner", main->block.next)->type.base_or_record, BaseType_Float);
}

TEST_F(Dwarf1Read, LineTable) {
    ASSERT_EQ(load1(kUnit), 0) << printed();
    FileEntry *f = unit()->unit;
    auto *t = static_cast<const Dwarf1LineTable *>(f->line_data);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 5u);
    EXPECT_EQ(t->columns[0], 0) << "0xFFFF is stored as 0";
    EXPECT_EQ(t->high, 0x8010u);
    LinePosition p{};
    uint32_t range[2];
    struct {
        uint32_t address, line, statement, column;
        int answer;
    } rows[] = {{0x8000, 10, 1, 0, 0}, {0x8006, 11, 1, 2, 0},           {0x8008, 11, 2, 8, 0},
                {0x800c, 12, 1, 0, 0}, {0x8010, 0, 0, 0, ErrMess_Lost}, {0x7ffc, 0, 0, 0, ErrMess_Lost}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(Dwarf1_AddressToLine(state, f, r.address, 1, &p, range), r.answer);
        if (r.answer) continue;
        EXPECT_EQ(p.line, r.line);
        EXPECT_EQ(p.statement, r.statement);
        EXPECT_EQ(p.column, r.column);
    }
    struct {
        uint32_t line, statement, column;
        int answer;
        uint32_t address;
    } lines[] = {{11, 0, 0, 0, 0x8004},
                 {11, 2, 0, 0, 0x8008},
                 {11, 0, 9, 0, 0x8008},
                 {11, 0, 5, 0, 0x8004},
                 {12, 0, 7, 0, 0x800c},
                 {11, 0, 1, 0, 0x8004},
                 {13, 0, 0, ErrMess_LineNotFound, 0}};
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line * 100 + l.column);
        LinePosition ask{f, l.line, uint16_t(l.statement), uint16_t(l.column), 0};
        // Starts at 1 so that the 0 expected for a line not found must have been written by the
        // call.
        uint32_t address = 1;
        EXPECT_EQ(Dwarf1_LineToAddress(state, f, &ask, &address), l.answer);
        EXPECT_EQ(address, l.address);
    }
    EXPECT_TRUE(Dwarf1_HoldsLine(state, f, 0));
    EXPECT_TRUE(Dwarf1_HoldsLine(state, f, 12));
    EXPECT_FALSE(Dwarf1_HoldsLine(state, f, 13));
    std::array<uint32_t, 4> got{};
    Dwarf1_ForEachLineRange(
        state, f, 11, 11,
        [](void *arg, uint32_t first, uint32_t last, const uint32_t *r) {
            *static_cast<std::array<uint32_t, 4> *>(arg) = {first, last, r[0], r[1]};
        },
        &got);
    EXPECT_EQ(got, (std::array<uint32_t, 4>{11, 11, 0x8004, 0x800c}));
    // The line numbers handed back are those found, not those asked: 12 to 40 comes back as 12 to
    // 12.
    Dwarf1_ForEachLineRange(
        state, f, 12, 40,
        [](void *arg, uint32_t first, uint32_t last, const uint32_t *r) {
            *static_cast<std::array<uint32_t, 4> *>(arg) = {first, last, r[0], r[1]};
        },
        &got);
    EXPECT_EQ(got, (std::array<uint32_t, 4>{12, 12, 0x800c, 0x8010})) << "past the last row: the high address";
}

TEST_F(Dwarf1Read, ChunkLengthsAndLeftOverBytes) {
    // A chunk has 8 header bytes and 10 for each row, so three rows take 8 + 30 = 38. With 40, two
    // bytes are left over that make no row.
    for (uint32_t length : {38u, 40u}) {
        SCOPED_TRACE(length);
        const std::string text = "line @l base=0x8000 length=" + std::to_string(length) +
                                 "\n  row 1 0 0\n  row 2 0 4\n  row 3 0 8\nend\n"
                                 "line @m base=0x8100\n  row 7 0 0\n  row 8 0 2\nend\n"
                                 "unit name=a.c stmt=@l\nunit name=b.c stmt=@m\n";
        ASSERT_EQ(load1(text), 0) << printed();
        auto *a = static_cast<const Dwarf1LineTable *>(file("a.c")->line_data);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->rows, 3u);
        auto *b = static_cast<const Dwarf1LineTable *>(file("b.c")->line_data);
        ASSERT_NE(b, nullptr) << "the next chunk starts after the left-over bytes";
        // Reading the second chunk from a wrong start would garble its line numbers, so the value
        // is checked and not just the pointer.
        EXPECT_EQ(b->lines[1], 8u);
    }
}

TEST_F(Dwarf1Read, BadItems) {
    // Five bytes cannot hold an entry's 4-byte length and 2-byte tag, nor six bytes a chunk's
    // 8-byte header. The last two cases answer 0: a missing sibling and an unsupported subscript
    // format do not end the read.
    struct {
        const char *what;
        const char *text;
        int answer;
    } cases[] = {
        {"a first entry that is no unit", "global_variable name=v\n", ErrMess_BadDbgDataItem},
        {"a member outside a structure", "unit name=a.c {\n  member name=m\n}\n", ErrMess_BadDbgDataItem},
        {"a parameter in a unit", "unit name=a.c {\n  formal_parameter name=p\n}\n", ErrMess_BadDbgDataItem},
        {"an entry of length 5", "unit name=a.c {\n  global_variable short=5\n}\n", ErrMess_BadDbgDataItem},
        {"a sibling that points back", "unit name=a.c {\n  global_variable name=v sibling=back\n}\n",
         ErrMess_BadDbgDataItem},
        {"a chunk shorter than its header", "line @l base=0 length=6\nend\nunit name=a.c stmt=@l\n",
         ErrMess_BadDbgDataItem},
        {"an entry without a sibling", "unit name=a.c {\n  global_variable name=v nosibling loc=addr:4\n}\n", 0},
        {"unsupported subscripts", "unit name=a.c {\n  array_type subscr=2\n}\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load1(c.text), c.answer) << printed();
    }
}

}  // namespace
}  // namespace zeltest
