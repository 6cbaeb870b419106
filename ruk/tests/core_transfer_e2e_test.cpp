// Get file and Put file on the simulator, compared byte for byte with the
// target's memory: the blocks of each transfer, the bad inputs that leave
// memory and files as they were; the flash download's program name and
// run; the profiling commands over a program that loops, writing the
// profile file; the debug agent command.
#include <deque>
#include <fstream>
#include <sys/stat.h>

#include "dbg/run/memory.h"
#include "dbg/target/dbg_errors.h"
#include "ruk/core/input_dialogs.h"
#include "ruk/core/profiling_commands.h"
#include "ruk/core/transfer_commands.h"
#include "ruk/tests/window_points_fixture.h"

namespace zel::ruk::test {
namespace {

namespace fs = std::filesystem;

// The i >> 8 term keeps 256-byte blocks apart. 131 * 256 is a multiple of 256, so without it each
// block would repeat the one before, and a swapped or doubled block would pass the comparison.
// With seed 1, byte 0 is 7 and byte 256 is 8.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return out;
}

// A file that does not open yields an empty vector, not an error, so comparisons need data that is
// not empty to prove that the file exists.
std::vector<uint8_t> ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Opening for output truncates an existing file, and the bytes are on disk when the stream closes
// at the end of the function, before a command reads them.
void WriteAll(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads through the toolbox directly and not through the transfer's hooks, so checking memory adds
// nothing to the recorded block sizes. A failed read is reported by EXPECT, and the zero-filled
// buffer is still returned.
std::vector<uint8_t> Memory(uint32_t address, uint32_t n) {
    std::vector<uint8_t> out(n);
    EXPECT_EQ(Dbg_ReadBytes(Vnt_ToolboxState(), out.data(), address, n, 0), 0);
    return out;
}

// Asks the toolbox for the message of an error code, so the tests compare a box with the toolbox's
// own wording instead of repeating it.
std::string ToolboxText(int code) {
    char text[255] = {};
    TextBuffer buffer{};
    buffer.text = text;
    buffer.capacity = sizeof text;
    Dbg_ErrorText(Vnt_ToolboxState(), code, &buffer);
    return text;
}

// Calls from a loop, then the exit through the semihosting call.
const char *const kLoopProgram = R"(
        AREA    |code|, CODE, READONLY
        EXPORT  start
        EXPORT  work
        EXPORT  spin
        ENTRY
start   LDR     sp, =0x40000
        MOV     r7, #0
        MOV     r6, #200
again   BL      work
        MOV     r0, #0x40
        BL      spin
        SUBS    r6, r6, #1
        BNE     again
        LDR     r1, =0x9100
        STR     r7, [r1]
        MOV     r0, #0x18
        LDR     r1, =0x20026
        SWI     0x123456
        LTORG
work    ADD     r7, r7, #1
        MOV     pc, lr
spin    SUBS    r0, r0, #1
        BNE     spin
        MOV     pc, lr
        AREA    |data|, DATA
        EXPORT  _RW_Limit
_RW_Limit DCD   0
        END
)";

// The fixture puts scripted answers in place of the file dialog and wraps the transfer's memory
// access. Commands then run their normal path to the simulator while the tests see the size of
// every block they pass on.
struct Transfers : CoreOnSimulator {
    fs::path files = dir / "files";
    // The file dialog's answers: path and address texts; the dialog's
    // own check runs as at its OK.
    struct Answer {
        std::string path, first, second;
    };
    // Taken from the front, one per dialog. When none is left the dialog counts as cancelled.
    std::deque<Answer> answers;
    std::vector<uint32_t> writes, reads;  // block sizes the toolbox was given

