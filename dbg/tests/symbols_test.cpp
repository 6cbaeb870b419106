// Symbol tables: hashing, newest-first chains, list tails, the lookups and
// their tiebreaks, type-word tests, and the position conversions.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbg/tests/symbol_fixture.h"

namespace zeltest {
namespace {

class Symbols : public SymbolFixture {};

TEST_F(Symbols, NamesHashAsSignedBytesModulo1017) {
    // 97 * 33 + 98 is 3299, which leaves 248, so each step multiplies the sum by 33 and adds the
    // next byte.
    EXPECT_EQ(Dbg_SymbolHash("ab"), (97u * 33 + 98) % 1017);
    // The byte widens to 0xFFFFFF80 and leaves 227; read as an unsigned byte it would leave 128
    // and land in another bucket.
    EXPECT_EQ(Dbg_SymbolHash("\x80"), 0xFFFFFF80u % 1017);  // -128, unsigned division
    EXPECT_EQ(Dbg_SymbolHash(""), 0u);
    // A name whose bytes are 0x80 or above is found in the bucket of the signed sum.
    ScopeSymbol *odd = b.procedure(main_c, "\xe9t\xe9", 0x8000, 0x8001);
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "\xe9t\xe9", nullptr, &found), 0);
    EXPECT_EQ(found, odd);
}

// Sibling scopes are chained through block_link from their parent's scopes list, while plain
// blocks hang on the procedure's next chain. That is why inner shows up under helper and not
// beside it, and main_block is not in a scopes list here.
TEST_F(Symbols, RootScopeAndUnitsFormTheTree) {
    SymbolTable *t = Dbg_SymbolTableOf(image);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->root->name, "$root");
    EXPECT_EQ(uint8_t(t->root->name[-1]), 5u);  // a counted name
    EXPECT_EQ(t->root->entry, 0xFFFFFFFFu);
    EXPECT_EQ(t->root->return_count, -1);
    EXPECT_EQ(t->root->enclosing, nullptr);
    // Units in creation order on the root's scope list; procedures in theirs.
    EXPECT_EQ(t->root->block.scopes, main_c);
    EXPECT_EQ(main_c->block_link, util_c);
    EXPECT_EQ(util_c->block_link, asm_s);
    EXPECT_EQ(main_c->block.scopes, main_fn);
    EXPECT_EQ(main_fn->block_link, helper);
    EXPECT_EQ(helper->block.scopes, inner);
    EXPECT_EQ(main_fn->block.next, main_block);
    EXPECT_EQ(main_block->ordinal, 1);
    EXPECT_EQ(main_block->owner, main_fn);
}

// Both procedures share one name node: c was made last and heads it, and same_name leads on to a.
// A lookup without a scope sees two candidates and refuses to choose, while a unit as scope leaves
// one.
TEST_F(Symbols, NewestOfANameComesFirstAndAScopeTellsThemApart) {
    ScopeSymbol *a = b.procedure(main_c, "twice", 0x8000, 0x8004);
    ScopeSymbol *c = b.procedure(util_c, "twice", 0x9000, 0x9004);
    SymbolTable *t = Dbg_SymbolTableOf(image);
    NameNode *node = nullptr;
    ASSERT_EQ(Dbg_FindNameNode(&t->scopes, "twice", &node, nullptr), 0);
    EXPECT_EQ(node->newest, c);
    EXPECT_EQ(c->same_name, a);
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "twice", nullptr, &found), ErrMess_Ambiguous);
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "twice", main_c, &found), 0);
    EXPECT_EQ(found, a);
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "twice", util_c, &found), 0);
    EXPECT_EQ(found, c);
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "none", nullptr, &found), ErrMess_NotFound);
    // A null image, and a null table below, count as holding no names and give the ordinary
    // not-found answer.
    EXPECT_EQ(Dbg_FindScopeSymbol(nullptr, "twice", nullptr, &found), ErrMess_NotFound);
    EXPECT_EQ(Dbg_FindNameNode(nullptr, "twice", &node, nullptr), ErrMess_NotFound);
}

