// Search paths, Goto, Find and interleaving on the simulator: the window
// layer's real source, memory, disassembly and breakpoints windows of a
// program made by zelasm and zellink.
#include "ruk/core/search_commands.h"
#include "ruk/core/window_search.h"
#include "ruk/tests/window_points_fixture.h"

namespace zel::ruk::test {
namespace {

// Runs the search, goto, interleaving and search path commands against real debugger windows on
// the simulator. Commands mostly enter through the frame's OnCommand, as from a menu, and their
// effects are read from the view's current line, the window titles and the message boxes. Answers
// must be queued before the command, since its dialog runs to its end inside the call: inputs
// feeds the number dialog, dialog_scripts the Find dialog and folder_answers the folder chooser.
// An empty queue stands for Cancel in the number dialog and the chooser.
struct SearchOnSimulator : CoreOnSimulator {
    std::vector<std::string> asked;  // the number dialog's captions and texts shown

    void SetUp() override {
        CoreOnSimulator::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before frame is used.
        if (HasFatalFailure()) return;
        frame->input_text = [this](const std::string &caption, const std::string &, std::string &text) {
            // Recorded before the Cancel case, so asked also holds the dialogs that were
            // cancelled. The text is the one offered, not the answer.
            asked.push_back(caption + ": " + text);
            if (inputs.empty()) return false;
            text = inputs.front();
            inputs.erase(inputs.begin());
            return true;
        };
    }
    // Opens main.s and returns the newest entry of windows, which relies on a new window being
    // appended there.
    OpenedWindow &Source() {
        EXPECT_EQ(frame->windows->OpenDebugWindow(WT_Source, "main.s", true, 0, nullptr), 1) << ui.last_box();
        return *windows.back();
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        // Path numbers start at 1, and a null pointer marks the end of the list.
        for (int32_t n = 1; const char *p = Vnt_GetPath(n); ++n) out.emplace_back(p);
        return out;
    }
};

TEST_F(SearchOnSimulator, FindInASourceWindowHighlightsTheLine) {
    OpenedWindow &w = Source();
    LineView &v = Select(w, 0);
    ui.dialog_scripts.push_back(gui::set_and_press(CSearchDlg::IDC_EXPRESSION, "STR", gui::IDOK));
    frame->OnCommand(32803);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // View lines count from 0, so index 17 is the line that Goto calls 18.
    EXPECT_EQ(v.current_line, 17);
    EXPECT_NE(v.GetLine().find("STR"), std::string::npos) << v.GetLine();
    bool found = false;
    // The highlight has to carry the key kept for found lines, as other highlights may share the
    // view.
    for (const Highlight &h : v.highlights) found |= h.key == kFoundLineKey && h.line == 17 && h.colour == 0;
    EXPECT_TRUE(found);
    // Find Repeat finds nothing after it; the line stays.
    frame->OnCommand(32807);
    EXPECT_EQ(ui.last_box(), "Expression Not Found.");
    EXPECT_EQ(v.current_line, 17);
    // A class and a repeat: "ADD r0, r0, #1" then a digit, from line 0.
    Select(w, 0);
    // The pattern needs at least one digit after "#1", so a plain "#1" is passed over and "#10" is
    // the first match.
    ui.dialog_scripts.push_back(gui::set_and_press(CSearchDlg::IDC_EXPRESSION, "#1[0-9]+", gui::IDOK));
    frame->OnCommand(32803);
    EXPECT_EQ(v.current_line, 13);
    EXPECT_NE(v.GetLine().find("#10"), std::string::npos) << v.GetLine();
}

TEST_F(SearchOnSimulator, GotoASourceLineAndPastTheEnd) {
    OpenedWindow &w = Source();
    LineView &v = Select(w, 0);
    inputs = {"18"};
    frame->OnCommand(32776);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Goto Source Line: 1");  // the last value 0 is offered as 1
    EXPECT_EQ(v.current_line, 17);
    EXPECT_NE(v.GetLine().find("STR"), std::string::npos) << v.GetLine();
    // The number is kept as typed, 18, and not as the view's index 17; the next dialog offers it
    // again.
    EXPECT_EQ(frame->last_goto, 18);
    // Past the file's end: the layer's refusal, and the view stays.
    inputs = {"500"};
    frame->OnCommand(32776);
    EXPECT_EQ(asked.back(), "Goto Source Line: 18");
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().caption, "Debugger Error");
    EXPECT_FALSE(ui.last_box().empty());
    EXPECT_EQ(v.current_line, 17);
    // A refused goto does not replace the last value, so 500 is not remembered.
    EXPECT_EQ(frame->last_goto, 18);
    // Cancel and a '%' text go nowhere.
    const size_t boxes = ui.boxes.size();
    // The 500 has been used up and inputs is empty, so this dialog is cancelled.
    frame->OnCommand(32776);
    inputs = {"%x"};
    frame->OnCommand(32776);
    EXPECT_EQ(v.current_line, 17);
    EXPECT_EQ(ui.boxes.size(), boxes);
}

TEST_F(SearchOnSimulator, GotoAnAddressInMemoryAndDisassembly) {
    const uint32_t start = Symbol("start");
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Memory, "Memory Window: 0x8000", true, 0x8000, nullptr), 1);
    OpenedWindow &memory = *windows.back();
    LineView &m = *memory.frame->GetContentView();
    inputs = {"0x9010"};
    frame->OnCommand(32776);
    EXPECT_EQ(asked.back(), "Goto Address: 0");
    // A memory line holds four bytes, and current_line counts from the start of the loaded page.
    // 0x9010 / 4 is 9220, the page starts at 9220 & ~1023 = 9216, and so current_line is 4.
    EXPECT_EQ(m.Holder().page_base + m.current_line, 0x9010 / 4);
    EXPECT_EQ(m.Holder().page_base, (0x9010 / 4) & ~1023);
    EXPECT_EQ(m.FrameTitle(), "Memory Window: 0x9010");
    EXPECT_EQ(m.GetLine().empty(), false);
    // The left pane names the line by its address, padded to six digits.
    EXPECT_EQ(memory.frame->left()->GetLine(), "0x009010");
    EXPECT_EQ(frame->last_goto, 0x9010);

    char title[64];
    std::snprintf(title, sizeof title, "ZEL - Disassembly: 0x%x", start);
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Disass, title, true, int32_t(start), nullptr), 1);
    OpenedWindow &code = *windows.back();
    LineView &d = *code.frame->GetContentView();
    char to[16];
    // The target is worked out from the symbol, so the test does not depend on where the program
    // was linked.
    std::snprintf(to, sizeof to, "0x%x", start + 8);
    inputs = {to};
    frame->OnCommand(32776);
    EXPECT_EQ(asked.back(), "Goto Address: 0x9010");  // the last value, in hexadecimal
    EXPECT_EQ(d.FrameTitle(), std::string("Disassembly: ") + to);
    EXPECT_NE(d.GetLine().find("add"), std::string::npos) << d.GetLine();
    EXPECT_NE(d.GetLine().find("#3"), std::string::npos) << d.GetLine();
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

