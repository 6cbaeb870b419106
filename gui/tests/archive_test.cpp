/*
 * Checks the byte form that ArchiveWriter produces and ArchiveReader accepts: string length
 * prefixes, object tags with their running indices, and the serialized tool item array. Some tests
 * write into memory, read the same bytes back and compare. Others feed broken or unexpected bytes
 * and expect ArchiveError.
 */
#include "gui/core/archive.h"
#include "gui/core/tool_items.h"

#include <gtest/gtest.h>

using namespace zel::gui;

TEST(Archive, StringLengthForms) {
    for (size_t n : {0ul, 254ul, 255ul, 0xFFFDul, 0xFFFEul, 70000ul}) {
        ArchiveWriter w;
        w.write_string(std::string(n, 'a'));
        // The lengths sit on both sides of each change of prefix: 254 takes one byte, 255 and
        // 0xFFFD take three, 0xFFFE and 70000 take seven.
        size_t prefix = n < 255 ? 1 : n < 0xFFFE ? 3 : 7;
        EXPECT_EQ(w.bytes().size(), prefix + n) << n;
        ArchiveReader r(w.bytes());
        EXPECT_EQ(r.read_string().size(), n);
        EXPECT_TRUE(r.at_end());
    }
}

TEST(Archive, DamagedInputThrows) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},                                          // nothing
        {5, 'a', 'b'},                               // string past the end
        {0xFF, 0x10},                                // cut length
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // huge length
        {0xFF, 0xFE, 0xFF},                          // wide string
    };
    for (const auto &c : cases) {
        ArchiveReader r(c);
        EXPECT_THROW(r.read_string(), ArchiveError);
    }
    // The low byte comes first, so this is the word 1. It lacks the 0x8000 bit of a class index
    // and refers back to an object, but none has been read.
    std::vector<uint8_t> back_ref = {0x01, 0x00};
    ArchiveReader r(back_ref);
    std::string cls;
    uint16_t schema;
    EXPECT_THROW(r.read_object_tag(cls, schema), ArchiveError);
}

TEST(ToolItems, ArrayArchiveForm) {
    CToolItemArray a;
    auto first = std::make_unique<CToolEntryItem>();
    first->MenuText = "M";
    first->Command = "cmd";
    first->Arguments = "-x";
    first->Dir = "/d";
    first->PromptForArgs = 1;
    first->CloseWindow = 1;
    a.Add(std::move(first));
    // This entry keeps its defaults. Its class is written as 0x8001 instead of by name, and the
    // single 1 among its zeros is RedirectOutput, the last field.
    a.Add(std::make_unique<CToolEntryItem>());
    ArchiveWriter w;
    a.Serialize(w);
    std::vector<uint8_t> want = {
        0x02, 0x00,                          // count
        0xFF, 0xFF, 0x00, 0x00, 0x0E, 0x00,  // new class, schema 0, name length
        'C',  'T',  'o',  'o',  'l',  'E',  'n', 't', 'r', 'y', 'I', 't', 'e', 'm', 2, '-', 'x', 1,    0,    0, 0,
        3,    'c',  'm',  'd',  2,    '/',  'd', 1,   'M', 1,   0,   0,   0,   1,   0, 0,   0,   0x01, 0x80,  // class
                                                                                                              // index 1
        0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   1,   0,   0, 0,
    };
    EXPECT_EQ(w.bytes(), want);
    CToolItemArray b;
    ArchiveReader r(w.bytes());
    b.Serialize(r);
    ASSERT_EQ(b.GetSize(), 2);
    EXPECT_EQ(*b.GetAt(0), *a.GetAt(0));
    EXPECT_EQ(b.GetAt(1)->RedirectOutput, 1);
    EXPECT_EQ(b.GetAt(1)->PromptForArgs, 0);
}

TEST(ToolItems, ThirdObjectUsesTheRunningIndex) {
    // Objects take indices too: class 1, objects 2 and 3; a second class
    // written after them would be 4.
    ArchiveWriter w;
    w.write_object_tag("A", 0);
    w.write_object_tag("A", 0);
    // The first B gives index 4 to the class and 5 to its object, so the second B is written as
    // 0x8004, low byte first.
    w.write_object_tag("B", 1);
    w.write_object_tag("B", 1);
    ArchiveReader r(w.bytes());
    std::string cls;
    // Neither schema written here is 9, so the value checked at the end came from the reader.
    uint16_t schema = 9;
    for (const char *want : {"A", "A", "B", "B"}) {
        ASSERT_TRUE(r.read_object_tag(cls, schema));
        EXPECT_EQ(cls, want);
    }
    EXPECT_EQ(schema, 1);
    EXPECT_EQ(w.bytes()[w.bytes().size() - 2], 0x04);  // class B's index
    EXPECT_EQ(w.bytes()[w.bytes().size() - 1], 0x80);
}

TEST(ToolItems, WrongClassIsRefused) {
    ArchiveWriter w;
    w.write_count(1);
    w.write_object_tag("CSomethingElse", 0);
    CToolItemArray a;
    ArchiveReader r(w.bytes());
    EXPECT_THROW(a.Serialize(r), ArchiveError);
}