TEST_F(Symbols, ManyNamesOfOneBucketAreFoundAndKeepTheirChainOrder) {
    // Enough names of one bucket that the chain, and the index, grow long.
    const unsigned bucket = Dbg_SymbolHash("p0");
    std::vector<std::string> names;
    // The search ends only when 150 names share the bucket. With 1017 buckets that takes roughly
    // 150,000 tries if the names spread evenly. "p0" is its own first match, so it becomes
    // names[0].
    for (int i = 0; names.size() < 150; i++)
        if (Dbg_SymbolHash(("p" + std::to_string(i)).c_str()) == bucket) names.push_back("p" + std::to_string(i));
    std::vector<ScopeSymbol *> made;
    for (size_t i = 0; i < names.size(); i++)
        made.push_back(b.procedure(main_c, names[i], 0x8000 + 8 * uint32_t(i), 0x8004 + 8 * uint32_t(i)));
    // A variable of a procedure's name lives in the other table.
    VariableSymbol *v = b.variable(&main_fn->block, names[0], base(BaseType_Int), Var_Auto, 8);
    SymbolTable *t = Dbg_SymbolTableOf(image);
    for (size_t i = 0; i < names.size(); i++) {
        SymbolRecord *found = nullptr;
        ASSERT_EQ(Dbg_FindScopeSymbol(image, names[i].c_str(), nullptr, &found), 0) << names[i];
        EXPECT_EQ(found, made[i]);
    }
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindBlockSymbol(image, names[0].c_str(), &main_fn->block, &found), 0);
    EXPECT_EQ(found, v);
    // names[1] exists only as a procedure, so the block lookup must not find it, although the
    // scope lookup above did.
    EXPECT_EQ(Dbg_FindBlockSymbol(image, names[1].c_str(), &main_fn->block, &found), ErrMess_NotFound);
    // The chain lists the names newest first, behind the ones made before.
    std::vector<std::string> chain;
    for (NameNode *n = t->scopes.buckets[bucket]; n; n = n->next) chain.push_back(n->name);
    // std::equal takes the length from names alone and would read past a shorter chain, so the
    // size is asserted first. The chain may be longer, since names made in SetUp can fall in the
    // same bucket.
    ASSERT_GE(chain.size(), names.size());
    EXPECT_TRUE(std::equal(names.rbegin(), names.rend(), chain.begin()));
}

// members_tail holds the address of the last link, not of the last record. After hand is linked
// behind x, the tail still points at x's link, which is no longer null. The next creation has to
// follow the links to the real end, or y would replace hand.
TEST_F(Symbols, TailPointersPassOverMembersAReaderAppended) {
    VariableSymbol *x = b.variable(&main_fn->block, "x", base(BaseType_Int), Var_Auto, 8);
    // A reader links a symbol by hand behind the tail's back.
    EnumConstantSymbol *hand = b.constant(&helper->block, "hand", 1);
    x->block_link = hand;
    VariableSymbol *y = b.variable(&main_fn->block, "y", base(BaseType_Int), Var_Auto, 12);
    EXPECT_EQ(main_fn->block.members, x);
    EXPECT_EQ(hand->block_link, y);
    EXPECT_EQ(main_fn->block.members_tail, &y->block_link);
}

TEST_F(Symbols, HiddenSymbolsAreSkippedByTheKindTestingLookups) {
    VariableSymbol *v = b.variable(&main_fn->block, "gone", base(BaseType_Int), Var_Auto, 4);
    // The kind changes after creation, so the record stays in its table and only a test of the
    // kind can hide it. Dbg_FindBlockSymbol makes no such test and still answers v at the end.
    v->kind = Sym_Hidden;
    ScopeSymbol *p = b.procedure(main_c, "hidden_fn", 0x8000, 0x8004);
    p->kind = Sym_Hidden;
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindScopeSymbol(image, "hidden_fn", nullptr, &found), ErrMess_NotFound);
    FrameRecord frame{};
    frame.image = image;
    frame.procedure = main_fn;
    // This value takes the declaration line out of the match, so the not-found answer below comes
    // from the kind and not from a line mismatch.
    frame.position.line = 0xFFFFFFFFu;
    EXPECT_EQ(Dbg_FindLocalSymbol("gone", &frame, &found), ErrMess_NotFound);
    EXPECT_EQ(Dbg_FindBlockSymbol(image, "gone", &main_fn->block, &found), 0);
    EXPECT_EQ(found, v);
}

