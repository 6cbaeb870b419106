// The patched-field arithmetic, and links of exact objects written field by
// field: differences, debug parts, weak imports, based areas, refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "asm/tests/tev_builder.h"
#include "link_fixture.h"
#include "linker.h"

using namespace link_test;
using ::testing::HasSubstr;
using tev_test::BuildArea;
using tev_test::TevBuild;
using tev_test::words;

namespace {

// Runs f and returns the text of the link_error it throws, or an empty string when it throws
// nothing. Any other type of exception passes through and fails the test. The empty string
// therefore means success, and because it contains none of the expected texts, a refusal that
// fails to happen is caught by the HasSubstr check.
std::string error_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const link_error &e) {
        return e.what();
    }
    return "";
}

// The delta is added to what the field already holds. 0xE59F0004 holds +4, and 4 - 12 = -8 is
// stored as magnitude 8 with the U bit cleared. In the "just inside" row the field holds -2 words,
// so -8 - 0x1FFFFF8 = -0x2000000, the lowest offset that 24 bits of words can reach.
TEST(LinkFields, ZelPcRelative) {
    struct Case {
        uint32_t word;
        int32_t delta;
        // 0 means the target is Zel code, 1 that it is Quill code; the rows with -1 keep the
        // instruction's kind. A BL moved by 0x102 towards Quill code becomes 0xFB000040: 0x40
        // words, and the H bit for the remaining 2 bytes. The mark of a BLX takes the place of the
        // condition, so a conditional BL cannot be turned into one.
        int to_quill;
        uint32_t expected;
        const char *error;
    } cases[] = {
        {0xEB000000, 0x100, -1, 0xEB000040, nullptr},           // BL
        {0x0A000000, -8, -1, 0x0AFFFFFE, nullptr},              // BEQ backwards
        {0xEB000000, 0x2000000, -1, 0, "branch out of range"},  // beyond 32 MB
        {0xEBFFFFFE, -0x1FFFFF8, -1, 0xEB800000, nullptr},      // just inside
        {0xEB000000, 0x102, 1, 0xFB000040, nullptr},            // BL to Quill: BLX with H
        {0xFA000000, 0x100, 0, 0xEB000040, nullptr},            // BLX to Zel: BL
        {0xFB000000, 0xFE, 0, 0xEB000040, nullptr},
        {0x0B000000, 0x100, 1, 0, "B or conditional branch to Quill code"},
        {0xEA000000, 0x100, 1, 0, "B or conditional branch to Quill code"},
        {0xEB000000, 0x102, -1, 0, "not word-aligned"},
        {0xE59F0004, -12, -1, 0xE51F0008, nullptr},  // LDR, U bit cleared
        {0xE51F0008, 0x1000, -1, 0xE59F0FF8, nullptr},
        {0xE59F0004, 4092, -1, 0, "out of range (12 bits)"},
        {0xE1DF00B4, 0x20, -1, 0xE1DF02B4, nullptr},  // LDRH: split magnitude
        {0xE1DF00B4, -0x10, -1, 0xE15F00BC, nullptr},
        {0xE1DF00B4, 300, -1, 0, "out of range (8 bits)"},
        {0xE1A00000, 4, -1, 0, "has no pc-relative field"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word << " " << c.delta);
        if (c.error) {
            EXPECT_THAT(error_of([&] { link_patch_zel_pcrel(c.word, c.delta, c.to_quill); }), HasSubstr(c.error));
        } else {
            EXPECT_EQ(link_patch_zel_pcrel(c.word, c.delta, c.to_quill), c.expected);
        }
    }
}

