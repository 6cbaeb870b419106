// First-format project files: every version read back field by field, the
// archive form written again, damaged archives refused, the names and file
// lists the conversion reads, and template 6's hand-over in the application.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "projman/core/conversion_wizard.h"
#include "projman/core/first_format_doc.h"
#include "projman/tests/first_format_fixture.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

// Passes on the verdict about the version string and lets an ArchiveError through. After a throw
// the document may be partly filled, so the tests read into a new one each time.
FirstFormatVersion Read(const std::vector<uint8_t> &bytes, CProjectDoc &doc) {
    gui::ArchiveReader ar(bytes);
    return doc.Serialize(ar);
}

std::vector<uint8_t> Write(const CProjectDoc &doc) {
    gui::ArchiveWriter w;
    doc.Serialize(w);
    return w.bytes();
}

// Taking int lets characters and values above 0x7F stand in one list without casts; the low eight
// bits of each are kept.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

// Adds the characters alone. The archive puts a length before each text, so callers push that byte
// or word first.
void Append(std::vector<uint8_t> &to, const std::string &text) { to.insert(to.end(), text.begin(), text.end()); }

// Stands in for the project view, from which the document takes its option texts and its
// force-build flag. The answers depend on the arguments, so a test can tell that the document
// asked with debug on and for link stage 1.
struct FakeWindow : IFirstFormatWindow {
    bool busy = false;
    int force_build = 0;
    std::string linker;
    bool IsBusy() const override { return busy; }
    // A reference, because the document writes the flag here when it reads an archive and takes it
    // from here when it writes one.
    int &ForceBuildFlag() override { return force_build; }
    std::string BuildCompilerOptions(bool with_debug) override { return with_debug ? "-c -g" : "-c"; }
    std::string BuildAssemblerOptions() override { return " -LI"; }
    std::string BuildLinkerOptions(int stage) override { return stage == 1 ? linker : ""; }
};

void ExpectTools(const gui::CToolItemArray &got, const std::vector<OldTool> &want) {
    // A wrong size ends this helper before the loop, which would otherwise index past the end of
    // want.
    ASSERT_EQ(got.GetSize(), int(want.size()));
    for (int i = 0; i < got.GetSize(); ++i) {
        const gui::CToolEntryItem &g = *got.GetAt(i);
        const OldTool &w = want[size_t(i)];
        EXPECT_EQ(g.MenuText, w.menu);
        EXPECT_EQ(g.Command, w.command);
        EXPECT_EQ(g.Arguments, w.arguments);
        EXPECT_EQ(g.Dir, w.dir);
        EXPECT_EQ(g.PromptForArgs, int(w.prompt));
        EXPECT_EQ(g.RedirectOutput, int(w.redirect));
        EXPECT_EQ(g.CloseWindow, int(w.close));
    }
}

}  // namespace

// Each version's items come back; the items a version lacks keep their
// initial values.
TEST(FirstFormatFile, EveryVersionReadsBackFieldByField) {
    for (const char *version : {"0001", "0002", "0003", "0004"}) {
        SCOPED_TRACE(version);
        OldProject p = DemoOldProject(version);
        // The initial tool set is 0, so a stored 1 shows whether the item was really read: "0001"
        // has no such item and must still give 0.
        p.tool_set = 1;
        std::string v = version;
        CProjectDoc d;
        ASSERT_EQ(Read(WriteOldProject(p), d), FirstFormatVersion::Read);
        EXPECT_EQ(d.m_FileList, p.files);  // case and backslashes as stored
        // Comparing version strings as text gives the right order here because all four have the
        // same length.
        if (v <= "0002") {
            // By upper-cased name from the map; a file missing there gets "".
            EXPECT_EQ(d.m_FileOptions, (CStringList{"-DMAIN", "-PD \"X SETL {TRUE}\"", ""}));
            // The list holds three files and the map two, which is why the third option above is
            // empty. The keys are upper-cased while the names in the file list keep their case.
            EXPECT_EQ(d.m_OldFileOptions.size(), 2u);
            EXPECT_EQ(d.m_OldFileOptions.at("SRC\\START.S"), "-PD \"X SETL {TRUE}\"");
        } else {
            EXPECT_EQ(d.m_FileOptions, p.options);
            EXPECT_TRUE(d.m_OldFileOptions.empty());
        }
        EXPECT_EQ(d.m_nWarningFlags, 0x41u);
        EXPECT_EQ(d.m_nErrorFlags, 0x03u);
        EXPECT_EQ(d.m_nFeatureFlags, 0x80u);
        EXPECT_EQ(d.m_strCompilerExtra, "-zpq262144");
        EXPECT_EQ(d.m_strAssemblerExtra, "-apcs 3/32bit");
        EXPECT_EQ(d.m_strLinkOptions, "-first start.o");
        EXPECT_EQ(d.m_bPcc, 1);
        EXPECT_EQ(d.m_bStrict, 1);
        EXPECT_EQ(d.m_bNoCache, 1);
        EXPECT_EQ(d.m_bNoEscapes, 1);
        EXPECT_EQ(d.m_bNoWarnings, 1);
        EXPECT_EQ(d.m_b32Bit, 0);
        EXPECT_EQ(d.m_nToolSet, v >= "0002" ? 1 : 0);
        EXPECT_EQ(d.m_nBuiltToolSet, d.m_nToolSet);
        EXPECT_EQ(d.m_nProcessor, v >= "0003" ? 1 : 0);
        EXPECT_EQ(d.m_strCommandLine, v >= "0003" ? "-v input.txt" : "");
        // The stored value is 0 and the initial one is 1, so a 1 from "0001" and "0002" means the
        // item was not looked for.
        EXPECT_EQ(d.m_bFullDependencyScan, v >= "0003" ? 0 : 1);
        EXPECT_EQ(d.m_bLittleEndian, 1);
        EXPECT_EQ(d.m_bDebug, 0);
        EXPECT_EQ(d.m_strProjectType, "ZEL Image Format");
        // With no window attached, the rebuild flag of the file lands in this field; its initial
        // value is 1.
        EXPECT_EQ(d.m_bRebuildPending, 0);
        EXPECT_EQ(d.m_bDefaultOptimisation, 0);
        EXPECT_EQ(d.m_nOptimisation, 2);
        EXPECT_EQ(d.m_bScanFailed, 0);
        EXPECT_TRUE(d.m_ScanErrors.empty());
        if (v == "0004") {
            EXPECT_EQ(d.m_strTargetName, "demo.pyb");
            ASSERT_TRUE(d.m_pDependencies);
            EXPECT_EQ(*d.m_pDependencies, p.dependencies);
            EXPECT_EQ(d.m_strPrebuiltItems, p.prebuilt);
            ExpectTools(d.m_CustomCommands1, p.commands[0]);
            ExpectTools(d.m_CustomCommands2, p.commands[1]);
            ExpectTools(d.m_CustomCommands3, p.commands[2]);
            EXPECT_EQ(d.m_bDualLink, 1);
            EXPECT_EQ(d.m_strSecondLinkOptions, "-ro-base 0x8000");
            EXPECT_EQ(d.m_bObjectsInSourceDirs, 1);
            EXPECT_EQ(d.m_bExternalDependencies, 1);
        } else {
            EXPECT_EQ(d.m_strTargetName, "");
            EXPECT_FALSE(d.m_pDependencies);
            EXPECT_EQ(d.m_strPrebuiltItems, "");
            EXPECT_EQ(d.m_CustomCommands1.GetSize() + d.m_CustomCommands2.GetSize() + d.m_CustomCommands3.GetSize(), 0);
            EXPECT_EQ(d.m_bDualLink, 0);
            EXPECT_EQ(d.m_strSecondLinkOptions, "");
            EXPECT_EQ(d.m_bObjectsInSourceDirs, 0);
            EXPECT_EQ(d.m_bExternalDependencies, 0);
        }
    }
}