TEST_F(Symbols, DeclarationLinesTellSameNamedLocalsApart) {
    VariableSymbol *first = b.variable(&main_fn->block, "i", base(BaseType_Int), Var_Auto, 4, 10);
    VariableSymbol *second = b.variable(main_block, "i", base(BaseType_Int), Var_Auto, 8, 11 | (3u << 22));
    second->enclosing = &main_fn->block;  // both declared in the procedure's own block
    FrameRecord frame{};
    frame.image = image;
    frame.procedure = main_fn;
    SymbolRecord *found = nullptr;
    struct Case {
        uint32_t line;
        FileEntry *file;
        int result;
        SymbolRecord *want;
    } cases[] = {
        {10, nullptr, 0, first},
        {11, nullptr, 0, second},  // only the low 22 bits are the line
        {12, nullptr, ErrMess_NotFound, nullptr},
        {0xFFFFFFFFu, nullptr, ErrMess_Ambiguous, nullptr},
        {0xFFFFFFFFu, main_c->unit, ErrMess_NotFound, nullptr},  // an entry allows the tiebreak
    };
    for (const Case &c : cases) {
        frame.position.line = c.line;
        frame.position.file = c.file;
        // Cleared so that a pointer left by the previous case cannot pass the check below.
        found = nullptr;
        EXPECT_EQ(Dbg_FindLocalSymbol("i", &frame, &found), c.result) << c.line;
        if (c.want) {
            EXPECT_EQ(found, c.want) << c.line;
        }
    }
    b.variable(&main_fn->block, "i", base(BaseType_Int), Var_Auto, 12, 10);
    frame.position.line = 10;
    EXPECT_EQ(Dbg_FindLocalSymbol("i", &frame, &found), ErrMess_Ambiguous);
}

// The walk starts at frame.block and goes outward only. From main_block it meets the inner v first
// and has to step out for w; from the procedure's own block it does not see the inner v at all.
TEST_F(Symbols, VisibleSymbolsWalkOutFromTheInnermostBlock) {
    VariableSymbol *outer = b.variable(&main_fn->block, "v", base(BaseType_Int), Var_Auto, 4);
    VariableSymbol *shadow = b.variable(main_block, "v", base(BaseType_Char), Var_Auto, 8);
    VariableSymbol *only_outer = b.variable(&main_fn->block, "w", base(BaseType_Int), Var_Auto, 12);
    FrameRecord frame{};
    frame.image = image;
    frame.procedure = main_fn;
    frame.block = main_block;
    frame.address = 0x8014;
    SymbolRecord *found = nullptr;
    EXPECT_EQ(Dbg_FindVisibleSymbol("v", &frame, &found), 0);
    EXPECT_EQ(found, shadow);
    EXPECT_EQ(Dbg_FindVisibleSymbol("w", &frame, &found), 0);
    EXPECT_EQ(found, only_outer);
    frame.block = &main_fn->block;
    EXPECT_EQ(Dbg_FindVisibleSymbol("v", &frame, &found), 0);
    EXPECT_EQ(found, outer);
    EXPECT_EQ(Dbg_FindVisibleSymbol("nothing", &frame, &found), ErrMess_NotFound);
}

TEST_F(Symbols, AccessorsReadTheirWords) {
    auto accessor = [](ProcessorState *, int, char *, uint32_t *, uintptr_t) { return 0; };
    TypeDescription d{base(BaseType_Int, 1), 0, accessor, 77};
    VariableSymbol *v = Dbg_NewVariable(image, b.name("p"), &main_fn->block, &d, Var_Filtered);
    v->location = 0x40;
    TypeDescription no_accessor{base(BaseType_Int), 0, nullptr, 99};
    VariableSymbol *q = Dbg_NewVariable(image, b.name("q"), &main_fn->block, &no_accessor, Var_Extern);
    q->location = 0x40;
    SymbolRef rv{v, nullptr, 0}, rq{q, nullptr, 0}, rp{main_fn, nullptr, 0};
    EXPECT_EQ(v->accessor_argument, 77u);
    EXPECT_EQ(q->accessor_argument, 0u);  // the argument only with a function
    EXPECT_STREQ(Dbg_SymbolName(&rv), "p");
    EXPECT_EQ(Dbg_SymbolType(&rv).indirection, 1);
    EXPECT_EQ(Dbg_SymbolVariableClass(&rv), Var_Filtered);
    EXPECT_EQ(Dbg_SymbolVariableClass(&rp), 0);
    // Only the location counts here: the two variables differ in name, type and class but both sit
    // at 0x40. Moving q to 0x44 ends the match.
    EXPECT_EQ(Dbg_SymbolsShareLocation(&rv, &rq), 1);
    q->location = 0x44;
    EXPECT_EQ(Dbg_SymbolsShareLocation(&rv, &rq), 0);
    EXPECT_STREQ(Dbg_SymbolFileName(&rp), "main.c");
    // main_fn->unit is the same entry, handed down by the builder, so a change made through main_c
    // alters the answer for the procedure. Between 3 and 1 only bit 1 differs, and that decides
    // the result.
    main_c->unit->flags = 3;
    EXPECT_EQ(Dbg_SymbolFromDwarf2(&rp), 1);
    main_c->unit->flags = 1;
    EXPECT_EQ(Dbg_SymbolFromDwarf2(&rp), 0);
    main_c->unit->flags = 4;  // bit 2 is not the DWARF 2 mark
    EXPECT_EQ(Dbg_SymbolFromDwarf2(&rp), 0);
    // A type-name record made by the reader is used as it is.
    SymbolRecord *record = Dbg_NewTypeNameRecord();
    TypeWord t = base(BaseType_UnsignedInt);
    EXPECT_EQ(Dbg_NewTypeName(image, b.name("uint"), &main_fn->block, &t, record), record);
    EXPECT_EQ(record->kind, Sym_TypeName);
}