    void SetUp() override {
        CoreOnSimulator::SetUp();
        // A fatal failure in the base set-up returns here without stopping the test by itself, and
        // the frame used below may then not exist.
        if (HasFatalFailure()) return;
        fs::create_directories(files);
        frame->choose_file_fields = [this](FileFieldsDialog &d) {
            if (answers.empty()) return false;
            Answer a = answers.front();
            answers.pop_front();
            d.path = a.path;
            if (d.kind == FileFieldsDialog::GetFile) d.address_text = a.first;
            if (d.kind == FileFieldsDialog::PutFile) {
                d.from_text = a.first;
                d.to_text = a.second;
            }
            // The dialog's own check decides the result, so an address that does not evaluate or a
            // reversed range ends like a dialog left without OK, after the check has shown its
            // message.
            return !d.check || d.check(d);
        };
        TargetMemory &m = frame->transfer->memory;
        // The original functions are copied before the members are replaced. The wrappers hold
        // these copies; calling through the member would make them call themselves.
        auto write = m.write;
        auto read = m.read;
        m.write = [this, write](uint32_t address, const void *buffer, uint32_t count) {
            // The size is noted before the call, so a block counts as attempted even when the
            // target refuses it.
            writes.push_back(count);
            return write(address, buffer, count);
        };
        m.read = [this, read](void *buffer, uint32_t address, uint32_t count) {
            reads.push_back(count);
            return read(buffer, address, count);
        };
    }
    // The loop program linked: its image's path.
    std::string LoopImage() {
        // Assembles and links the loop program in the linker fixture's folder. Both steps only use
        // EXPECT, so after a failure the path comes back anyway and the load that follows fails
        // too.
        linker.write("loop.s", kLoopProgram);
        auto a = linker.run("zelasm", {"-li", "-nowarn", "loop.s", "loop.o"});
        EXPECT_EQ(a.status, 0) << a.output;
        auto l = linker.link({"-elf", "-o", "loop", "loop.o"});
        EXPECT_EQ(l.status, 0) << l.output;
        return (linker.dir / "loop").string();
    }
    // The load size the target answers, instead of its own.
    void AnswerLoadSize(uint32_t size, int code = 0) {
        TargetMemory &m = frame->transfer->memory;
        // Keeps the function in force so far, which may itself be an earlier override. The newest
        // one answers first, so a second call in the same test replaces the size given by the
        // first.
        auto info = m.info;
        m.info = [info, size, code](uint32_t c, uint32_t *a1, uint32_t *a2) {
            // Only query 391, the load size, is answered here; other queries go on to the target.
            if (c != 391) return info(c, a1, a2);
            *a1 = size;
            return code;
        };
    }
};

TEST_F(Transfers, PutFileWritesTheRangeInBlocksOf256) {
    const auto data = Pattern(513, 1);
    // The target's memory is prepared directly, so the test does not lean on Get file. From 0x8000
    // up to 0x8201 is 513 bytes, with 'To' not included: two full blocks and one of a single byte.
    ASSERT_EQ(Dbg_WriteBytes(Vnt_ToolboxState(), 0x8000, data.data(), 513, 0), 0);
    const fs::path out = files / "put.bin";
    answers.push_back({out.string(), "0x8000", "0x8201"});
    frame->OnCommand(32843);
    EXPECT_EQ(reads, (std::vector<uint32_t>{256, 256, 1}));
    EXPECT_EQ(ReadAll(out), Memory(0x8000, 513));
    EXPECT_EQ(ReadAll(out), data);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "File " + out.string() + ": Written Successfully.");
    EXPECT_EQ(ui.boxes[0].caption, "File Written");
    EXPECT_EQ(ui.boxes[0].style, gui::MB_OK | gui::MB_ICONINFORMATION);
    EXPECT_EQ(app->busy, 0);
    EXPECT_FALSE(app->status.shown);
    // The data passes through a sibling file ending in .tmp, which must be gone once the transfer
    // has succeeded.
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));

    // Across the middle of the address space: two blocks.
    reads.clear();
    ui.boxes.clear();
    // The range is 0x200 bytes long and crosses 0x80000000. Compared as signed numbers, 'From'
    // would be greater than 'To' and the range would be refused as reversed.
    answers.push_back({(files / "middle.bin").string(), "0x7FFFFF00", "0x80000100"});
    frame->OnCommand(32843);
    EXPECT_EQ(reads, (std::vector<uint32_t>{256, 256}));
    EXPECT_EQ(ReadAll(files / "middle.bin"), Memory(0x7FFFFF00, 512));
}