// TAV2 writes "0004" byte for byte as the fixture does, and reads it back.
TEST(FirstFormatFile, WrittenAsReadAndReadAgain) {
    std::vector<uint8_t> bytes = WriteOldProject(DemoOldProject("0004"));
    CProjectDoc d;
    ASSERT_EQ(Read(bytes, d), FirstFormatVersion::Read);
    // Goes from bytes to document to bytes, so an item that is dropped, reordered or given another
    // width shows up even if no field check covers it.
    EXPECT_EQ(Write(d), bytes);
    CProjectDoc again;
    ASSERT_EQ(Read(Write(d), again), FirstFormatVersion::Read);
    EXPECT_EQ(again.m_bExternalDependencies, 1);
    EXPECT_EQ(*again.m_pDependencies, *d.m_pDependencies);
    EXPECT_EQ(Write(again), bytes);
    // An older version is written as "0004", the map's options as the array.
    CProjectDoc old;
    ASSERT_EQ(Read(WriteOldProject(DemoOldProject("0001")), old), FirstFormatVersion::Read);
    CProjectDoc current;
    ASSERT_EQ(Read(Write(old), current), FirstFormatVersion::Read);
    EXPECT_EQ(current.m_FileOptions, old.m_FileOptions);
    // "0001" holds no such item, so what was written is the initial value of the document that
    // read it.
    EXPECT_EQ(current.m_bFullDependencyScan, 1);
}

TEST(FirstFormatFile, AFreshDocumentIs87Bytes) {
    CProjectDoc d;
    FakeWindow window;  // force-build flag 0
    // The window supplies the flag that is written, here 0, whereas a new document's own
    // m_bRebuildPending is 1.
    d.window = &window;
    std::vector<uint8_t> want = Bytes({4, '0', '0', '0', '4', 0, 0, 0, 0});  // items 1 to 3b
    // resize fills with zero bytes. The running size is 9 after the version and the empty counts,
    // 24 here, then 34, 36 and 47 after the next three inserts.
    want.resize(want.size() + 12 + 3);                                       // items 4 to 9
    for (int i = 0; i < 5; ++i) want.insert(want.end(), {0, 0});             // items 10 to 14
    want.insert(want.end(), {1, 0});                                         // item 15
    want.insert(want.end(), {0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0});              // items 16 to 21
    ASSERT_EQ(want.size(), 47u);
    // The length byte of the 16 characters that follow. With them the size is 64, the six bytes of
    // items 23 to 25 make 70, and the last 17 make 87.
    want.push_back(16);
    Append(want, "ZEL Image Format");
    want.insert(want.end(), {0, 0, 1, 0, 0, 0});                                   // items 23 to 25
    want.insert(want.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // items 26 to 35
    EXPECT_EQ(Write(d), want);
    EXPECT_EQ(want.size(), 87u);
}

// Class and object indexes run over the whole archive: the dependency
// lists' class is 1, their objects 2 and 3, the command class 4.
TEST(FirstFormatFile, ClassTagsAndTheRunningIndex) {
    CProjectDoc d;
    d.m_pDependencies = std::make_unique<CDependencyLists>(CDependencyLists{{"a.o", "A.C"}, {"b.o"}});
    for (const char *menu : {"One", "Two"}) {
        auto item = std::make_unique<gui::CToolEntryItem>();
        item->MenuText = menu;
        d.m_CustomCommands2.Add(std::move(item));
    }
    std::vector<uint8_t> bytes = Write(d);
    // The count of two lists, the tag FF FF for a class not yet described, schema 0, and the name
    // length 0x0B for the eleven letters of CStringList. After the name come the first list's own
    // count and its texts, each behind a length byte.
    std::vector<uint8_t> want = Bytes({2, 0, 0xFF, 0xFF, 0, 0, 0x0B, 0});
    Append(want, "CStringList");
    want.insert(want.end(), {2, 0, 3});
    Append(want, "a.o");
    want.push_back(3);
    Append(want, "A.C");
    // The second list names its class by index instead of describing it again: 0x8000 plus class
    // 1, low byte first, gives 01 80. Its count of 1 and the length of "b.o" follow.
    want.insert(want.end(), {0x01, 0x80, 1, 0, 3});
    Append(want, "b.o");
    ASSERT_GE(bytes.size(), 71 + want.size());
    // Item 27 starts at byte 71: items 1 to 25 take 70 bytes in a document with initial values,
    // and the empty target name takes one more for its length.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 71, bytes.begin() + 71 + long(want.size())), want);
    // Then the prebuilt text, array 1 empty, array 2 with a new class
    // (index 4, object 5) and its second object (tag 04 80, object 6).
    std::vector<uint8_t> tail = Bytes({0, 0, 0, 2, 0, 0xFF, 0xFF, 0, 0, 0x0E, 0});
    Append(tail, "CToolEntryItem");
    for (const char *menu : {"One", "Two"}) {
        // The first command follows its class description directly, so a tag is needed for the
        // second one alone.
        if (menu[0] == 'T') tail.insert(tail.end(), {0x04, 0x80});
        tail.insert(tail.end(), {0, 0, 0, 0, 0, 0, 0, 3});
        Append(tail, menu);
        tail.insert(tail.end(), {0, 0, 0, 0, 1, 0, 0, 0});
    }
    tail.insert(tail.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});  // array 3, items 32 to 35
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 71 + long(want.size()), bytes.end()), tail);
    CProjectDoc back;
    ASSERT_EQ(Read(bytes, back), FirstFormatVersion::Read);
    EXPECT_EQ(*back.m_pDependencies, *d.m_pDependencies);
    ASSERT_EQ(back.m_CustomCommands2.GetSize(), 2);
    EXPECT_EQ(back.m_CustomCommands2.GetAt(1)->MenuText, "Two");
}