TEST_F(Symbols, TypeWordTests) {
    struct Case {
        uint8_t kind, indirection;
        uint32_t code;
        int integral, pointer, function;
    } cases[] = {
        {TypeKind_Base, 0, BaseType_Int, 1, 0, 0},
        {TypeKind_Base, 0, BaseType_UnsignedLongLong, 1, 0, 0},
        {TypeKind_Base, 0, BaseType_Float, 0, 0, 0},
        {TypeKind_Base, 1, BaseType_Char, 1, 1, 0},
        {TypeKind_Enumeration, 0, 0, 1, 0, 0},
        {TypeKind_Base, 0, BaseType_Function, 0, 0, 1},
        {TypeKind_Base, 1, BaseType_Function, 0, 1, 1},
        {TypeKind_Base, 0, BaseType_String, 0, 0, 0},
        {TypeKind_Structure, 0, 0, 0, 0, 0},
    };
    // The integral test goes by the base code and passes over the indirection, so a pointer to
    // char is both integral and a pointer. In the same way a pointer to a function still counts as
    // a function.
    for (const Case &c : cases) {
        TypeWord t{c.kind, c.indirection, c.code};
        EXPECT_EQ(Dbg_IsIntegralType(&t), c.integral) << int(c.kind) << "/" << c.code;
        EXPECT_EQ(Dbg_IsPointerType(&t), c.pointer) << int(c.kind) << "/" << c.code;
        EXPECT_EQ(Dbg_IsFunctionType(&t), c.function) << int(c.kind) << "/" << c.code;
    }
    // Starts as a structure with three indirections, so the checks show that the setter resets the
    // other two fields as well as the code.
    TypeWord t{TypeKind_Structure, 3, 0x1234};
    EXPECT_EQ(Dbg_SetBaseType(&t, BaseType_Double), &t);
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.indirection, 0);
    EXPECT_EQ(t.base_or_record, uintptr_t(BaseType_Double));
}

TEST_F(Symbols, AddressesToPositionsAndBack) {
    struct Case {
        uint32_t address;
        int result;
        const char *file, *procedure;
        uint32_t line;
        uint16_t statement;
    } cases[] = {
        {0x8004, 0, "main.c", "main", 10, 1},
        {0x8034, 0, "main.c", "main", 12, 2},
        {0x8054, 0, "main.c", "inner", 21, 1},  // innermost wins
        {0x8084, 0, "main.c", "main", 30, 1},   // only the unit covers it
        {0x8094, 0, "inc.h", "main", 5, 1},     // the unit's included file answers
        {0x9044, 0, "util.c", "fact", 4, 1},
        {0xA004, 0, "asm.s", "asm", 7, 1},  // a unit without a range, by its rows
        {0x7000, ErrMess_Lost, nullptr, nullptr, 0, 0},
    };
    // The procedure "main" expected for 0x8084 and 0x8094 is the name of main.c's unit scope, not
    // of main_fn, which ends at 0x8040. For 0x8054, helper and inner both cover the address and
    // the smaller, nested one is reported.
    for (const Case &c : cases) {
        SourcePosition p{};
        ASSERT_EQ(Dbg_AddressToPosition(state, c.address, &p), c.result) << std::hex << c.address;
        // A failed conversion has no position to compare; its row holds null names, which would
        // not match anything useful.
        if (c.result) continue;
        EXPECT_EQ(p.image, image);
        EXPECT_STREQ(p.file, c.file) << std::hex << c.address;
        EXPECT_STREQ(p.procedure, c.procedure) << std::hex << c.address;
        EXPECT_EQ(p.line, c.line) << std::hex << c.address;
        EXPECT_EQ(p.statement, c.statement) << std::hex << c.address;
    }
    // Back: by file and line, and by procedure and line.
    struct Back {
        const char *file, *procedure;
        uint32_t line;
        uint16_t statement;
        int result;
        uint32_t address;
    } back[] = {
        {"main.c", nullptr, 11, 1, 0, 0x8010},
        {"main.c", nullptr, 12, 2, 0, 0x8030},
        {"util.c", nullptr, 4, 1, 0, 0x9040},
        {"main.c", nullptr, 99, 1, ErrMess_LineNotFound, 0},
        {nullptr, "fact", 3, 1, 0, 0x9000},
        {nullptr, "fact", 98, 1, ErrMess_NoFileData, 0},  // then by file: none named
        {nullptr, "nobody", 3, 1, ErrMess_NotFound, 0},
        {"inc.h", "main", 5, 1, 0, 0x8090},  // a file of the unit that is not the unit's own
    };
    for (const Back &c : back) {
        SourcePosition p{image, c.file, c.procedure, c.line, c.statement, 0};
        uint32_t address = 0;
        EXPECT_EQ(Dbg_PositionToAddress(state, &p, &address), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_EQ(address, c.address) << c.line;
        }
    }
}

