// zelasm -g programs (Zel and Quill code, an included file, two code
// areas) linked by zellink, loaded on the fake target: every row that
// llvm-dwarfdump lists maps from its address to its file and line and
// back, in DWARF 2, DWARF 1 and WIK, ELF and KEX, both byte orders.
#include <gmock/gmock.h>

#include <map>
#include <sstream>

#include "dbg/dwarf2_lines.h"
#include "dbg/images.h"
#include "dbg/symbols.h"
#include "dbg/tests/run_fixture.h"
#include "standins/zellink/tests/link_fixture.h"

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

struct Linker : link_test::LinkE2E {
    void TestBody() override {}
    using LinkE2E::dir;
    using LinkE2E::link;
    using LinkE2E::run;
    using LinkE2E::SetUp;
    using LinkE2E::TearDown;
    using LinkE2E::write;
};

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

struct Case {
    const char *format;  // zelasm's table option
    const char *image;   // zellink's format
    bool big;
};

class DebugReadE2E : public RunFixture, public ::testing::WithParamInterface<Case> {
  protected:
    Linker linker;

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

    FileEntry *entry_named(ImageRecord *image, const std::string &file) {
        for (FileEntry *f = image->files; f; f = f->next)
            if (leaf(f->name) == file && f->line_data) return f;
        return nullptr;
    }
};

TEST_P(DebugReadE2E, EveryRowMapsBothWays) {
    // The rows come from the DWARF 2 tables of the same program.
    const std::string reference = build("-dwarf2", "-elf", "reference");
    const std::vector<Row> rows = dwarfdump_rows(linker.run("llvm-dwarfdump", {"--debug-line", reference}).output);
    ASSERT_GE(rows.size(), 8u);
    const std::string path = build(GetParam().format, GetParam().image, "image");
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0) << printed();
    ASSERT_NE(image, nullptr);
    std::set<std::string> files_seen;
    std::map<std::pair<std::string, uint32_t>, uint32_t> first_address;
    for (size_t i = 0; i < rows.size(); i++) {
        const Row &row = rows[i];
        if (row.end || (i + 1 < rows.size() && rows[i + 1].address == row.address)) continue;
        SCOPED_TRACE(row.file + ":" + std::to_string(row.line));
        files_seen.insert(row.file);
        first_address.emplace(std::make_pair(row.file, row.line), row.address);
        SourcePosition position{};
        ASSERT_EQ(Dbg_AddressToPosition(state, row.address, &position), 0) << std::hex << row.address;
        ASSERT_NE(position.file, nullptr);
        EXPECT_EQ(leaf(position.file), row.file);
        EXPECT_EQ(position.line, row.line);
    }
    EXPECT_EQ(files_seen.size(), 2u) << "main.s and the included file";
    for (const auto &[where, address] : first_address) {
        SCOPED_TRACE(where.first + ":" + std::to_string(where.second));
        FileEntry *entry = entry_named(image, where.first);
        ASSERT_NE(entry, nullptr);
        // A line breakpoint: the file-based conversion of the symbol tables.
        SourcePosition position{image, entry->name, nullptr, where.second, 0, 0};
        uint32_t found = 0;
        ASSERT_EQ(Dbg_PositionToAddress(state, &position, &found), 0);
        EXPECT_EQ(found, address);
    }
    const bool dwarf2 = std::string(GetParam().format) == "-dwarf2";
    for (FileEntry *f = image->files; f; f = f->next) {
        if (f->line_data && dwarf2) {
            EXPECT_EQ(f->ops, &Dwarf2_LineOps);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DebugReadE2E,
                         ::testing::Values(Case{"-dwarf2", "-elf", false}, Case{"-dwarf2", "-elf", true},
                                           Case{"-dwarf1", "-elf", false}, Case{"-dwarf1", "-kex", true},
                                           Case{"-wik", "-elf", false}, Case{"-wik", "-kex", false},
                                           Case{"-wik", "-kex", true}),
                         [](const auto &info) {
                             return std::string(info.param.format + 1) + "_" + (info.param.image + 1) +
                                    (info.param.big ? "_big" : "_little");
                         });

}  // namespace
}  // namespace zeltest