TEST_F(Transfers, GetFileThenPutFileRoundTripsByteForByte) {
    // 0x8000 is the simulator's load size: 70000 bytes go in three writes.
    const auto data = Pattern(70000, 2);
    WriteAll(files / "in.bin", data);
    answers.push_back({(files / "in.bin").string(), "0x20000", ""});
    frame->OnCommand(32772);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    // The last write is what remains after two blocks of 0x8000: 70000 - 65536 = 4464 bytes.
    EXPECT_EQ(writes, (std::vector<uint32_t>{0x8000, 0x8000, 70000 - 0x10000}));
    EXPECT_EQ(Memory(0x20000, 70000), data);
    EXPECT_EQ(app->busy, 0);
    EXPECT_FALSE(app->status.shown);

    // 70000 is 0x11170, so 'To' is 0x20000 + 0x11170 = 0x31170, the first address after the data.
    answers.push_back({(files / "out.bin").string(), "0x20000", "0x31170"});
    frame->OnCommand(32843);
    EXPECT_EQ(ReadAll(files / "out.bin"), ReadAll(files / "in.bin"));
}

TEST_F(Transfers, GetFileTakesTheTargetsLoadSizeAndEndsCleanlyOnAnExactMultiple) {
    AnswerLoadSize(512);
    const auto data = Pattern(1024, 3);
    WriteAll(files / "two.bin", data);
    answers.push_back({(files / "two.bin").string(), "0x40000", ""});
    frame->OnCommand(32772);
    // 1024 bytes at 512 each end exactly on a block, and no third write of 0 bytes may follow.
    EXPECT_EQ(writes, (std::vector<uint32_t>{512, 512}));
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    EXPECT_EQ(Memory(0x40000, 1024), data);
}

TEST_F(Transfers, AFailedLoadSizeQueryIsReportedWithTheToolboxsText) {
    // The query fails with an error code here, which is not the same as a query that succeeds and
    // answers 0: that one is refused in the bad input test, while this one falls back to a default
    // block size.
    AnswerLoadSize(0, ErrMess_InadequateTarget);
    const auto data = Pattern(5000, 4);
    WriteAll(files / "q.bin", data);
    answers.push_back({(files / "q.bin").string(), "0x50000", ""});
    frame->OnCommand(32772);
    // The transfer goes on in blocks of 4096, then the query's error.
    EXPECT_EQ(writes, (std::vector<uint32_t>{4096, 904}));
    EXPECT_EQ(Memory(0x50000, 5000), data);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, ToolboxText(ErrMess_InadequateTarget));
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
}