TEST(FirstFormatFile, VersionsAfterTheCurrentAreRefusedOlderOnesGiveInitialValues) {
    // Versions compare as text, not as numbers. "00040" sorts after "0004" because it is longer
    // with the same start, so it is newer. "0003a" falls between "0003" and "0004" and matches no
    // known version, so it is treated as older.
    struct Case {
        std::string version;
        FirstFormatVersion want;
    };
    for (const Case &c : {Case{"0005", FirstFormatVersion::Newer}, Case{"ABCD", FirstFormatVersion::Newer},
                          Case{"00040", FirstFormatVersion::Newer}, Case{"0000", FirstFormatVersion::Older},
                          Case{"", FirstFormatVersion::Older}, Case{"0003a", FirstFormatVersion::Older}}) {
        SCOPED_TRACE(c.version);
        OldProject p = DemoOldProject("0004");
        std::vector<uint8_t> bytes = WriteOldProject(p);
        // Takes off the length byte and the four characters of "0004", so that another version
        // string can be put before the same items.
        bytes.erase(bytes.begin(), bytes.begin() + 5);  // then the items of "0004" follow, unread
        gui::ArchiveWriter w;
        w.write_string(c.version);
        bytes.insert(bytes.begin(), w.bytes().begin(), w.bytes().end());
        CProjectDoc d;
        ASSERT_EQ(Read(bytes, d), c.want);
        // The items behind the version are well formed, so an empty list here shows that reading
        // stopped at the version string.
        EXPECT_TRUE(d.m_FileList.empty());
        EXPECT_EQ(d.m_strProjectType, "ZEL Image Format");
        EXPECT_EQ(d.m_bRebuildPending, 1);
        EXPECT_EQ(d.m_bFullDependencyScan, 1);
        EXPECT_FALSE(d.m_pDependencies);
    }
}

TEST(FirstFormatFile, EarlierTypeNamesAreRenamed) {
    for (auto [stored, shown] :
         {std::pair{"Executable Image", "ZEL Image Format"}, std::pair{"Object Library", "ZEL Object Library"},
          std::pair{"Scatter Load Image", "Scatter Load Image"}}) {
        // The renaming happens while reading: the two earlier names change, and the third pair
        // checks that another name passes through as stored.
        OldProject p = DemoOldProject("0001");
        p.project_type = stored;
        CProjectDoc d;
        ASSERT_EQ(Read(WriteOldProject(p), d), FirstFormatVersion::Read);
        EXPECT_EQ(d.m_strProjectType, shown);
    }
}

// A second reference to a list already read is that list: held once (and
// so freed once), written once.  A command referred to again is copied
// into its array, which owns its items.
TEST(FirstFormatFile, BackReferencesAreTheObjectsAlreadyRead) {
    OldProject p = DemoOldProject("0004");
    // Adds three more references to the two lists, to the first, the second and the first again.
    // The document must still end up with two.
    p.dependency_repeats = {0, 1, 0};
    // Each pair names an array and an item in it, and the references are added to the end of array
    // 3. The expected array is therefore its own commands, then the first of array 1, then the
    // second of array 3.
    p.command_repeats = {{0, 0}, {2, 1}};
    CProjectDoc d;
    ASSERT_EQ(Read(WriteOldProject(p), d), FirstFormatVersion::Read);
    ASSERT_TRUE(d.m_pDependencies);
    EXPECT_EQ(*d.m_pDependencies, p.dependencies);
    std::vector<OldTool> third = p.commands[2];
    third.push_back(p.commands[0][0]);
    third.push_back(p.commands[2][1]);
    ExpectTools(d.m_CustomCommands3, third);
    EXPECT_NE(d.m_CustomCommands3.GetAt(3), d.m_CustomCommands1.GetAt(0));
    CProjectDoc again;
    ASSERT_EQ(Read(Write(d), again), FirstFormatVersion::Read);
    // The repeated references are gone for good once the document is written, since it holds each
    // list once.
    EXPECT_EQ(again.m_pDependencies->size(), 2u);
    // An empty container is no container; a null entry holds nothing.
    OldProject empty = DemoOldProject("0004");
    empty.dependencies.clear();
    CProjectDoc e;
    ASSERT_EQ(Read(WriteOldProject(empty), e), FirstFormatVersion::Read);
    EXPECT_FALSE(e.m_pDependencies);
    // These bytes replace the whole dependency item: a count of 1, then the tag 0, which stands
    // for a null object. The container then has no list to hold, and the result is the same as for
    // a count of 0.
    empty.dependencies_raw = Bytes({1, 0, 0, 0});
    empty.commands[0].clear();
    empty.commands[2].clear();
    CProjectDoc n;
    ASSERT_EQ(Read(WriteOldProject(empty), n), FirstFormatVersion::Read);
    EXPECT_FALSE(n.m_pDependencies);
}

