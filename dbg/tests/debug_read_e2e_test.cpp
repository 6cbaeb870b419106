// zelasm -g programs (Zel and Quill code, an included file, two code
// areas) linked by zellink, loaded on the fake target, in DWARF 2, DWARF 1
// and WIK, ELF and KEX, both byte orders: every row that llvm-dwarfdump
// lists maps from its address to its file and line and back, a frame
// there describes itself with that line, a line breakpoint lands on the
// row and is hit in a run, callers' frames describe their lines, and the
// source lines are read from the files on the image's search path.
#include <gmock/gmock.h>

#include <map>
#include <set>
#include <sstream>

#include "dbg/image/dwarf2_lines.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/source_files.h"
#include "dbg/image/symbols.h"
#include "dbg/run/context_text.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/frame_chain_double.h"
#include "dbg/tests/linker.h"
#include "dbg/tests/run_fixture.h"

namespace zeltest {
namespace {

const char kMain[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        EXPORT  start\n"
    "        ENTRY\n"
    "start   MOV     r0, #1\n"
    "        ADD     r0, r0, #2\n"
    "        GET     inc.s\n"
    "        BL      helper\n"
    "        B       start\n"
    "        AREA    |second|, CODE, READONLY\n"
    "helper  MOV     r1, #3\n"
    "        BLX     quill_fn\n"
    "        MOV     pc, lr\n"
    "        CODE16\n"
    "quill_fn\n"
    "        MOV     r0, r1\n"
    "        ADD     r0, #1\n"
    "        MOV     pc, lr\n"
    "        END\n";
const char kInclude[] =
    "        MOV     r2, #4\n"
    "        MOV     r3, #5\n"
    "        END\n";

struct Row {
    uint32_t address;
    std::string file;  // leaf name
    uint32_t line;
    bool end;
};

std::string leaf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Line n (from 1) of a text, without its line end.
std::string line_of(const std::string &text, uint32_t n) {
    std::istringstream in(text);
    std::string line;
    for (uint32_t i = 0; i < n && std::getline(in, line);) i++;
    return line;
}

// The rows of llvm-dwarfdump --debug-line, with file names by number.
std::vector<Row> dwarfdump_rows(const std::string &text) {
    std::vector<Row> rows;
    std::map<uint32_t, std::string> files;
    std::istringstream in(text);
    std::string line;
    uint32_t current_file = 0;
    while (std::getline(in, line)) {
        unsigned n;
        if (std::sscanf(line.c_str(), "file_names[ %u]:", &n) == 1) current_file = n;
        const size_t name = line.find("name: \"");
        if (name != std::string::npos && current_file) {
            const size_t end = line.find('"', name + 7);
            files[current_file] = leaf(line.substr(name + 7, end - name - 7));
        }
        unsigned long long address;
        unsigned l, column, file;
        if (std::sscanf(line.c_str(), "0x%llx %u %u %u", &address, &l, &column, &file) == 4)
            rows.push_back({uint32_t(address), files[file], l, line.find("end_sequence") != std::string::npos});
    }
    return rows;
}

// The row that holds an address: the last one at or below it in its
// sequence, when the sequence has not ended by then.
const Row *row_at(const std::vector<Row> &rows, uint32_t address) {
    const Row *best = nullptr;
    for (size_t i = 0; i + 1 < rows.size(); i++) {
        if (rows[i].end || rows[i].address > address) continue;
        size_t next = i + 1;
        while (next < rows.size() && rows[next].address == rows[i].address) next++;
        if (next < rows.size() && address < rows[next].address && (!best || rows[i].address >= best->address))
            best = &rows[next - 1];
    }
    return best;
}

struct Case {
    const char *format;  // zelasm's table option
    const char *image;   // zellink's format
    bool big;
};

class DebugReadE2E : public RunFixture, public ::testing::WithParamInterface<Case> {
  protected:
    Linker linker;
    std::vector<Row> rows;  // of the DWARF 2 tables of the same program
    ImageRecord *image = nullptr;

    void configure() override {
        if (GetParam().big) {
            fake.open_agent_answer = QEV_BigEndian;
            fake.big_endian = true;
        }
    }
    void SetUp() override {
        linker.SetUp();
        RunFixture::SetUp();
        linker.write("main.s", kMain);
        linker.write("inc.s", kInclude);
        const std::string reference = build("-dwarf2", "-elf", "reference");
        rows = dwarfdump_rows(linker.run("llvm-dwarfdump", {"--debug-line", reference}).output);
        ASSERT_GE(rows.size(), 8u);
        const std::string path = build(GetParam().format, GetParam().image, "image");
        ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0) << printed();
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override {
        RunFixture::TearDown();
        linker.TearDown();
    }

    std::string build(const char *format, const char *image_format, const std::string &name) {
        link_test::RunResult a = linker.run(
            "zelasm", {"-g", format, GetParam().big ? "-bi" : "-li", "-nowarn", "main.s", (name + ".o").c_str()});
        EXPECT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({image_format, "-o", name, name + ".o"});
        EXPECT_EQ(l.status, 0) << l.output;
        return (linker.dir / name).string();
    }

    std::string printed() const {
        std::string out;
        for (const std::string &l : host.log)
            if (l.rfind("DebugPrint ", 0) == 0) out += l.substr(11);
        return out;
    }

    FileEntry *entry_named(const std::string &file) {
        for (FileEntry *f = image->files; f; f = f->next)
            if (leaf(f->name) == file && f->line_data) return f;
        return nullptr;
    }

    // Rows that begin an address: an end row or a row replaced at once by
    // the next one at the same address describes no code.
    std::vector<const Row *> code_rows() const {
        std::vector<const Row *> out;
        for (size_t i = 0; i < rows.size(); i++)
            if (!rows[i].end && !(i + 1 < rows.size() && rows[i + 1].address == rows[i].address))
                out.push_back(&rows[i]);
        return out;
    }
    // Each file and line with the address of its first row.
    std::map<std::pair<std::string, uint32_t>, uint32_t> first_addresses() const {
        std::map<std::pair<std::string, uint32_t>, uint32_t> out;
        for (const Row *r : code_rows()) out.emplace(std::make_pair(r->file, r->line), r->address);
        return out;
    }

    uint32_t symbol(const char *name) {
        uint32_t at = 0;
        EXPECT_TRUE(Dbg_FindLowSymbol(state, image, name, nullptr, &at)) << name;
        return at;
    }
    void expect_describes(const FrameRecord *frame, const Row *row) {
        FrameDescription d{};
        ASSERT_EQ(Dbg_DescribeFrame(state, frame, &d), 0);
        EXPECT_EQ(d.kind, 0);
        ASSERT_NE(d.source.file, nullptr);
        EXPECT_EQ(leaf(d.source.file), row->file);
        EXPECT_EQ(d.source.line, row->line);
        EXPECT_NE(d.source.procedure, nullptr);
    }
};

TEST_P(DebugReadE2E, EveryRowMapsBothWays) {
    std::set<std::string> files_seen;
    for (const Row *row : code_rows()) {
        SCOPED_TRACE(row->file + ":" + std::to_string(row->line));
        files_seen.insert(row->file);
        SourcePosition position{};
        ASSERT_EQ(Dbg_AddressToPosition(state, row->address, &position), 0) << std::hex << row->address;
        ASSERT_NE(position.file, nullptr);
        EXPECT_EQ(leaf(position.file), row->file);
        EXPECT_EQ(position.line, row->line);
        // A frame stopped there describes itself with that line.
        ASSERT_EQ(Dbg_SetContextFromPC(state, row->address), 0);
        expect_describes(state->current_frame, row);
    }
    EXPECT_EQ(files_seen, (std::set<std::string>{"main.s", "inc.s"}));
    for (const auto &[where, address] : first_addresses()) {
        SCOPED_TRACE(where.first + ":" + std::to_string(where.second));
        FileEntry *entry = entry_named(where.first);
        ASSERT_NE(entry, nullptr);
        // The file-based conversion of the symbol tables.
        SourcePosition position{image, entry->name, nullptr, where.second, 0, 0};
        uint32_t found = 0;
        ASSERT_EQ(Dbg_PositionToAddress(state, &position, &found), 0);
        EXPECT_EQ(found, address);
    }
    if (std::string(GetParam().format) == "-dwarf2") {
        for (FileEntry *f = image->files; f; f = f->next) {
            if (f->line_data) {
                EXPECT_EQ(f->ops, &Dwarf2_LineOps);
            }
        }
    }
}

TEST_P(DebugReadE2E, LineBreakpointsLandOnTheirRowsAndAreHit) {
    const auto first = first_addresses();
    ASSERT_GE(first.size(), 10u);  // the lines of both areas and of the included file
    FrameRecord frame{};
    Dbg_CurrentFrame(state, &frame);
    std::map<int, std::pair<const std::pair<std::string, uint32_t> *, uint32_t>> by_number;
    int number = 0;
    for (const auto &entry : first) {
        const std::string text = std::to_string(entry.first.second) + "(" + entry.first.first + ")";
        SCOPED_TRACE(text);
        BreakPosition position{};
        char work[64];
        ASSERT_EQ(Dbg_ParsePosition(state, &frame, text.c_str(), text.size(), &position, work), 0);
        EXPECT_EQ(position.kind, BreakPos_Source);
        ASSERT_EQ(Dbg_SetBreakPoint32(state, &position, 1, nullptr, nullptr, 0), 0);
        by_number[++number] = {&entry.first, entry.second};
    }
    std::set<uint32_t> in_target;
    for (const auto &[handle, p] : fake.points) in_target.insert(p.address);
    for (const auto &[n, where] : by_number) {
        SCOPED_TRACE(where.first->first + ":" + std::to_string(where.first->second));
        EXPECT_TRUE(in_target.count(where.second)) << std::hex << where.second;
        PointRecord *point = Dbg_FindPoint(state, where.second);
        ASSERT_NE(point, nullptr);
        ASSERT_NE(point->owner, nullptr);
        EXPECT_EQ(point->owner->pub.number, n);
        // A scripted run stops there: the stop names the breakpoint and
        // the frame the row's line.
        const uint32_t address = where.second;
        fake.stops.push_back(
            stop_with(QEVError_BreakpointReached, {}, point->handle, [address](FakeTarget &f) { f.pc = address; }));
        int ps = -1;
        ASSERT_EQ(Dbg_Go(state, &ps), 0);
        EXPECT_EQ(ps, PS_Breakpoint);
        EXPECT_EQ(state->agent->stopped_at->owner->pub.number, n);
        ASSERT_EQ(Dbg_SetContextFromPC(state, address), 0);
        const Row expected{address, where.first->first, where.first->second, false};
        expect_describes(state->current_frame, &expected);
    }
}

TEST_P(DebugReadE2E, CallersFramesDescribeTheirLines) {
    // quill_fn called from helper's BLX, helper from start's BL after the
    // included lines.
    const uint32_t quill = symbol("quill_fn") & ~1u, helper = symbol("helper") + 4, start = symbol("start") + 16;
    FrameChainDouble chain(state, {{quill, 0x100}, {helper, 0x110}, {start, 0x120}});
    ASSERT_EQ(Dbg_SetContextFromPC(state, quill), 0);
    FrameRecord f{};
    ASSERT_EQ(Dbg_CurrentFrame(state, &f), 0);
    for (uint32_t pc : {quill, helper, start}) {
        SCOPED_TRACE(pc);
        const Row *row = row_at(rows, pc);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(f.address, pc);
        expect_describes(&f, row);
        if (pc != start) {
            ASSERT_EQ(Dbg_FrameUp(state, &f), 0);
        }
    }
    EXPECT_EQ(Dbg_FrameUp(state, &f), ErrMess_AtStackBase);
    EXPECT_EQ(row_at(rows, start)->file, "main.s");
    EXPECT_EQ(row_at(rows, symbol("start") + 8)->file, "inc.s");
}

TEST_P(DebugReadE2E, SourceLinesComeFromTheFilesOnTheSearchPath) {
    const std::map<std::string, std::string> texts{{"main.s", kMain}, {"inc.s", kInclude}};
    // The sources are not in the working folder: the user names theirs.
    ASSERT_EQ(Dbg_AddSearchPath(state, &image->directories, linker.dir.c_str()), 0);
    for (const auto &[where, address] : first_addresses()) {
        SCOPED_TRACE(where.first + ":" + std::to_string(where.second));
        SourcePosition position{};
        ASSERT_EQ(Dbg_AddressToPosition(state, address, &position), 0);
        const SourceFileRequest request{image, position.file};
        SourceFileInfo info{};
        ASSERT_EQ(Dbg_OpenSourceFile(state, &request, &info), 0) << position.file;
        EXPECT_EQ(leaf(info.path), where.first);
        char text[SourceLineMax + 1];
        SourceLineRecord line{text, sizeof text, 0};
        ASSERT_EQ(Dbg_ReadSourceLine(state, info.handle, position.line, &line), 0);
        EXPECT_EQ(std::string(text, line.length), line_of(texts.at(where.first), where.second) + "\n");
        Dbg_ReleaseSourceFile(state, info.handle);
    }
}

std::vector<Case> every_case() {
    std::vector<Case> out;
    for (const char *format : {"-dwarf2", "-dwarf1", "-wik"})
        for (const char *image : {"-elf", "-kex"})
            for (bool big : {false, true}) out.push_back({format, image, big});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, DebugReadE2E, ::testing::ValuesIn(every_case()), [](const auto &info) {
    return std::string(info.param.format + 1) + "_" + (info.param.image + 1) + (info.param.big ? "_big" : "_little");
});

}  // namespace
}  // namespace zeltest