TEST_F(Symbols, CodeWithoutLineDataHasNoPosition) {
    main_fn->unit = nullptr;
    SourcePosition p{};
    EXPECT_EQ(Dbg_AddressToPosition(state, 0x8004, &p), ErrMess_DebugLevel);
}

TEST_F(Symbols, ProcedurePositionAndProcedureOfAPosition) {
    SourcePosition p{image, nullptr, "helper", 0, 0, 0};
    LineStatementColumn at{};
    ASSERT_EQ(Dbg_ProcedurePosition(state, &p, &at), 0);
    EXPECT_EQ(at.line, 20u);
    EXPECT_STREQ(p.file, "main.c");  // filled in when the record had none
    SourcePosition q{image, "main.c", nullptr, 21, 1, 0};
    const char *name = nullptr;
    ASSERT_EQ(Dbg_PositionToProcedure(state, &q, &name), 0);
    EXPECT_STREQ(name, "inner");
}

TEST_F(Symbols, AFileListedByManyUnitsMustAgree) {
    // This unit has no rows of its own and lies past the image's code limit of 0xB000; it serves
    // only as a second owner of shared.h entries.
    ScopeSymbol *u2 = b.unit("other.c", 0xB000, 0xB100, {});
    b.file(u2, "shared.h", {{0x8090, 0x80A0, 40}});
    FileEntry *second = b.file(main_c, "shared.h", {{0x8090, 0x80A0, 40}});
    FileLine where{image, "shared.h", 40, 1, 0};
    LinePosition out{};
    uint32_t address = 0;
    ASSERT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), 0);
    EXPECT_EQ(address, 0x8090u);
    EXPECT_EQ(out.file, second);  // the first in the image's list (newest first)
    EXPECT_FALSE(host.logged("DebugPrint WARNING"));

    // One that holds the line but cannot place it makes the conversion weak.
    b.file(u2, "shared.h", {{0x1, 0x1, 40, 9}});
    ASSERT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), 0);
    EXPECT_TRUE(
        host.logged("DebugPrint WARNING: Source position to address conversion weak for shared.h:40.0 -> "
                    "0x8090"));

    // One that answers another address makes it ambiguous.
    b.file(u2, "shared.h", {{0x9000, 0x9004, 40}});
    // Now 0x9000 stands against 0x8090 for the same line, and the call fails instead of taking the
    // first answer.
    EXPECT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), ErrMess_Ambiguous);
}

TEST_F(Symbols, MoreThanSixteenEntriesAreAllAsked) {
    // New entries go to the front of the image's list, so these 20 form one run at its head and
    // the walk below ends at the one made first.
    for (int i = 0; i < 20; i++) b.file(main_c, "many.h", {{0x8090, 0x80A0, 50}});
    FileLine where{image, "many.h", 50, 1, 0};
    uint32_t address = 0;
    LinePosition out{};
    ASSERT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), 0);
    // The oldest entry, last in the list and beyond the first room of 16, disagrees.
    FileEntry *oldest = image->files;
    while (oldest->next && std::strcmp(oldest->next->name, "many.h") == 0) oldest = oldest->next;
    // The entry points straight at the builder's table, so this edit takes effect on the next
    // query. One entry of 20 now says 0x8094 against 0x8090, which shows only if the last one is
    // asked too.
    LineTableDouble::of(oldest)->rows[0].address = 0x8094;
    EXPECT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), ErrMess_Ambiguous);
    // No entry holds the line, or the file is not there.
    where.line = 51;
    EXPECT_EQ(Dbg_FileLineToAddress(state, &where, &out, &address), ErrMess_LineNotFound);
}