// Past 0x7FFE objects, tags take the long form: a class described late, a
// second object of it and a reference to a late list.
TEST(FirstFormatFile, LateIndexesTakeTheLongTag) {
    OldProject p = DemoOldProject("0004");
    // The list class takes index 1 and the lists 2 to 33001, so the command class becomes 33002,
    // beyond what a two-byte tag can hold.
    p.dependencies.assign(33000, {"t.o"});
    p.dependencies.back() = {"last.o", "LAST.C"};
    // Entry 32999 is the last list, whose object index is 2 + 32999 = 33001, so this reference
    // needs the long form as well.
    p.dependency_repeats = {32999};
    p.commands[1] = {{"One", "one", "", "", 0, 1, 0}, {"Two", "two", "", "", 0, 1, 0}};
    std::vector<uint8_t> bytes = WriteOldProject(p);
    // The long form is 0x7FFF followed by four bytes, with the top bit marking a class: 0x80000000
    // + 33002 is 0x800080EA, stored low byte first.
    std::vector<uint8_t> late_class = Bytes({0xFF, 0x7F, 0xEA, 0x80, 0x00, 0x80});  // class 33002
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), late_class.begin(), late_class.end()), bytes.end());
    CProjectDoc d;
    ASSERT_EQ(Read(bytes, d), FirstFormatVersion::Read);
    ASSERT_EQ(d.m_pDependencies->size(), 33000u);
    EXPECT_EQ(d.m_pDependencies->back(), (CStringList{"last.o", "LAST.C"}));
    ExpectTools(d.m_CustomCommands2, p.commands[1]);
    // The document holds the repeated list once and writes it once, so the bytes to compare with
    // are those of a project without the repeat.
    p.dependency_repeats.clear();
    EXPECT_EQ(Write(d), WriteOldProject(p));
}

// Damaged archives throw; the caller drops the half-read document.
TEST(FirstFormatFile, DamagedArchivesAreRefused) {
    std::vector<uint8_t> demo = WriteOldProject(DemoOldProject("0004"));
    // Tries each proper prefix, from no bytes at all to one byte short. Cutting at each position
    // puts the end inside counts, tags, lengths and texts alike, and none of these may pass as a
    // shorter but valid project.
    for (size_t n = 0; n < demo.size(); ++n) {
        CProjectDoc d;
        EXPECT_THROW(Read(std::vector<uint8_t>(demo.begin(), demo.begin() + long(n)), d), gui::ArchiveError) << n;
    }
    // Builds a "0004" project whose dependency item is exactly the given bytes, with command
    // arrays 1 and 3 emptied. A case can then spell out its own count, tags and indexes, starting
    // from class index 1.
    auto raw = [](std::vector<uint8_t> item27) {
        OldProject p = DemoOldProject("0004");
        p.commands[0].clear();
        p.commands[2].clear();
        p.dependencies_raw = std::move(item27);
        return WriteOldProject(p);
    };
    // A valid description of the list class: new-class tag, schema 0, name length 11, name. Cases
    // put it behind a count to define class 1 and, with the list that follows, object 2.
    std::vector<uint8_t> list_class = Bytes({0xFF, 0xFF, 0, 0, 0x0B, 0});
    Append(list_class, "CStringList");
    // Takes its first argument by value, so list_class stays unchanged and can be used in several
    // cases.
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The description itself is well formed, with the right length 7 and an empty list behind it,
    // so the class name is the one thing to refuse.
    std::vector<uint8_t> unknown = Bytes({1, 0, 0xFF, 0xFF, 0, 0, 7, 0});
    Append(unknown, "CObList");
    unknown.insert(unknown.end(), {0, 0});
    std::vector<uint8_t> schema1 = list_class;
    // Byte 2 is the low byte of the schema, after the two bytes of the tag.
    schema1[2] = 1;
    OldProject nul_name = DemoOldProject("0004");
    // The length is given because a plain conversion from the literal would stop at the NUL and
    // leave just "ma".
    nul_name.files[0] = std::string("ma\0in.c", 7);
    OldProject nul_dependency = DemoOldProject("0004");
    nul_dependency.dependencies[1][1] = std::string("C:\\A\0.S", 7);
    OldProject nul_command = DemoOldProject("0004");
    nul_command.commands[2][0].command = std::string("po\0st", 5);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // The false counts and lengths use the escape forms: FF FF and then four bytes make a count of
    // 0x10000000 files, and FF F0 FF makes a text of 65520 bytes. The index cases differ in what
    // they hit: with one list read, index 1 is a class and 2 an object, so tag 0x8002 asks for a
    // class where an object is, and tag 1 does the reverse.
    std::vector<Case> cases = {
        {"file count past the end", cat(Bytes({4, '0', '0', '0', '4', 0xFF, 0xFF, 0, 0, 0, 0x10}), Bytes({0, 0}))},
        {"string length past the end", Bytes({4, '0', '0', '0', '4', 1, 0, 0xFF, 0xF0, 0xFF, 'a'})},
        {"huge string length", Bytes({4, '0', '0', '0', '4', 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"wide string", Bytes({0xFF, 0xFE, 0xFF, 4, '0', '0', '0', '4'})},
        {"version cut short", Bytes({4, '0', '0'})},
        {"unknown class", raw(unknown)},
        {"unknown schema", raw(cat(cat(Bytes({1, 0}), schema1), Bytes({0, 0})))},
        {"class index pointing nowhere", raw(Bytes({1, 0, 0x05, 0x80, 0, 0}))},
        {"class index of an object", raw(cat(cat(Bytes({2, 0}), list_class), Bytes({0, 0, 0x02, 0x80, 0, 0})))},
        {"reference to no object", raw(Bytes({1, 0, 0x01, 0x00}))},
        {"reference to a class", raw(cat(cat(Bytes({2, 0}), list_class), Bytes({0, 0, 0x01, 0x00})))},
        {"big reference to no object", raw(Bytes({1, 0, 0xFF, 0x7F, 0x09, 0, 0, 0}))},
        {"big class index pointing nowhere", raw(Bytes({1, 0, 0xFF, 0x7F, 0x09, 0, 0, 0x80, 0, 0}))},
        {"class name past the end", raw(Bytes({1, 0, 0xFF, 0xFF, 0, 0, 0xF0, 0xFF, 'C'}))},
        {"list count past the end",
         raw(cat(cat(Bytes({1, 0}), list_class), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})))},
        {"container count past the end", raw(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))},
        {"NUL in a file name", WriteOldProject(nul_name)},
        {"NUL in a dependency", WriteOldProject(nul_dependency)},
        {"NUL in a command", WriteOldProject(nul_command)},
    };
    for (const Case &c : cases) {
        CProjectDoc d;
        EXPECT_THROW(Read(c.bytes, d), gui::ArchiveError) << c.what;
    }
}