// The breakpoints window is neither a source nor an address view. Goto refuses it before asking
// for a number, which is why asked stays empty.
TEST_F(SearchOnSimulator, GotoAndInterleavingRefuseOtherWindows) {
    ASSERT_EQ(frame->windows->OpenDebugWindow(WT_Breakpoints, "Breakpoints", true, 0, nullptr), 1);
    frame->search->Goto();
    EXPECT_EQ(ui.last_box(), "It is not possible to goto a specific position in this kind of window");
    EXPECT_EQ(ui.boxes.back().caption, "Debugger Error");
    EXPECT_TRUE(asked.empty());
    frame->search->ToggleInterleaving();
    EXPECT_EQ(ui.last_box(), "The current window does not contain source.");
}

TEST_F(SearchOnSimulator, InterleavingOnAndOff) {
    OpenedWindow &w = Source();
    LineView &v = Select(w, 4);
    // The count without instructions, kept to show that switching off removes every added line.
    const int32_t plain = v.Record()->line_count;
    frame->OnCommand(32822);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_TRUE(v.Holder().interleave);
    EXPECT_GT(v.Record()->line_count, plain);
    // The instructions appear under their source lines, named by address.
    bool instruction = false;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    for (const std::string &name : w.frame->left()->lines) instruction |= name.rfind("0x", 0) == 0;
    EXPECT_TRUE(instruction);
    frame->OnCommand(32822);
    EXPECT_FALSE(v.Holder().interleave);
    EXPECT_EQ(v.Record()->line_count, plain);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
}

TEST_F(SearchOnSimulator, AddSearchPathAddsADirectoryOnce) {
    const std::vector<std::string> before = Paths();
    // The later checks need exactly one path to start with, both for before[0] and for the new one
    // landing at index 1.
    ASSERT_EQ(before.size(), 1u);
    // The directory the layer has already: nothing added, nothing shown.
    ui.folder_answers.push_back(before[0]);
    frame->OnCommand(32811);
    // The chooser's start has no final '/', while program_directory ends with one, so it is added
    // for the comparison.
    EXPECT_EQ(Paths(), before);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    ASSERT_EQ(ui.folder_starts.size(), 1u);
    // The program's directory, without its last '/'.
    EXPECT_EQ(ui.folder_starts[0] + "/", app->program_directory);
    // Another one is added; the chooser then starts where it ended.
    const std::filesystem::path other = linker.dir / "other";
    std::filesystem::create_directories(other);
    ui.folder_answers.push_back(other.string());
    frame->OnCommand(32811);
    ASSERT_EQ(Paths().size(), 2u);
    EXPECT_EQ(Paths()[1], other.string());
    // The first choice added no path but was still remembered as the next starting point.
    EXPECT_EQ(ui.folder_starts[1], before[0]);
    // Cancel adds nothing.
    frame->OnCommand(32811);
    // No folder answer is left, so the chooser is cancelled; it had still been opened at the last
    // folder chosen.
    EXPECT_EQ(ui.folder_starts[2], other.string());
    EXPECT_EQ(Paths().size(), 2u);
}

}  // namespace
}  // namespace zel::ruk::test
