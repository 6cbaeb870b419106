/*
 * Closes and starts the program to check how its window layout is saved to a workspace file and
 * rebuilt from it. The bytes are put together by hand with put_string and put_ints, so a change of
 * the file layout shows even when reader and writer change together. A record is three strings
 * (key, title, owner) and fourteen 32-bit integers; the main window's record comes first, then
 * those of the child windows from the bottom one up. The later tests cover a close that is refused
 * and the record codec without a running program.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "projman/core/workspace.h"
#include "projman/tests/tav_fixture.h"

using namespace zel;
using namespace zel::tav;
using namespace zel::tav::test;

namespace {

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length goes out as a single byte before the characters, so test strings must stay short: a
// size of 256 would wrap to 0.
void put_string(std::vector<uint8_t> &out, const std::string &s) {
    out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Low byte first whatever the host's byte order: 10 becomes 0A 00 00 00, and -1 becomes four FF
// bytes.
void put_ints(std::vector<uint8_t> &out, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

}  // namespace

TEST_F(TavTest, WorkspaceBytes) {
    Start();
    CMainFrame &mf = app->main_frame;
    mf.placement.normal = {10, 20, 810, 620};
    mf.placement.show = WindowPlacement::SW_SHOWMAXIMIZED;
    std::string a = MakeFile("a.s");
    CDocument *doc_a = app->OpenDocumentFile(a);
    static_cast<TextDoc *>(doc_a)->owner = files + "p.kiv\nDebug";
    mf.ActiveChild()->placement.normal = {1, 2, 301, 202};
    mf.ActiveChild()->placement.show = WindowPlacement::SW_SHOWMINIMIZED;
    mf.ActiveChild()->placement.flags = WindowPlacement::WPF_RESTORETOMAXIMIZED;
    EditView &view = EditViewOf(*mf.ActiveChild());
    view.sel[0] = 3;
    view.sel[1] = 9;
    view.scroll[1] = 40;
    app->Template(4)->OpenDocumentFile(nullptr, true);  // untitled: source1
    mf.ActiveChild()->placement.normal = {5, 6, 7, 8};
    mf.ActiveChild()->placement.show = WindowPlacement::SW_HIDE;
    mf.ActiveChild()->document->modified = true;

    ASSERT_TRUE(mf.OnClose());
    EXPECT_TRUE(mf.children.empty());
    std::vector<uint8_t> want;
    put_string(want, "TAV Parent Window");
    put_string(want, "");
    put_string(want, "");
    // The normal rectangle, four positions written as -1, a minimized flag, a maximized flag, then
    // selection start and end and two scroll values. A maximized window gives 0, 1; the minimized
    // one below that restores to maximized gives 1, 1.
    put_ints(want, {10, 20, 810, 620, -1, -1, -1, -1, 0, 1, 0, 0, 0, 0});
    put_string(want, a);  // the bottom window first
    put_string(want, a);
    put_string(want, files + "p.kiv\nDebug");
    put_ints(want, {1, 2, 301, 202, -1, -1, -1, -1, 1, 1, 3, 9, 0, 40});
    put_string(want, "Empty TAV Document");
    put_string(want, "source1");
    put_string(want, "");
    // A hidden window has no mark of its own: both flags are 0, just as for a normal one.
    put_ints(want, {5, 6, 7, 8, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(read_all(app->WorkspacePath()), want);
    EXPECT_TRUE(ui.boxes.empty());  // the modified flag was cleared: no question
}

TEST_F(TavTest, WorkspaceRestores) {
    std::string a = MakeFile("a.s");
    std::string p = MakeProject("p.kiv");
    std::vector<uint8_t> bytes;
    auto record = [&](const std::string &key, const std::string &title, const std::string &owner,
                      std::initializer_list<int32_t> ints) {
        put_string(bytes, key);
        put_string(bytes, title);
        put_string(bytes, owner);
        put_ints(bytes, ints);
    };
    record("TAV Parent Window", "", "", {10, 20, 810, 620, -1, -1, -1, -1, 0, 1, 0, 0, 0, 0});
    record(a, "shown title", p + "\nRelease", {1, 2, 3, 4, -1, -1, -1, -1, 1, 0, 5, 6, 7, 8});
    // An untitled window is rebuilt from its title: source3 comes back under template 4 and is
    // numbered afresh as source1, while project2 below becomes a plain text document of template
    // 164.
    record("Empty TAV Document", "source3", "", {0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    record("Empty TAV Document", "project2", "", {0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    // This record and the one for gone.s open no window, so the seven records leave four children:
    // the main window's record makes none either.
    record("Empty Map Document", "", "", {0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    record(files + "gone.s", "", "", {0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    size_t before_project = bytes.size();
    record(p, p, "", {30, 40, 50, 60, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0});
    auto write = [&](size_t n) {
        std::ofstream out(folder + "TAV2.TWS", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(n));
    };

    write(bytes.size());
    Start();
    CMainFrame &mf = app->main_frame;
    EXPECT_EQ(mf.placement.normal, (Rect{10, 20, 810, 620}));
    EXPECT_EQ(mf.placement.show, WindowPlacement::SW_SHOWMAXIMIZED);
    ASSERT_EQ(mf.children.size(), 4u);
    CChildFrame &project = *mf.children[0];  // the last record is active
    EXPECT_EQ(project.document->tmpl->id, 15);
    EXPECT_EQ(project.placement.normal, (Rect{30, 40, 50, 60}));
    CChildFrame &text = *mf.children[1];
    EXPECT_EQ(text.document->title, "project2");
    EXPECT_EQ(text.document->tmpl->id, 164);
    EXPECT_FALSE(static_cast<TextDoc *>(text.document)->rich);
    EXPECT_EQ(mf.children[2]->document->tmpl->id, 4);
    EXPECT_EQ(mf.children[2]->document->title, "source1");
    CChildFrame &src = *mf.children[3];
    EXPECT_EQ(src.document->path, a);
    EXPECT_EQ(src.window_text, "shown title");
    EXPECT_EQ(src.placement.show, WindowPlacement::SW_SHOWMINNOACTIVE);
    EXPECT_EQ(src.placement.flags, 0);
    EXPECT_EQ(EditViewOf(src).sel[1], 6);
    EXPECT_EQ(EditViewOf(src).scroll[0], 7);
    EXPECT_EQ(ui.last_box(), "Could not find the file: " + files + "gone.s");
    // Linked although its record came before the project's.
    EXPECT_EQ(static_cast<ProjectDoc *>(project.document)->links, std::vector<std::string>{a + "|Release"});

    // Cut inside the project's record: the records before it stay applied.
    write(before_project + 9);
    // The cut leaves the length byte and eight characters of the project's key, so that record
    // cannot be read even as far as its key.
    Start();
    EXPECT_EQ(app->main_frame.children.size(), 3u);
    EXPECT_EQ(app->main_frame.placement.normal, (Rect{10, 20, 810, 620}));
    EXPECT_TRUE(app->Template(15)->documents.empty());

    // A huge string length stops reading at once.
    bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    write(bytes.size());
    Start();
    EXPECT_TRUE(app->main_frame.children.empty());
}

TEST_F(TavTest, AFrameThatRefusesToCloseKeepsTheProgram) {
    Start();
    CDocument *doc = app->OpenDocumentFile(MakeFile("a.s"));
    struct Stubborn : CChildFrame {
        using CChildFrame::CChildFrame;
        bool CanClose() override { return false; }
    };
    CMainFrame &mf = app->main_frame;
    // A second frame on the same document, placed at the bottom. It keeps the document open after
    // the other frames have closed, so the modified flag can still be checked.
    mf.children.push_back(std::make_unique<Stubborn>(*doc, doc->CreateView()));
    app->OpenDocumentFile(MakeFile("b.s"));
    doc->modified = true;
    EXPECT_FALSE(mf.OnClose());
    EXPECT_FALSE(std::filesystem::exists(app->WorkspacePath()));
    EXPECT_TRUE(doc->modified);  // its flag came back
    ASSERT_EQ(mf.children.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(app->profile.path()));
    // Fails once for each file found: a refused close must write nothing at all into the folder.
    for (auto &e : std::filesystem::directory_iterator(folder)) ADD_FAILURE() << e.path();
}

TEST(WorkspaceCodec, HiddenWindowsAndPositions) {
    CWorkspaceRecord r;
    r.key = "k";
    r.placement.show = WindowPlacement::SW_HIDE;
    r.placement.min_x = 7;
    gui::ArchiveWriter w;
    WriteWorkspaceRecord(w, r);
    auto back = ReadWorkspace(w.bytes());
    ASSERT_EQ(back.size(), 1u);
    // The 7 set above is lost on the way, since minimized positions are stored as -1.
    EXPECT_EQ(back[0].placement.min_x, -1);
    EXPECT_EQ(back[0].placement.show, WindowPlacement::SW_SHOWNORMAL);
    // One byte short, the last integer is incomplete, and the whole record is dropped rather than
    // returned half filled.
    std::vector<uint8_t> cut(w.bytes().begin(), w.bytes().end() - 1);
    EXPECT_TRUE(ReadWorkspace(cut).empty());
}