TEST(FirstFormatFile, ACommandThatRefersToAListIsRefused) {
    OldProject p = DemoOldProject("0004");
    p.commands[2].clear();
    p.command_repeats = {{0, 0}};
    std::vector<uint8_t> bytes = WriteOldProject(p);
    // Lists: class 1, objects 2 and 3; the command: class 4, object 5.
    // Array 3 is its count 1 and a reference to object 5.
    std::vector<uint8_t> tail = Bytes({1, 0, 0x05, 0x00});
    // Searches from the end, since array 3 is close to it and the same four bytes might also occur
    // earlier.
    auto at = std::find_end(bytes.begin(), bytes.end(), tail.begin(), tail.end());
    ASSERT_NE(at, bytes.end());
    CProjectDoc fine;
    // The unchanged archive must read first; otherwise the throw below could come from something
    // other than the changed reference.
    ASSERT_EQ(Read(bytes, fine), FirstFormatVersion::Read);
    ASSERT_EQ(fine.m_CustomCommands3.GetSize(), 1);
    // Index 2 exists and is an object, so a check of the range alone would accept it. Its class is
    // what makes it wrong in a command array.
    at[2] = 0x02;  // the first dependency list
    CProjectDoc d;
    EXPECT_THROW(Read(bytes, d), gui::ArchiveError);
}

TEST(FirstFormatFile, TheRebuildFlagGoesToTheWindowAndComesFromIt) {
    CProjectDoc d;
    FakeWindow window;
    // Neither 0 nor 1, so the 1 expected after reading can only have come from the file.
    window.force_build = 7;
    d.window = &window;
    OldProject p = DemoOldProject("0004");
    p.rebuild = 1;
    ASSERT_EQ(Read(WriteOldProject(p), d), FirstFormatVersion::Read);
    EXPECT_EQ(window.force_build, 1);
    // The file said 1 and the window now says 0. Reading 0 back shows that the window's present
    // flag is written, not the one read earlier.
    window.force_build = 0;
    CProjectDoc back;
    ASSERT_EQ(Read(Write(d), back), FirstFormatVersion::Read);
    EXPECT_EQ(back.m_bRebuildPending, 0);
}

// --- names and files ----------------------------------------------------------

TEST(FirstFormatDoc, OutputNames) {
    struct Case {
        std::string type;
        int tool_set, little;
        std::string target, want_default, want_output, want_full;
    };
    // Only object libraries get an extension by default: 16 for tool set 2 and 32 for tool set 0,
    // then B or L for the byte order. Tool set 2 with big endian gives DEMO.16B. The default names
    // ignore m_strTargetName, while GetOutputName(0) upper-cases it and drops its folder.
    for (const Case &c : {
             Case{"ZEL Object Library", 2, 0, "", "DEMO.16B", "DEMO.16B", "/Work/Old/DEMO.16B"},
             Case{"ZEL Object Library", 0, 1, "", "DEMO.32L", "DEMO.32L", "/Work/Old/DEMO.32L"},
             Case{"ZEL Image Format", 2, 0, "", "DEMO", "DEMO", "/Work/Old/DEMO"},
             Case{"ZEL Image Format", 0, 1, "out.pyb", "DEMO", "OUT.PYB", "/Work/Old/DEMO"},
             Case{"ZEL Image Format", 0, 1, "C:\\Out\\x.pyb", "DEMO", "X.PYB", "/Work/Old/DEMO"},
         }) {
        CProjectDoc d;
        d.path = "/Work/Old/demo.kiv";
        d.m_strProjectType = c.type;
        d.m_nToolSet = c.tool_set;
        d.m_bLittleEndian = c.little;
        d.m_strTargetName = c.target;
        EXPECT_EQ(d.GetDefaultOutputName(0), c.want_default);
        EXPECT_EQ(d.GetOutputName(0), c.want_output);
        EXPECT_EQ(d.GetDefaultOutputName(1), c.want_full);
    }
    CProjectDoc d;
    d.path = "/Work/Old/demo.kiv";
    d.m_strTargetName = "C:\\Out\\x.pyb";
    // With argument 1 the folder of the target name is kept as stored, and only the file name is
    // upper-cased.
    EXPECT_EQ(d.GetOutputName(1), "C:\\Out\\X.PYB");
    EXPECT_EQ(d.GetProjectDirectory(), "/Work/Old/");
    EXPECT_EQ(d.GetLinkerName(), "zellink");
    // Without a window the option texts are empty.
    EXPECT_EQ(d.GetLinkerOptions(), "");
    EXPECT_EQ(d.GetCompilerOptions(), "");
    FakeWindow window;
    window.linker = "-scatter s.des";
    d.window = &window;
    // The fake window returns its linker text for stage 1 alone, so this result also shows which
    // stage was asked for.
    EXPECT_EQ(d.GetLinkerOptions(), "-scatter s.des");
    EXPECT_EQ(d.GetCompilerOptions(), "-c -g");
    EXPECT_EQ(d.GetAssemblerOptions(), " -LI");
}