TEST_F(Symbols, IteratorsStopAtTheFirstAnswer) {
    std::vector<std::string> seen;
    // Answers 42 on the second call and 0 before. A nonzero answer must end the walk and come back
    // as the iterator's own result.
    auto record = [](void *arg, const char *file, SymbolRef *ref, void *) {
        auto *s = static_cast<std::vector<std::string> *>(arg);
        s->push_back(std::string(file) + "/" + (ref->symbol ? ref->symbol->name : "-"));
        return s->size() == 2 ? 42 : 0;
    };
    EXPECT_EQ(Dbg_ForEachFileScope(&seen, image, record, nullptr), 42);
    // Units come in creation order, so asm.s is cut off here. Source files come newest first, so
    // the second walk starts at asm.s and stops before inc.h and main.c.
    EXPECT_THAT(seen, ::testing::ElementsAre("main.c/main", "util.c/util"));
    seen.clear();
    EXPECT_EQ(Dbg_ForEachSourceFile(&seen, image, record, nullptr), 42);
    EXPECT_THAT(seen, ::testing::ElementsAre("asm.s/asm", "util.c/util"));
    EXPECT_EQ(Dbg_ForEachFileScope(&seen, nullptr, record, nullptr), ErrMess_NoSuchSymTable);
    EXPECT_EQ(Dbg_ForEachSourceFile(&seen, nullptr, record, nullptr), ErrMess_NoSuchSymTable);
}

TEST_F(Symbols, QualifiedCppNameTests) {
    struct Case {
        const char *name;
        int constructor, destructor, assignment;
    } cases[] = {
        {"Point::Point", 1, 0, 0},
        {"Point::~Point", 0, 1, 0},
        {"Point::operator=", 0, 0, 1},
        {"Outer::Inner::Inner", 1, 0, 0},
        {"Outer::Inner::~Inner", 0, 1, 0},
        {"Point::move", 0, 0, 0},
        {"Point", 0, 0, 0},
        {"operator=", 0, 0, 0},
        {"Point::Poin", 0, 0, 0},
        {"::", 0, 0, 0},
    };
    // A constructor repeats the whole component before its last "::", so "Point::Poin" fails
    // although it is a prefix. Names without a qualifier answer 0 to all three tests, and so does
    // "::", whose two empty sides are equal.
    for (const Case &c : cases) {
        EXPECT_EQ(Dbg_IsConstructorName(c.name), c.constructor) << c.name;
        EXPECT_EQ(Dbg_IsDestructorName(c.name), c.destructor) << c.name;
        EXPECT_EQ(Dbg_IsAssignmentOperatorName(c.name), c.assignment) << c.name;
    }
}

TEST_F(Symbols, AReleasedImageGetsFreshTables) {
    image->refcount = 1;
    // The contents go but the record stays: the call answers the same pointer, and image is still
    // read afterwards. The scopes built in SetUp belong to the dropped tables, so nothing here
    // touches them again.
    ASSERT_EQ(Dbg_ReleaseImageContents(image), image);
    EXPECT_EQ(image->symbols, nullptr);
    image->refcount = 1;
}

// A project builds with whole paths; a command names the file alone.
TEST(SourceNames, WholeNamesOrTheirLastComponents) {
    struct Case {
        const char *recorded, *given;
        bool match;
    } cases[] = {
        {"main.s", "main.s", true},         {"/work/main.s", "main.s", true},  {"/work/src/main.s", "src/main.s", true},
        {"/work/xmain.s", "main.s", false}, {"main.s", "/work/main.s", false}, {"/work/main.s", "", false},
        {"/work/main.s", "ain.s", false},   {"main.s", "MAIN.S", false},
    };
    // The given name must equal the recorded one or be its tail starting right after a slash:
    // "src/main.s" fits "/work/src/main.s", while "ain.s" starts inside a component and fails. It
    // does not work the other way round, letter case counts, and an empty name matches nothing
    // here.
    for (const Case &c : cases)
        EXPECT_EQ(Dbg_SourceNameMatches(c.recorded, c.given), c.match) << c.recorded << " " << c.given;
}

}  // namespace
}  // namespace zeltest