// A Quill BL spreads its offset over two halfwords, bits 12 and up in the first, bits 1 to 11 in
// the second. 0xF7FF 0xFFFE holds -4; adding -0x3FFFFC gives -0x400000, so the high part is 0x400
// and the low part 0. The pc-relative LDR holds an unsigned count of words: 0x4801 stands for 4,
// and 4 + 8 = 12 is stored as 3.
TEST(LinkFields, QuillPcRelative) {
    struct Case {
        uint16_t first, second;
        // The address of the instruction decides whether a BL can become a BLX, since Zel targets
        // must be word-aligned. The same halves with the same delta of 0x100 pass at 0x8000 and
        // are refused at 0x8002.
        uint32_t place;
        int32_t delta;
        int to_quill;
        uint16_t want_first, want_second;
        const char *error;
    } cases[] = {
        {0xF000, 0xF800, 0x8000, 0x1000, -1, 0xF001, 0xF800, nullptr},
        {0xF7FF, 0xFFFE, 0x8000, -0x3FFFFC, -1, 0xF400, 0xF800, nullptr},  // down to -4 MB
        {0xF000, 0xF800, 0x8000, 0x400000, -1, 0, 0, "branch out of range"},
        {0xF000, 0xF800, 0x8000, 0x100, 0, 0xF000, 0xE880, nullptr},  // BL to Zel: BLX
        {0xF000, 0xF800, 0x8002, 0x100, 0, 0, 0, "BLX to an address that is not word-aligned"},
        {0xF000, 0xE800, 0x8002, 0x102, 1, 0xF000, 0xF881, nullptr},  // BLX to Quill: BL
        {0xF000, 0x4770, 0x8000, 4, -1, 0, 0, "BL prefix without its second half"},
        {0x4801, 0, 0x8000, 8, -1, 0x4803, 0, nullptr},  // LDR Rd, [pc, #]
        {0x4801, 0, 0x8000, 1020, -1, 0, 0, "out of range (0 to 1020)"},
        {0x4801, 0, 0x8000, -8, -1, 0, 0, "out of range (0 to 1020)"},
        {0x4801, 0, 0x8000, 2, -1, 0, 0, "not a multiple of 4"},
        {0xA100, 0, 0x8000, 16, -1, 0xA104, 0, nullptr},  // ADR (ADD Rd, pc, #)
        {0x1C00, 0, 0x8000, 4, -1, 0, 0, "has no pc-relative field"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.first << " " << c.second << " " << c.delta);
        // The function patches both halves through pointers, so it works on copies of the constant
        // row.
        uint16_t first = c.first, second = c.second;
        const std::string e = error_of([&] { link_patch_quill_pcrel(&first, &second, c.place, c.delta, c.to_quill); });
        if (c.error) {
            EXPECT_THAT(e, HasSubstr(c.error));
            continue;
        }
        EXPECT_EQ(e, "");
        EXPECT_EQ(first, c.want_first);
        // A zero second half marks the rows whose instruction is a single halfword, where only the
        // first result counts.
        if (c.second) {
            EXPECT_EQ(second, c.want_second);
        }
    }
}

// An ADD or SUB immediate is 8 bits rotated right by an even amount. 8 + 0x100 = 0x108 is 0x42
// rotated by 30, which encodes as 0xF42. When the sum is negative, 8 - 0x10 = -8, the ADD becomes
// a SUB of 8. 0x12345 + 8 has significant bits too far apart for one such immediate.
TEST(LinkFields, AdrAndAdrl) {
    uint32_t w = 0xE28F0008;  // ADD r0, pc, #8
    link_patch_adr(&w, nullptr, 0x100);
    EXPECT_EQ(w, 0xE28F0F42u);
    EXPECT_EQ(add_sub_value(w), 0x108u);
    w = 0xE28F0008;
    link_patch_adr(&w, nullptr, -0x10);
    EXPECT_EQ(w, 0xE24F0008u);  // SUB r0, pc, #8
    w = 0xE28F0008;
    EXPECT_THAT(error_of([&] { link_patch_adr(&w, nullptr, 0x12345); }), HasSubstr("ADR cannot reach"));
    w = 0xE1A00000;
    EXPECT_THAT(error_of([&] { link_patch_adr(&w, nullptr, 4); }), HasSubstr("not an ADD or SUB immediate"));

    // Two immediates share the distance: 0x1234 can be 0x1200 + 0x34, while 0x3FC00 is 0xFF
    // shifted by 10 and would fit in one. Only the sum is checked, so the linker may split it as
    // it likes. The sum wraps modulo 2^32, which lets the negative delta compare equal.
    for (int32_t delta : {0x1234, -0x5678, 0x3FC00}) {
        uint32_t first = 0xE28F0000, second = 0xE2800000;  // ADD r0, pc, #0; ADD r0, r0, #0
        link_patch_adr(&first, &second, delta);
        EXPECT_EQ(add_sub_value(first) + add_sub_value(second), uint32_t(delta)) << delta;
        EXPECT_EQ(first & 0x000FF000u, 0x000F0000u);  // Rn pc, Rd r0 kept
        EXPECT_EQ(second & 0x000FF000u, 0x00000000u);
    }
    uint32_t first = 0xE28F0000, second = 0xE2800000;
    EXPECT_THAT(error_of([&] { link_patch_adr(&first, &second, 0x12345678); }), HasSubstr("ADRL cannot reach"));
}