TEST_F(TavTest, TheCLibraryNameStartsWithTheLibraryFolder) {
    Start();
    app->main_frame.lib_path = "/opt/zel/lib/";
    CProjectDoc d;
    // The document reaches the library folder through its template, so the application must have
    // been started before.
    d.tmpl = app->Template(6);
    struct Case {
        int tool_set, bits32, little;
        std::string type, want;
    };
    // The folder is put before the name as it stands, so its closing slash matters. For tool set
    // 0, m_b32Bit chooses 32 or 26 and the byte order l or b. The type without a default C library
    // gives an empty name, not just the folder.
    for (const Case &c : {Case{0, 1, 1, "ZEL Image Format", "/opt/zel/lib/zellib.32l"},
                          Case{0, 0, 0, "ZEL Image Format", "/opt/zel/lib/zellib.26b"},
                          Case{2, 1, 1, "ZEL Object Library", "/opt/zel/lib/zellib_i.26l"},
                          Case{1, 1, 0, "KEX - No default C-library", ""}}) {
        d.m_nToolSet = c.tool_set;
        d.m_b32Bit = c.bits32;
        d.m_bLittleEndian = c.little;
        d.m_strProjectType = c.type;
        EXPECT_EQ(d.GetCLibraryName(), c.want);
    }
}

TEST(FirstFormatDoc, InstructionSetsOfTheSources) {
    struct Case {
        int tool_set;
        std::vector<std::string> options;  // of a.c, b.S, c.cpp; a header and a library are not counted
        int interworking, zel;
    };
    // A source counts as ZEL under tool set 0 unless it has -16, and as Quill under tool set 2
    // unless it has -32. The result is 1 when both kinds occur, and zel is 1 when ZEL sources
    // outnumber Quill ones. Two of three with -16 give 1 and 0. Under tool set 1 the switches
    // change nothing.
    for (const Case &c : {
             Case{0, {"", "", ""}, 0, 1},
             Case{0, {"-16", "", ""}, 1, 1},
             Case{0, {"-16", "-16", ""}, 1, 0},
             Case{0, {"-16", "-16", "-16"}, 0, 0},
             Case{2, {"", "", ""}, 0, 0},
             Case{2, {"-32", "-32", ""}, 1, 1},
             Case{2, {"-32", "-32", "-32 -16"}, 0, 1},
             Case{1, {"-16", "-32", ""}, 0, 0},
         }) {
        CProjectDoc d;
        d.m_nToolSet = c.tool_set;
        d.m_FileList = {"a.c", "x.h", "SRC\\b.S", "c.cpp", "lib.16l"};
        // The header and the library carry both switches on purpose: if they were counted, the
        // cases with a single instruction set would come out differently.
        d.m_FileOptions = {c.options[0], "-16 -32", c.options[1], c.options[2], "-16 -32"};
        // -1 is not a possible answer, so an output that is never set is noticed.
        int zel = -1;
        EXPECT_EQ(d.AnalyseInstructionSets(zel), c.interworking) << c.tool_set << " " << c.options[0];
        EXPECT_EQ(zel, c.zel) << c.tool_set << " " << c.options[0];
    }
    CProjectDoc none;  // no sources: tool set 0 counts as Quill
    int zel = -1;
    EXPECT_EQ(none.AnalyseInstructionSets(zel), 0);
    EXPECT_EQ(zel, 0);
}

TEST(FirstFormatDoc, ConvertibleFilesAreHostPathsSortedWithTheirOptions) {
    CProjectDoc d;
    d.path = "/Work/Old/demo.kiv";
    // The names mix a relative path, a drive with a rooted path, a rooted path without a drive and
    // a trailing blank. The header and the object file must be left out, while upper-case
    // extensions and the one followed by a blank still count.
    d.m_FileList = {"b.c",           "a.s", "Inc\\Defs.h", "Src\\Util.C", "C:\\Lib\\Ansi.32L",
                    "\\Zel\\q.16b ", "x.o", "main.cpp", "Lib\\Old.MUB"};
    d.m_FileOptions = {"-DB", "-DA", "", "-DU", "lib"};  // shorter than the list
    CStringList files = d.m_FileList, options = d.m_FileOptions;
    std::vector<std::string> paths, opts;
    d.CollectConvertibleFiles(paths, opts);
    // Sorting goes by character code, so /Work/Old/Src comes before /Work/Old/a.s.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Lib/Ansi.32L", "/Work/Old/Lib/Old.MUB", "/Work/Old/Src/Util.C",
                                               "/Work/Old/a.s", "/Work/Old/b.c", "/Work/Old/main.cpp",
                                               "/Zel/q.16b "}));
    // The options move with their files: "lib" was fifth and is now first, with Ansi.32L. Files
    // beyond the end of the option list get an empty text.
    EXPECT_EQ(opts, (std::vector<std::string>{"lib", "", "-DU", "-DA", "-DB", "", ""}));
    EXPECT_EQ(d.m_FileList, files);
    EXPECT_EQ(d.m_FileOptions, options);
    // A drive letter is dropped. What follows it is rooted in "C:\Lib" but relative in "D:main.c",
    // which therefore goes into the project folder.
    EXPECT_EQ(d.HostPath("D:main.c"), "/Work/Old/main.c");
    EXPECT_EQ(d.HostPath("Src/Main.c"), "/Work/Old/Src/Main.c");
}