TEST_F(Transfers, BadInputLeavesMemoryAndFilesAsTheyWere) {
    // Two regions are kept for comparison: the usual target address and the last 256 bytes of
    // memory, which the transfer past the end would touch first.
    const auto before = Memory(0x60000, 64);
    const auto top = Memory(0xFFFFFF00, 256);
    const auto data = Pattern(1000, 5);
    WriteAll(files / "data.bin", data);
    struct Case {
        const char *what;
        int command;
        // The row past the end of memory sends 1000 bytes to 0xFFFFFF00, where only 256 are left.
        // It must be refused before its first block, not after the part that fits.
        Answer answer;
        std::string box;
        uint32_t load_size;  // 0: the target's own
    };
    const std::string missing = (files / "missing.bin").string();
    const Case cases[] = {
        {"a file that is not there", 32772, {missing, "0x60000", ""}, "File " + missing + " would not open.", 0},
        {"a folder", 32772, {files.string(), "0x60000", ""}, "File " + files.string() + " would not open.", 0},
        {"past the end of memory", 32772, {(files / "data.bin").string(), "0xFFFFFF00", ""},
         "File " + (files / "data.bin").string() + " does not fit in memory at 0xFFFFFF00.", 0},
        {"a load size of 0", 32772, {(files / "data.bin").string(), "0x60000", ""},
         "The target's load size of 0 bytes cannot be used.", 1},
        {"a load size past memory", 32772, {(files / "data.bin").string(), "0x60000", ""},
         "The target's load size of 4294967295 bytes cannot be used.", 0xFFFFFFFF},
        {"an address that does not evaluate", 32772, {(files / "data.bin").string(), "no_such_symbol", ""}, "", 0},
        {"a reversed range", 32843, {(files / "rev.bin").string(), "0x60040", "0x60000"},
         "Address 'From' must be less than 'To'", 0},
        {"an empty range", 32843, {(files / "rev.bin").string(), "0x60000", "0x60000"},
         "Address 'From' must be less than 'To'", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui.boxes.clear();
        writes.clear();
        // 0 in the table already means no override, so 1 stands for an answered size of 0; other
        // values are passed on as they are.
        if (c.load_size) AnswerLoadSize(c.load_size == 1 ? 0 : c.load_size);
        answers.push_back(c.answer);
        frame->OnCommand(c.command);
        EXPECT_TRUE(writes.empty());
        if (!c.box.empty()) {
            EXPECT_EQ(ui.last_box(), c.box);
        } else {
            // The wording for an unknown symbol comes from the expression evaluator, so the test
            // asks only that some message was shown.
            EXPECT_FALSE(ui.boxes.empty());  // the evaluator's message
        }
        EXPECT_EQ(Memory(0x60000, 64), before);
        EXPECT_EQ(Memory(0xFFFFFF00, 256), top);
        EXPECT_FALSE(fs::exists(files / "rev.bin"));
        EXPECT_EQ(app->busy, 0);
        EXPECT_FALSE(app->status.shown);
    }
}

TEST_F(Transfers, AFailingPutLeavesNothingHalfWritten) {
    // A folder that cannot take the file, and a device that is full.
    std::vector<std::string> targets = {(files / "no_folder" / "out.bin").string(), "/dev/full"};
    fs::create_directories(files / "locked");
    ::chmod((files / "locked").c_str(), 0555);
    if (::geteuid() != 0) targets.push_back((files / "locked" / "out.bin").string());  // root writes anyway
    for (const std::string &target : targets) {
        SCOPED_TRACE(target);
        ui.boxes.clear();
        answers.push_back({target, "0x8000", "0x8100"});
        frame->OnCommand(32843);
        EXPECT_EQ(ui.last_box(), "File " + target + ": Write Error.");
        EXPECT_EQ(ui.boxes.back().caption, "File Write Failure");
        EXPECT_EQ(app->busy, 0);
        EXPECT_FALSE(app->status.shown);
    }
    // Put file must not create the missing folder on its way to failing.
    EXPECT_FALSE(fs::exists(files / "no_folder"));
    EXPECT_TRUE(fs::is_empty(files / "locked"));
    ::chmod((files / "locked").c_str(), 0755);

    // A read that fails halfway: the old file stays whole, no temporary.
    const fs::path kept = files / "kept.bin";
    WriteAll(kept, {1, 2, 3});
    TargetMemory &m = frame->transfer->memory;
    auto read = m.read;
    int calls = 0;
    // 0x8000 to 0x8400 is four blocks of 256, and the second one fails. One good block has been
    // read by then, so a transfer that wrote straight to the target file would already have
    // damaged it.
    m.read = [&](void *b, uint32_t a, uint32_t n) { return ++calls == 2 ? int(ErrMess_InadequateTarget) : read(b, a, n); };
    ui.boxes.clear();
    answers.push_back({kept.string(), "0x8000", "0x8400"});
    frame->OnCommand(32843);
    // Two boxes in this order: the toolbox's reason for the failed read, then the general write
    // error for the file.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, ToolboxText(ErrMess_InadequateTarget));
    EXPECT_EQ(ui.boxes[1].text, "File " + kept.string() + ": Write Error.");
    EXPECT_EQ(ReadAll(kept), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(kept.string() + ".tmp"));
    EXPECT_EQ(app->busy, 0);
}

TEST_F(Transfers, TheTransfersAreRefusedWhileBusy) {
    // Bit 0x10 lets the flash command be enabled, so that in the loop only the busy flag can be
    // what disables it. The end of the test clears the bit to show that being idle is not enough.
    frame->queries.capabilities = [] { return uint32_t(0x10); };
    app->busy = 1;
    for (int id : {32772, 32843, 32943}) {
        gui::CmdUI cmd(id);
        frame->OnUpdate(cmd);
        EXPECT_FALSE(cmd.enabled) << id;
    }
    app->busy = 0;
    gui::CmdUI flash(32943);
    frame->OnUpdate(flash);
    EXPECT_TRUE(flash.enabled);
    frame->queries.capabilities = [] { return uint32_t(0); };
    frame->OnUpdate(flash);
    EXPECT_FALSE(flash.enabled);
}

// The connection name is compared without regard to case and picks flashd for Oldlink, flash for
// others, an empty name included. The flag picks the ending: .bi when true, .li when false.
TEST(FlashDownload, TheProgramNameFollowsTheConnectionAndTheByteOrder) {
    EXPECT_EQ(TransferCommands::FlashProgramName("Oldlink", false), "flashd.li");
    EXPECT_EQ(TransferCommands::FlashProgramName("OLDLINK", true), "flashd.bi");
    EXPECT_EQ(TransferCommands::FlashProgramName("zelulate.so", false), "flash.li");
    EXPECT_EQ(TransferCommands::FlashProgramName("", true), "flash.bi");
}

TEST_F(Transfers, FlashDownloadLoadsTheProgramFromTheProgramFolderAndRunsIt) {
    app->settings.drivers = {"zelulate.so"};
    app->settings.connection = 0;
    frame->queries.capabilities = [] { return uint32_t(0x10); };  // a target that takes flash
    auto press_ok = [](const char *text) {
        return [text](gui::DialogModel &d) {
            d.edit(CFlashDownloadDlg::IDC_TEXT, text);
            d.press(gui::IDOK);
        };
    };
    // No flash program anywhere: both loads fail.
    ui.dialog_scripts = {press_ok("\"my image.bin\"")};
    frame->OnCommand(32943);
    EXPECT_EQ(ui.last_box(), "Flash download failed");
    // The text is kept as typed, quotes included, because they hold a file name with a space
    // together. It is stored even though the download failed, so the user need not type it again.
    EXPECT_EQ(frame->flash_image, "\"my image.bin\"");
    EXPECT_EQ(app->settings.flash_arguments, "\"my image.bin\"");
    EXPECT_EQ(frame->last_load_was_flash, 0);
    EXPECT_FALSE(app->status.shown);

    // The program beside the debugger: loaded (not as the current image) and run.
    fs::create_directories(dir);
    // The loop program plays the flash program under the name flash.li, the one FlashProgramName
    // gives for zelulate.so without the byte order flag.
    fs::copy_file(LoopImage(), fs::path(app->program_directory) / "flash.li");
    const std::string current = app->current_image;
    ui.boxes.clear();
    bool preset = false;
    ui.dialog_scripts = {[&](gui::DialogModel &d) {
        // Noted inside the script, because the edit field can only be read while the dialog is
        // open; it must start with the text from the failed attempt.
        preset = d.text(CFlashDownloadDlg::IDC_TEXT) == "\"my image.bin\"";
        d.toggle(CFlashDownloadDlg::IDC_ETHERNET);
        d.press(gui::IDOK);
    }};
    // Set beforehand so that the check below proves something: the flash program has to be loaded
    // with its code, not just its symbols, or it could not run.
    app->symbols_only = true;
    frame->OnCommand(32943);
    EXPECT_TRUE(preset);
    EXPECT_FALSE(app->symbols_only);
    EXPECT_EQ(frame->last_load_was_flash, 1);
    EXPECT_EQ(app->current_image, current);
    EXPECT_EQ(ui.last_box(), "Flash Download has finished.");
    EXPECT_EQ(ui.boxes.back().caption, "Flash download");
    // The program ran to its end: it counted its calls at 0x9100.
    uint32_t word = 0;
    EXPECT_EQ(Dbg_ReadWord(Vnt_ToolboxState(), &word, 0x9100), 0);
    // r6 counts down from 200 and each pass calls work, which adds 1 to r7. The program stores r7
    // at 0x9100 only after the loop, so 200 proves a full run.
    EXPECT_EQ(word, 200u);
}

TEST_F(Transfers, ProfilingALoopWritesTheProfileFile) {
    ASSERT_EQ(frame->LoadImageFile(LoopImage(), "", 0), 0) << ui.last_box();
    frame->queries.capabilities = [] { return Vnt_Capabilities(); };
    ASSERT_NE(Vnt_Capabilities() & 0x4000u, 0u);

    gui::CmdUI toggle(32859);
    frame->OnUpdate(toggle);
    EXPECT_TRUE(toggle.enabled);
    EXPECT_FALSE(toggle.checked);
    // The interval is read when profiling starts, so it must be set before the command; the frame
    // then holds the same 50.
    app->settings.profile_interval = 50;
    frame->OnCommand(32859);
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    frame->OnUpdate(toggle);
    EXPECT_TRUE(toggle.checked);
    EXPECT_EQ(frame->profile_interval, 50);

    // The run comes between the two presses of the same command: the first started profiling, the
    // next one stops it. Each pass spends 64 rounds in spin, which makes that name likely to be
    // among the samples.
    frame->Execute(0);
    frame->OnCommand(32859);
    EXPECT_EQ(frame->profiling_enabled, 0);
    const fs::path prf = files / "loop.prf";
    ui.file_answers = {prf.string()};
    frame->OnCommand(32864);
    ASSERT_EQ(ui.file_requests.size(), 1u);
    // The request must be for a save dialog, since the profile file does not exist yet.
    EXPECT_FALSE(ui.file_requests[0].open);
    EXPECT_EQ(ui.file_requests[0].default_ext, "prf");
    EXPECT_EQ(ui.file_requests[0].file_name, "*.prf");
    EXPECT_TRUE(ui.boxes.empty()) << ui.last_box();
    const auto bytes = ReadAll(prf);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("PR_HEAD"), std::string::npos);
    EXPECT_NE(text.find("PR_SMPL"), std::string::npos);
    EXPECT_NE(text.find("ZEL Debugger for Windows"), std::string::npos);
    EXPECT_NE(text.find("spin"), std::string::npos);

    // Clear collected asks first; No keeps the samples.
    ui.box_answers = {gui::IDNO, gui::IDYES};
    // The two presses take the queued answers in turn, No and then Yes. Both must ask, so two
    // boxes are expected.
    frame->OnCommand(32863);
    frame->OnCommand(32863);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, "Are you sure you want to clear the profile information collected?");
    EXPECT_EQ(ui.boxes[0].caption, "Clear Profile Data");
    EXPECT_EQ(ui.boxes[0].style, gui::MB_YESNO | gui::MB_ICONQUESTION);
}

