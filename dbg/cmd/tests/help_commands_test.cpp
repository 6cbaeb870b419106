// help, comment, the profiling commands and the channel files of ccin and
// ccout through the interpreter on the fake target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dbg/cmd/cmd_internal.h"
#include "dbg/cmd/tests/session_output.h"
#include "dbg/tests/profile_fixture.h"

namespace zeltest {
namespace {

// The command list as the help of help prints it.
const char kNames[] =
    "Registers, Fpregisters, Coproc, CRegisters, CREGDef, CWrite, Step, Istep, Examine, List, Quit, Obey, Go, "
    "RETurn, Break, Unbreak, Watch, UNWatch, Print, CONtext, OUt, IN, WHere, BAcktrace, Variable, SYmbols, LSym, "
    "LEt, Arguments, LAnguage, Help, Type, CAll, WHIle, ALias, LOad, LOG, RELoad, REAdsyms, FInd, PUtfile, GEtfile, "
    "LOCalvar, COMment, PAuse, LOADConfig, SElectconfig, LISTConfig, LOADAgent, PROfon, PROFOFf, PROFClear, "
    "PROFWrite, CCin, CCOut, PROCessor, SYS, ACi";

// Names are padded to 16 characters and five make a row. The test on 58 ends the last row, which
// is short: 58 = 11 * 5 + 3. A name added to kNames moves that end, so the 58 here and in the row
// count of "help *" must follow it.
std::string command_list() {
    std::istringstream in(kNames);
    std::string name, out;
    for (int i = 1; std::getline(in >> std::ws, name, ','); ++i) {
        char cell[32];
        std::snprintf(cell, sizeof cell, i % 5 == 0 || i == 58 ? "%s\n" : "%-16s", name.c_str());
        out += cell;
    }
    return out;
}

// Each line goes through a real interpreter on the fake target, and run returns the text it
// printed. A test may delete the interpreter itself if it then sets cmd to null, which TearDown
// checks.
class HelpCommands : public ProfileFixture {
  protected:
    InterpreterContext *cmd = nullptr;
    void SetUp() override {
        ProfileFixture::SetUp();
        cmd = Cmd_CreateInterpreter(state);
        cmd->echo = 0;
    }
    void TearDown() override {
        // The interpreter goes before the base takes down the toolbox state it was created on.
        if (cmd) Cmd_DeleteInterpreter(cmd);
        ProfileFixture::TearDown();
    }
    std::string run(const std::string &line, int expect = 0) { return session_line(cmd, host, line, expect); }
    // A two-function image at 0x8000.
    std::string image() {
        ImageWriter w;
        Code code{0x8000, {}};
        code.pad_to(0x8020);
        w.segments.push_back({0x8000, code.bytes});
        // The limit symbol stands at 0x8020, where the padded code ends, so main and helper take
        // 16 bytes each.
        w.symbols = {{"main", 0x8000, 0}, {"helper", 0x8010, 0}, {"Image$$RO$$Limit", 0x8020, 3}};
        return save(w.elf());
    }
};

TEST_F(HelpCommands, HelpListsTheShortestAbbreviations) {
    const std::string help =
        "help [<keyword>]\n\nhelp_help1" + command_list() + "help_help5help_help6help_help7help_help8";
    EXPECT_EQ(run("help"), help);
    for (const char *name : {"CREGDef\n", "PROFOFf         ", "LOG             "})
        EXPECT_NE(help.find(name), std::string::npos) << name;
    EXPECT_EQ(run("help zzz"), help);
    EXPECT_EQ(run("help st"), "step [out | [in] [<count>|while <expr>]]\n\nhelp_step1help_step2");
    EXPECT_EQ(run("HELP ST"), run("help st"));
    EXPECT_EQ(run("?go"), "go [while <expr>]\n\nhelp_go1help_go2");
    // Rows are tried in table order: c selects coproc, which stands before cregisters and context.
    EXPECT_EQ(run("? c"), "coproc <cpnum> <regdesc>\n\nhelp_copro1help_copro2");

    // Every row between dashed lines; an interrupt ends the list early.
    const std::string all = run("help *");
    const std::string d77(77, '-'), d79(79, '-');
    // The closing line of 79 ends like a line of 77.
    size_t rows = 0;
    // Searching on from at + 1 counts no line twice: one character into a row of 77 only 76 dashes
    // are left before the line end.
    for (size_t at = all.find(d77 + "\n"); at != std::string::npos; at = all.find(d77 + "\n", at + 1)) ++rows;
    EXPECT_EQ(rows, 58u + 1);
    const std::string last = d77 + "\naci <command>\n\nhelp_aci1" + d79 + "\n";
    EXPECT_EQ(all.substr(all.size() - last.size()), last);
    // After the line's own poll come 0, 0 and 1: two rows are printed, the next poll ends the
    // list, and the closing line of 79 still follows.
    host.interrupts = {0, 0, 0, 1};  // the line's own poll first
    EXPECT_EQ(run("help *"), d77 + "\nregisters[/<format>] [mode]\n\nhelp_regs1help_regs2" + d77 +
                                 "\nfpregisters[/<format>]\n\nhelp_fpreg1help_fpreg2" + d79 + "\n");

    // A row without help texts.
    const CommandRow rows_without[] = {{"alpha", cmd::help, "alpha", nullptr, 1, 1},
                                       {"beta", cmd::help, "beta", nullptr, 1, 1},
                                       {nullptr, nullptr, nullptr, nullptr, 0, 0}};
    const CommandRow *const tables[] = {rows_without};
    size_t mark = host.log.size();
    cmd::show_help(cmd::HelpTables{tables, 1, rows_without, "[%s]"}, "b");
    EXPECT_EQ(session_output(host, mark), "[beta]help_noneavail1");
}

// The blanks around the text go and those inside it stay; the second comment has no text and
// prints an empty line.
TEST_F(HelpCommands, CommentPrintsItsText) { EXPECT_EQ(run("comment   two  words ; comment"), "two  words\n\n"); }

TEST_F(HelpCommands, ProfilingStartsStopsAndWrites) {
    // The words after the file name become the program's arguments, which the profile's
    // description repeats below.
    ASSERT_EQ(run("load " + image() + " first second"), "");
    EXPECT_EQ(run("profon"), "");
    EXPECT_EQ(fake.profile_interval, 100u);
    EXPECT_TRUE(fake.profiling);
    // An argument that is no positive decimal number gives the default of 100. That holds for 0x10
    // too, which is not read as 16.
    for (auto [line, interval] :
         {std::pair{"profon 5", 5u}, {"profon x", 100u}, {"profon 0", 100u}, {"profon 0x10", 100u}}) {
        run(line);
        EXPECT_EQ(fake.profile_interval, interval) << line;
    }
    fake.samples = {4, 2};
    EXPECT_EQ(run("profoff"), "");
    EXPECT_FALSE(fake.profiling);

    // Without a name the file is profout; the description is the image's
    // name, its arguments and the rest of the line in parentheses.
    char old_dir[4096];
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    // The default name profout is relative, so the file lands in the current directory. Only
    // EXPECTs stand before the chdir back, so a failed check doesn't leave the later tests in this
    // directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(run("profwrite"), "");
    EXPECT_EQ(run("profwrite out.prf after reset"), "");
    // Longer together than the 512 bytes the texts once shared.
    const std::string long_name(200, 'n'), long_text(250, 't');
    EXPECT_EQ(run("profwrite " + long_name + " " + long_text), "");
    ASSERT_EQ(chdir(old_dir), 0);
    // The description is a null-terminated text 20 bytes into the PR_HEAD chunk. A missing chunk
    // gives a text that matches no expectation, not a null pointer to follow.
    auto description = [&](const std::string &file) {
        const ProfileFile f = read_profile(path(file));
        const ProfileFile::Chunk *head = f.find("PR_HEAD");
        if (!head) return std::string("no PR_HEAD");
        return std::string(reinterpret_cast<const char *>(f.bytes.data() + head->offset + 20));
    };
    const std::string named = path("image") + " first second";
    EXPECT_EQ(description("profout"), named);
    EXPECT_EQ(description("out.prf"), named + " (after reset)");
    EXPECT_EQ(description(long_name), named + " (" + long_text + ")");
    const ProfileFile f = read_profile(path("profout"));
    ASSERT_NE(f.find("PR_IDFN"), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(f.bytes.data() + f.find("PR_IDFN")->offset), "capture host");

    EXPECT_EQ(run("profclear"), "");
    EXPECT_TRUE(fake.logged("Info 0 1284"));
}

// The flag is cleared before the inherited configure runs, so it is in place for whatever that
// sets up.
class NoSampling : public HelpCommands {
  protected:
    void configure() override {
        profiling_target = false;
        HelpCommands::configure();
    }
};

TEST_F(NoSampling, ProfilingNeedsATargetThatSamples) {
    ASSERT_EQ(run("load " + image()), "");
    EXPECT_EQ(run("profon"), "[Misc_Error ErrMess_InadequateTarget]");
    EXPECT_EQ(run("profwrite " + path("p")), "[Misc_Error ErrMess_Profile_NotLoaded]");
}

// The test calls the registered handlers as the target would. These signatures must match the
// functions that ccout and ccin register, because the compiler can't check the casts.
typedef void (*ToHost)(uintptr_t, uint32_t);
typedef void (*FromHost)(uintptr_t, uint32_t *, int32_t *);

TEST_F(HelpCommands, ChannelFilesCarryWordsInHostOrder) {
    // A default FakeInfo lets the registration succeed; the one with 287 further down refuses it.
    fake.info[QEVCommsChannel_ToHost] = FakeInfo{};
    fake.info[QEVCommsChannel_FromHost] = FakeInfo{};
    const std::string out = path("out.bin"), other = path("other.bin");
    EXPECT_EQ(run("ccout " + out), "");
    auto [sink, sink_file] = fake.info_args[QEVCommsChannel_ToHost];
    ASSERT_NE(sink, nullptr);
    reinterpret_cast<ToHost>(sink)(reinterpret_cast<uintptr_t>(sink_file), 0x11223344);
    // Each word is in the file at once.
    std::ifstream written(out, std::ios::binary);
    uint32_t word = 0;
    ASSERT_TRUE(written.read(reinterpret_cast<char *>(&word), 4));
    EXPECT_EQ(word, 0x11223344u);
    // A new file: the handler goes first (a target refuses a second one).
    size_t mark = fake.log.size();
    {
        std::ofstream old_text(other, std::ios::binary);
        old_text << "old text";
    }
    EXPECT_EQ(run("ccout " + other), "");
    EXPECT_EQ(std::filesystem::file_size(other), 0u) << "a taken channel starts an empty file";
    // The call with two nulls withdraws the old handler, and the one after it registers the new.
    EXPECT_EQ(std::vector<std::string>(fake.log.begin() + long(mark), fake.log.end()),
              (std::vector<std::string>{"Info 0 392 null1 null2", "Info 0 392"}));
    EXPECT_EQ(run("ccout"), "");
    EXPECT_EQ(fake.log.back(), "Info 0 392 null1 null2");
    EXPECT_EQ(run("ccout " + path("no/such")), "[Misc_Error ErrMess_FOpen]");

    {
        std::ofstream in(path("in.bin"), std::ios::binary);
        const uint32_t words[2] = {0xA1B2C3D4, 5};
        in.write(reinterpret_cast<const char *>(words), 8);
        in.write("xy", 2);
    }
    EXPECT_EQ(run("ccin " + path("in.bin")), "");
    auto [source, source_file] = fake.info_args[QEVCommsChannel_FromHost];
    ASSERT_NE(source, nullptr);
    std::vector<uint32_t> got;
    // The file holds ten bytes. Two calls deliver a word each; the third finds only "xy", clears
    // more and ends the loop, so an incomplete word is dropped. The limit of four stops a handler
    // that never clears more.
    for (int i = 0; i < 4; ++i) {
        uint32_t w = 0;
        int32_t more = 1;
        reinterpret_cast<FromHost>(source)(reinterpret_cast<uintptr_t>(source_file), &w, &more);
        if (!more) break;
        got.push_back(w);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0xA1B2C3D4, 5}));
    EXPECT_EQ(run("ccin " + path("missing")), "[Misc_Error ErrMess_FOpen]");
    EXPECT_NE(fake.info_args[QEVCommsChannel_FromHost].first, nullptr);

    // A refused handler leaves no file registered, the file as it was and
    // no new file.
    fake.info[QEVCommsChannel_ToHost] = FakeInfo{287, {}, {}};
    {
        std::ofstream keep(out, std::ios::binary);
        keep << "kept";
    }
    // The file is emptied only once the target has taken the handler, so its text survives a
    // refusal.
    EXPECT_EQ(run("ccout " + out), "[Misc_Error QEVErrMess_Unknown 287]");
    std::ifstream kept(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_EQ(run("ccout " + path("new.bin")), "[Misc_Error QEVErrMess_Unknown 287]");
    EXPECT_FALSE(std::ifstream(path("new.bin")).good());
    mark = fake.log.size();
    EXPECT_EQ(run("ccout"), "");
    // With no file registered, ccout without a name doesn't call the target at all.
    EXPECT_EQ(fake.log.size(), mark);

    // The interpreter's end takes the registered handler back.
    Cmd_DeleteInterpreter(cmd);
    // Null keeps TearDown from deleting it twice. Nothing is registered for ccout by now, so the
    // withdrawal seen last is that of ccin.
    cmd = nullptr;
    EXPECT_EQ(fake.log.back(), "Info 0 393 null1 null2");
}

}  // namespace
}  // namespace zeltest