TEST(FirstFormatDoc, TheOldProjectInTheConversionsWords) {
    struct Case {
        int little, tool_set;
        std::vector<std::string> options;  // of a.c, b.s and c.c
        std::string type, linker, want;
        int interworking, zel, executable;
    };
    // The text is built from byte order, instruction sets, linking and kind. With interworking the
    // more frequent set is named first, so one -16 among three gives ZEL/Quill and one -32 under
    // tool set 2 gives Quill/ZEL. Scatter loading comes from either the type or a -scatter linker
    // option. The generic type adds no noun, so its text ends in a blank, yet it counts as
    // executable.
    for (const Case &c : {
             Case{1, 0, {"", "", ""}, "ZEL Image Format", "", "a little endian ZEL KEX executable", 0, 1, 1},
             Case{1,
                  0,
                  {"", "", ""},
                  "ZEL Image Format",
                  " -scatter s.des",
                  "a little endian ZEL scatter loaded KEX executable",
                  0,
                  1,
                  1},
             Case{0, 1, {"", "", ""}, "ZEL Object Library", "", "a big endian C++ Quill object library", 0, 0, 0},
             Case{1,
                  0,
                  {"-16", "", ""},
                  "Scatter Load Image",
                  "",
                  "a little endian ZEL/Quill interworking scatter loaded KEX executable",
                  1,
                  1,
                  1},
             Case{1,
                  2,
                  {"-32", "", ""},
                  "KEX - No default C-library",
                  " -scatter s.des",
                  "a little endian Quill/ZEL interworking scatter loaded KEX executable with no default C library",
                  1,
                  0,
                  1},
             Case{0, 2, {"", "", ""}, "Generic - no link options", "", "a big endian Quill ", 0, 0, 1},
         }) {
        CProjectDoc d;
        d.path = "/w/demo.kiv";
        d.m_bLittleEndian = c.little;
        d.m_nToolSet = c.tool_set;
        d.m_FileList = {"a.c", "b.s", "c.c"};
        d.m_FileOptions = c.options;
        d.m_strProjectType = c.type;
        FakeWindow window;
        window.linker = c.linker;
        // The linker options reach the document through the window; without it the -scatter cases
        // would read as plain images.
        d.window = &window;
        int interworking = -1, zel = -1, executable = -1;
        EXPECT_EQ(DescribeOldProject(&d, interworking, zel, executable), c.want);
        EXPECT_EQ(interworking, c.interworking) << c.want;
        EXPECT_EQ(zel, c.zel) << c.want;
        EXPECT_EQ(executable, c.executable) << c.want;
    }
    int i = 0, z = 0, e = 0;
    // A missing document gives fixed texts instead of being dereferenced.
    EXPECT_EQ(DescribeOldProject(nullptr, i, z, e), "dunno");
    EXPECT_EQ(DescribeOutputLocation(nullptr), "");
    CProjectDoc d;
    d.path = "/w/demo.kiv";
    EXPECT_EQ(DescribeOutputLocation(&d), "called DEMO in /w/");
}

TEST_F(TavTest, TheDocumentsCommandsWaitForTheWindow) {
    Start();
    CProjectDoc d;
    d.tmpl = app->Template(6);
    FakeWindow window;
    for (int busy : {0, 1}) {
        window.busy = busy;
        // The idle round has no window at all, so it shows that a document without a window leaves
        // these commands enabled.
        d.window = busy ? &window : nullptr;
        for (int id : {32775, 32776, 32777, 32778, 32783, 32784, int(ID_FILE_CLOSE)}) {
            CmdUI cmd(id);
            EXPECT_TRUE(d.OnUpdate(cmd)) << id;
            EXPECT_EQ(cmd.enabled, !busy) << id;
        }
    }
    EXPECT_TRUE(d.OnCommand(CProjectDoc::ID_EDIT_PROJECT));
    EXPECT_TRUE(ui.boxes.empty());
    // Each option command runs its dialog.
    for (int id : {32775, 32777, 32776, 32778}) EXPECT_TRUE(d.OnCommand(id));
    // The dialogs appear in the order of the commands above, so 32775 runs 106 and 32777 runs 105.
    EXPECT_EQ(ui.dialogs_run, (std::vector<int>{106, 105, 107, 108}));
    EXPECT_FALSE(d.modified);
}

// --- template 6 ------------------------------------------------------------------

class FirstFormatOpen : public TavTest {
  protected:
    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is used.
        std::ofstream(files + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return files + name;
    }
    size_t Documents() {
        // Counts over all templates, because a load can begin in one template and be handed to
        // another, and either could keep a document.
        size_t n = 0;
        for (auto &t : app->templates) n += t->documents.size();
        return n;
    }
};