TEST_F(Transfers, RefusedProfilingLeavesTheCheckAsItWas) {
    frame->queries.capabilities = [] { return Vnt_Capabilities(); };
    // The simulator takes no interval of 0: the start is refused.
    app->settings.profile_interval = 0;
    frame->OnCommand(32859);
    // The flag may be set only after the toolbox has accepted the start; otherwise the menu would
    // show a check for a profile that is not running.
    EXPECT_EQ(frame->profiling_enabled, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
    gui::CmdUI toggle(32859);
    frame->OnUpdate(toggle);
    EXPECT_FALSE(toggle.checked);
    // A stop of a profile that never ran is refused: the flag stays on.
    frame->profiling_enabled = 1;
    frame->OnCommand(32859);
    EXPECT_EQ(frame->profiling_enabled, 1);
    EXPECT_EQ(ui.boxes.size(), 2u);

    // Call graph profiling only flips its check.
    gui::CmdUI graph(32862);
    frame->OnCommand(32862);
    frame->OnUpdate(graph);
    EXPECT_TRUE(graph.checked);
    EXPECT_EQ(frame->profiling_enabled, 1);
    frame->OnCommand(32862);
    frame->OnUpdate(graph);
    EXPECT_FALSE(graph.checked);
    // Still the two boxes from the refused start and stop: flipping the call graph check brought
    // up no message.
    EXPECT_EQ(ui.boxes.size(), 2u);

    // Without capability bit 0x4000 the four commands are disabled.
    frame->queries.capabilities = [] { return uint32_t(0); };
    for (int id : {32859, 32862, 32863, 32864}) {
        gui::CmdUI cmd(id);
        frame->OnUpdate(cmd);
        EXPECT_FALSE(cmd.enabled) << id;
    }
}

TEST_F(Transfers, LoadDebugAgentNeedsAConnectionOtherThanTheFirst) {
    gui::CmdUI agent(32865);
    // The command depends on the position in the driver list, not on a capability: position 0
    // disables it, position 1 enables it.
    app->settings.connection = 0;
    frame->OnUpdate(agent);
    EXPECT_FALSE(agent.enabled);
    app->settings.connection = 1;
    frame->OnUpdate(agent);
    EXPECT_TRUE(agent.enabled);
    // The simulator cannot take an agent: the toolbox's refusal is shown.
    WriteAll(files / "agent.bin", Pattern(64, 6));
    ui.file_answers = {(files / "agent.bin").string()};
    frame->OnCommand(32865);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Debugger Error");
    // Being enabled does not mean the target can do it. The chosen file is passed on, and the
    // refusal must reach the user in the toolbox's own words.
    EXPECT_EQ(ui.boxes[0].text, ToolboxText(ErrMess_InadequateTarget)) << ui.boxes[0].text;
}

}  // namespace
}  // namespace zel::ruk::test