// One object with an entry, and whatever areas a test adds.
TevBuild with_entry(bool big = false) {
    TevBuild b;
    b.big = big;
    b.areas.push_back({"code", 0x2202, words({0xE1A00000}, big), {}});
    // entry_area counts from 1, while the area indexes inside relocations count from 0.
    b.entry_area = 1;
    return b;
}

std::vector<uint8_t> link(std::vector<TevBuild> objects, LinkFormat format = LINK_ELF) {
    link_options o;
    o.format = format;
    std::vector<link_input> inputs;
    // Inputs are named by position, o0.o, o1.o and so on; the refusal texts below rely on these
    // names.
    for (size_t i = 0; i < objects.size(); i++) inputs.push_back({"o" + std::to_string(i) + ".o", objects[i].bytes()});
    return link_image(o, inputs);
}

TEST(LinkObjects, DifferenceOfLabelsInOtherAreas) {
    for (bool big : {false, true}) {
        TevBuild b = with_entry(big);
        // x at 4 in "xs", y at 8 in "ys"; the word holds 4 - 8 until linked.
        b.areas.push_back({"word", 0x2, words({0xFFFFFFFC}, big), {{0, 0x82000002}, {0, 0x86000001}}});
        b.areas.push_back({"xs", 0x2, words({0, 0}, big), {}});
        b.areas.push_back({"ys", 0x5, words({0, 0, 0, 0}, big), {}});  // 32-byte aligned
        b.symbols = {{"x", 0x1, 4, "xs"}, {"y", 0x1, 8, "ys"}};
        const std::vector<uint8_t> image = link({b});
        ImageMemory m = elf_memory(image);
        std::map<std::string, ElfSymbol> s = elf_symbols(image);
        // y lies 8 bytes into "ys", so taking 8 off gives the base of the area, which must keep
        // its 32-byte alignment.
        EXPECT_EQ((s.at("y").value - 8) % 32, 0u);
        EXPECT_EQ(m.word(s.at("Image$$RW$$Base").value), s.at("x").value - s.at("y").value);
    }
}

TEST(LinkObjects, DebugWordsGetPartOffsetsAndCodeAddresses) {
    std::vector<TevBuild> objects;
    for (int i = 0; i < 2; i++) {
        TevBuild b = i == 0 ? with_entry() : TevBuild();
        // The second object has no entry, since a link accepts just one. Its two instructions
        // bring the code to 12 bytes and place its own part at 0x8004.
        if (i == 1) b.areas.push_back({"code", 0x2202, words({0xE1A00000, 0xE1A00000}, false), {}});
        const uint32_t n = uint32_t(b.areas.size());
        // At an odd offset, as DWARF words lie: the second area's part, the code.
        b.areas.push_back(
            {".debug_info", 0xA002, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{1, 0x82000000 + n + 1}, {5, 0x82000000}}});
        // The parts are 8 and 12 bytes long, so the second starts at offset 8 and the merged
        // section has 20 bytes.
        b.areas.push_back({".debug_abbrev", 0xA002, std::vector<uint8_t>(size_t(8 + 4 * i), 0), {}});
        objects.push_back(b);
    }
    const std::vector<uint8_t> image = link(objects);
    std::map<std::string, ElfSection> sections = elf_sections(image);
    const std::vector<uint8_t> info = section_bytes(image, sections.at(".debug_info"));
    // The reads below index straight into the bytes, so a wrong size must stop the test here. Each
    // object contributes 12 bytes, which puts the second one's words at 12 + 1 and 12 + 5.
    ASSERT_EQ(info.size(), 24u);
    EXPECT_EQ(sections.at(".debug_abbrev").size, 20u);
    EXPECT_EQ(sections.at(".debug_info").flags, 0u);
    EXPECT_EQ(zel::load_u32(info.data() + 1, false), 0u);       // first object's part of .debug_abbrev
    EXPECT_EQ(zel::load_u32(info.data() + 13, false), 8u);      // the second's
    EXPECT_EQ(zel::load_u32(info.data() + 5, false), 0x8000u);  // code addresses
    EXPECT_EQ(zel::load_u32(info.data() + 17, false), 0x8004u);
    EXPECT_EQ(sections.at(".text").size, 12u);  // debug areas are not loaded
}