// A first-format file runs the conversion wizard; cancelled, the load ends
// with nothing left open.
TEST_F(FirstFormatOpen, AFirstFormatFileRunsTheWizard) {
    Start();
    std::string path = Put("Demo.kiv", WriteOldProject(DemoOldProject("0004")));
    std::string kind, called;
    // Takes the place of the window layer that would show the wizard. Next comes first, so that
    // the texts of the second page are read after the wizard has moved to it.
    app->run_wizard = [&](CProjFileConvertor &w) {
        w.Next();
        kind = w.page2.text(CFConvPage2::IDC_IMAGE_KIND);
        called = w.page2.text(CFConvPage2::IDC_CALLED);
        w.Cancel();
    };
    EXPECT_EQ(app->OpenDocumentFile(path), nullptr);
    EXPECT_EQ(kind, "a little endian ZEL KEX executable");
    EXPECT_EQ(called, "called DEMO.PYB in " + files);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // A cancelled load must leave no trace: no document in a template, no child of the main frame
    // and no entry in the recent list.
    EXPECT_EQ(Documents(), 0u);
    EXPECT_TRUE(app->main_frame.children.empty());
    EXPECT_TRUE(app->recent_projects->names[0].empty());
    // Without a window layer to run it, the wizard says so.
    app->run_wizard = nullptr;
    EXPECT_EQ(app->OpenDocumentFile(path), nullptr);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("not implemented"), std::string::npos) << ui.boxes[0].text;
}

TEST_F(FirstFormatOpen, WhatIsRefusedAndHow) {
    Start();
    OldProject newer = DemoOldProject("0004");
    newer.version = "0005";
    // Version "0003" is used so that the message about the cut file can be seen to name the
    // version found in the file.
    std::vector<uint8_t> demo = WriteOldProject(DemoOldProject("0003"));
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string text, caption;
        unsigned style;
    };
    for (const Case &c : {
             Case{"newer.kiv", WriteOldProject(newer),
                  "This version of the ZEL Project Manager is not capable of loading the requested project.",
                  "Project Version", gui::MB_OK | gui::MB_ICONEXCLAMATION},
             Case{"cut.kiv", std::vector<uint8_t>(demo.begin(), demo.end() - 1),
                  "Failed to open : " + files +
                      "cut.kiv\nThe file is a damaged project of the first format (version 0003).",
                  "ZEL Project Manager", gui::MB_OK | gui::MB_ICONEXCLAMATION},
             Case{"empty.kiv",
                  {},
                  "Failed to open : not an KIV (TAV2) format file",
                  "ZEL Project Manager",
                  gui::MB_OK | gui::MB_ICONEXCLAMATION},
         }) {
        // Each case must produce exactly one message, so those of the case before are removed.
        ui.boxes.clear();
        EXPECT_EQ(app->OpenDocumentFile(Put(c.name, c.bytes)), nullptr) << c.name;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
        EXPECT_EQ(ui.boxes[0].text, c.text) << c.name;
        EXPECT_EQ(ui.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(ui.boxes[0].style, c.style) << c.name;
        EXPECT_EQ(Documents(), 0u) << c.name;
    }
    // An older version string: initial values, shown as such.
    std::string kind;
    app->run_wizard = [&](CProjFileConvertor &w) {
        w.Next();
        kind = w.page2.text(CFConvPage2::IDC_IMAGE_KIND) + " " + w.page2.text(CFConvPage2::IDC_CALLED);
        w.Cancel();
    };
    // The file is a version string and nothing else. Reading stops after it, so the missing items
    // are no damage and the wizard opens on initial values; with no sources, these are described
    // as Quill.
    EXPECT_EQ(app->OpenDocumentFile(Put("old.kiv", Bytes({4, '0', '0', '0', '0'}))), nullptr);
    // Searching backwards from position 0 makes this a test of how the text starts; the rest is
    // the folder of the test.
    EXPECT_EQ(kind.rfind("a little endian Quill KEX executable called OLD in ", 0), 0u) << kind;
}

// A current-format file still goes to the current-format template.
TEST_F(FirstFormatOpen, ACurrentFormatFileIsHandedOverAsBefore) {
    Start();
    MakeProject("new.kiv");
    CDocument *doc = app->OpenDocumentFile(files + "new.kiv");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->tmpl->id, 15);
    EXPECT_TRUE(ui.boxes.empty());
    // One document in total means that template 6 kept none of its own when it passed the file on.
    EXPECT_EQ(Documents(), 1u);
}

// The seeds of the fuzz target's corpus are the fixture's files.
TEST(FirstFormatCorpus, SeedsAreTheFixturesFiles) {
    std::map<std::string, std::vector<uint8_t>> seeds;
    for (const char *v : {"0001", "0002", "0003", "0004"})
        seeds[std::string("v") + v + ".kiv"] = WriteOldProject(DemoOldProject(v));
    OldProject shared = DemoOldProject("0004");
    shared.dependency_repeats = {1, 0};
    shared.command_repeats = {{0, 0}};
    seeds["back_references.kiv"] = WriteOldProject(shared);
    OldProject library = DemoOldProject("0002");
    library.tool_set = 2;
    library.little_endian = 0;
    // An earlier type name, so this seed also leads through the renaming.
    library.project_type = "Object Library";
    seeds["quill_library.kiv"] = WriteOldProject(library);
    OldProject newer = DemoOldProject("0003");
    // Only the version string changes; the items behind it remain those of "0003".
    newer.version = "0005";
    seeds["newer.kiv"] = WriteOldProject(newer);
    std::string dir = ZEL_SOURCE_DIR "/projman/fuzz/corpus/first_format/";
    // ZEL_WRITE_CORPUS=1 writes them afresh.
    if (getenv("ZEL_WRITE_CORPUS")) {
        std::filesystem::create_directories(dir);
        for (auto &[name, bytes] : seeds)
            std::ofstream(dir + name, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // This comparison also runs straight after writing. In an ordinary run it fails when the
    // fixture's output has changed and the stored seeds have not.
    for (auto &[name, bytes] : seeds) {
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in) << dir + name;
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, bytes) << name;
    }
}