TEST(LinkObjects, WeakImportsLeftUndefinedAreZero) {
    TevBuild b = with_entry();
    // The first word starts as 5, so the undefined weak symbol must add zero to it and leave the 5
    // in place. The second names a symbol that the linker itself defines, which must get its real
    // value although no object supplies it.
    b.areas.push_back({"data", 0x2, words({5, 0}, false), {{0, 0x8A000000}, {4, 0x8A000001}}});
    b.symbols = {{"soft", 0x12, 0, ""}, {"Image$$RO$$Limit", 0x2, 0, ""}};
    const std::vector<uint8_t> image = link({b});
    ImageMemory m = elf_memory(image);
    const uint32_t data = elf_symbols(image).at("Image$$RW$$Base").value;
    EXPECT_EQ(m.word(data), 5u);
    EXPECT_EQ(m.word(data + 4), elf_symbols(image).at("Image$$RO$$Limit").value);
}

// Each case spoils a valid one-area object in one way and expects the error to say where the
// trouble is. In a code area an odd relocation offset marks a Quill instruction, which is why two
// of the edits use offset 1.
TEST(LinkObjects, RefusalsNameTheirPlace) {
    struct Case {
        const char *text;
        std::function<void(TevBuild &)> edit;
    } cases[] = {
        {"o0.o, area lone: an absolute area cannot be linked",
         [](TevBuild &b) {
             b.areas.push_back({"lone", 0x102, {}, {}});
         }},
        {"o0.o, area cd: a COMDEF area cannot be linked",
         [](TevBuild &b) {
             b.areas.push_back({"cd", 0x402, {}, {}});
         }},
        {"o0.o, area code offset 0x0, relocation 0x93000000: area code is not a based area",
         [](TevBuild &b) {
             b.areas[0].relocations = {{0, 0x93000000}};
         }},
        {"relocation 0x8A000000: SWI number 300 of big above 255",
         [](TevBuild &b) {
             b.areas[0].contents = words({0xDF00DF00}, false);
             b.areas[0].relocations = {{1, 0x8A000000}};
             b.symbols = {{"big", 0x7, 300, ""}};
         }},
        {"relocation 0x82000000: a word relocation on a Quill instruction",
         [](TevBuild &b) {
             b.areas[0].relocations = {{1, 0x82000000}};
         }},
        {"a pc-relative relocation in a debug area",
         [](TevBuild &b) {
             b.areas.push_back({".debug_line", 0xA002, words({0xEB000000}, false), {{0, 0x87000000}}});
         }},
        {"ENTRY in a debug area",
         [](TevBuild &b) {
             b.areas.push_back({".debug_line", 0xA002, words({0}, false), {}});
             b.entry_area = 2;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TevBuild b = with_entry();
        c.edit(b);
        EXPECT_THAT(error_of([&] { link({b}); }), HasSubstr(c.text));
    }
    // The counterpart of the "not a based area" case: the same kind of relocation links without
    // error once it names area 1, which has the based attributes.
    TevBuild based = with_entry();
    based.areas.push_back({"sb", 0x100002 | (9u << 24), words({0}, false), {}});
    based.areas[0].relocations = {{0, 0x93000001}};
    EXPECT_EQ(error_of([&] { link({based}); }), "");
}

// Addresses may be hexadecimal or decimal, so 65536 and 0x10000 are the same base. The refused
// ones include a value that needs 33 bits and a negative number, neither of which may wrap into a
// 32-bit address.
TEST(LinkOptions, CommandLine) {
    link_options o =
        link_parse_arguments({"-kex", "-o", "out", "-ro-base", "0x10000", "-rw-base", "65536", "a.o", "b.a"});
    EXPECT_EQ(o.format, LINK_KEX);
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.ro_base, 0x10000u);
    EXPECT_TRUE(o.has_rw_base);
    EXPECT_EQ(o.rw_base, 65536u);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.o", "b.a"}));
    const std::pair<std::vector<std::string>, const char *> bad[] = {
        {{}, "usage: zellink"},
        {{"-o"}, "-o needs a value"},
        {{"-ro-base", "0x8002", "a.o"}, "not word-aligned"},
        {{"-rw-base", "zero", "a.o"}, "not an address: zero"},
        {{"-ro-base", "0x100000000", "a.o"}, "not an address"},
        {{"-ro-base", "-4", "a.o"}, "not an address"},
    };
    // The init-capture gives the lambda an ordinary name for args, because structured bindings
    // cannot be captured directly before C++20.
    for (const auto &[args, text] : bad) EXPECT_THAT(error_of([&a = args] { link_parse_arguments(a); }), HasSubstr(text));
}

}  // namespace
