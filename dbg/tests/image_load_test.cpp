// Images from zellink of a zelasm program, loaded into the fake target:
// the bytes readelf places, the symbols readelf lists, reloads, byte order.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "dbg/image/images.h"
#include "dbg/run/image_load.h"
#include "dbg/run/lookups.h"
#include "dbg/image/low_symbols.h"
#include "dbg/tests/run_fixture.h"
#include "dbg/tests/linker.h"

namespace zeltest {
namespace {

// Zel code, Quill code, data and a zero-initialised area.
const char kProgram[] =
    "        AREA    |main|, CODE, READONLY\n"
    "        EXPORT  start\n"
    "        EXPORT  quill_fn\n"
    "        EXPORT  swi_write\n"
    "swi_write EQU   0x23\n"
    "        ENTRY\n"
    "start   MOV     r0, #1\n"
    "        BLX     quill_fn\n"
    "        LDR     r1, =value\n"
    "        LDR     r2, =counter\n"
    "        B       start\n"
    "        CODE16\n"
    "quill_fn\n"
    "        MOV     r0, r1\n"
    "        MOV     r1, r2\n"
    "        MOV     pc, lr\n"
    "        AREA    |adata|, DATA\n"
    "value   DCD     7\n"
    "        DCD     start\n"
    "        AREA    |azero|, DATA, NOINIT\n"
    "counter %       16\n"
    "        END\n";

// One loadable segment as the file describes it. The size in memory is left out on purpose, as
// only bytes from the file are expected in the target.
struct Placed {
    uint32_t offset, address, file_size;
};

// Links a real program and uses readelf as a second opinion, so that the expected values do not
// come from the code under test.
class ImageLoad : public RunFixture {
  protected:
    // Read by configure, so it has to be set before that runs; BigImageLoad does so in its own
    // override.
    bool big_target = false;
    Linker linker;

    void configure() override {
        if (big_target) {
            // The agent's answer and the fake's own byte order are set together, so that what the
            // debugger is told agrees with how the target behaves.
            fake.open_agent_answer = QEV_BigEndian;
            fake.big_endian = true;
        }
    }
    void SetUp() override {
        linker.SetUp();
        RunFixture::SetUp();
    }
    void TearDown() override {
        RunFixture::TearDown();
        linker.TearDown();
    }

    // The program linked for a byte order; the image's path.
    std::string make(bool big, const char *format = "-elf", const char *name = "image") {
        linker.assemble("prog", kProgram, {big ? "-bi" : "-li", "-nowarn"});
        link_test::RunResult r = linker.link({format, "-o", name, "prog.o"});
        // The fatal form of this check works only in functions that return void. After a failed
        // link the path is still returned, and the linker's output stands in the report.
        EXPECT_EQ(r.status, 0) << r.output;
        return (linker.dir / name).string();
    }

    // PT_LOAD rows as readelf -l shows them.
    std::vector<Placed> readelf_loads(const std::string &path) {
        std::vector<Placed> out;
        // The W option keeps each program header on one line, which the parsing below relies on.
        std::istringstream in(linker.run("readelf", {"-lW", path}).output);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string type, offset, vaddr, paddr, filesz;
            // The physical address is read only to get past its column. The table's title line may
            // parse too, but its first word is not LOAD. Base 16 accepts the 0x in front of the
            // values.
            if (f >> type >> offset >> vaddr >> paddr >> filesz && type == "LOAD")
                out.push_back({uint32_t(std::stoul(offset, nullptr, 16)), uint32_t(std::stoul(vaddr, nullptr, 16)),
                               uint32_t(std::stoul(filesz, nullptr, 16))});
        }
        return out;
    }

    // (name, value, kind) of every symbol the debugger keeps: names, values
    // and sections from readelf -s, the kind from the entry's type field.
    std::multiset<std::tuple<std::string, uint32_t, int>> readelf_symbols(const std::string &path) {
        std::multiset<std::tuple<std::string, uint32_t, int>> out;
        const auto types = link_test::elf_symbols(linker.bytes(std::filesystem::path(path).filename()));
        std::istringstream in(linker.run("readelf", {"-sW", path}).output);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string num, value, size, type, bind, vis, ndx, name;
            // Symbol rows start with a number and a colon, as in "12:". The title "Num:" has the
            // colon but no digit, so both are tested. Rows without a name fail at the last field
            // and are dropped here.
            if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || num.back() != ':' ||
                !std::isdigit(static_cast<unsigned char>(num[0])))
                continue;
            if (ndx == "UND") continue;
            const auto found = types.find(name);
            if (found == types.end()) {
                // A mismatch between the two views of the table is a failure of its own, but the
                // remaining symbols are still compared.
                ADD_FAILURE() << "readelf lists " << name << " that the table does not hold";
                continue;
            }
            const int t = found->second.type;
            // Tested in order, so the type wins over the section: an absolute symbol of type 2 is
            // still kind 0, and ABS decides only for the types not named before it.
            const int kind = t == 2 ? 0 : t == 13 ? 1 : t == 1 ? 2 : ndx == "ABS" ? 3 : -1;
            if (kind < 0) continue;
            uint32_t v = uint32_t(std::stoul(value, nullptr, 16));
            // Rounds up: 0x8011 becomes 0x8012, and 0x8010 stays.
            if (name.rfind("x$litpool_e", 0) == 0) v = (v + 1) & ~1u;  // a pool's end is kept even
            out.insert({name, v, kind});
        }
        return out;
    }

    // The debugger's side of the comparison, read straight from the record. With plain_kinds,
    // names that contain $ or ! get kind -1, so that they are compared by name and address only;
    // the caller must do the same to the expected set.
    std::multiset<std::tuple<std::string, uint32_t, int>> kept_symbols(ImageRecord *image, bool plain_kinds) {
        std::multiset<std::tuple<std::string, uint32_t, int>> out;
        for (uint32_t i = 0; i < image->low_count; i++) {
            const LowSymbol *s = image->low_symbols[i];
            const bool plain = !std::strpbrk(s->name, "$!");
            // A multiset keeps symbols that are equal in all three parts, so one stored twice
            // shows up against one expected once.
            out.insert({s->name, s->address, plain || !plain_kinds ? s->kind : -1});
        }
        return out;
    }
};

class BigImageLoad : public ImageLoad {
  protected:
    void configure() override {
        // Must come before the call, since the base version tests the flag.
        big_target = true;
        ImageLoad::configure();
    }
};

// Compares the whole memory map, not just the segments' ranges, so a byte written anywhere else
// fails as well. That includes zero-initialised memory, which has no bytes in the file.
void expect_placed(const FakeTarget &fake, const std::vector<uint8_t> &file, const std::vector<Placed> &loads) {
    std::map<uint32_t, uint8_t> expected;
    for (const Placed &p : loads)
        for (uint32_t i = 0; i < p.file_size; i++) expected[p.address + i] = file[p.offset + i];
    EXPECT_EQ(fake.memory, expected);
}

TEST_F(ImageLoad, LittleEndianElfPlacesItsSegmentsAndSymbols) {
    const std::string path = make(false);
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
    ASSERT_NE(image, nullptr);
    const std::vector<Placed> loads = readelf_loads(path);
    // Without this a change in readelf's layout would give no rows and an empty expectation.
    ASSERT_FALSE(loads.empty());
    expect_placed(fake, linker.bytes("image"), loads);
    EXPECT_EQ(state->program_state, 0);
    EXPECT_EQ(Dbg_CurrentImage(state), image);

    // Every defined symbol of a kept type, kinds from the types for plain names.
    auto expected = readelf_symbols(path);
    auto kept = kept_symbols(image, true);
    std::multiset<std::tuple<std::string, uint32_t, int>> expected_plain;
    // Gives marker names the kind -1, the same change kept_symbols makes on its side with
    // plain_kinds.
    for (auto [name, value, kind] : expected)
        expected_plain.insert(std::make_tuple(name, value, std::strpbrk(name.c_str(), "$!") ? -1 : kind));
    EXPECT_EQ(kept, expected_plain);

    int kind = -1;
    uint32_t address = 0;
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "quill_fn", &kind, &address), nullptr);
    EXPECT_EQ(kind, LowKind_Quill);
    // adata is the name of an area, not an exported label, and is found as data too.
    EXPECT_NE(Dbg_FindLowSymbol(state, image, "adata", &kind, &address), nullptr);
    EXPECT_EQ(kind, LowKind_Data);
    EXPECT_NE(Dbg_FindLowSymbol(state, image, "swi_write", &kind, &address), nullptr);
    EXPECT_EQ(kind, LowKind_Absolute);
    // The value of the EQU, kept as it is and not moved to an address in the image.
    EXPECT_EQ(address, 0x23u);

    const ImageDescription *d = Dbg_ImageDescription(image);
    uint32_t ro = 0, rw = 0, rw_limit = 0;
    // The limits come from the linker's own symbols, so the description is checked without fixing
    // addresses in the test.
    Dbg_FindLowSymbol(state, image, "Image$$RO$$Base", nullptr, &ro);
    Dbg_FindLowSymbol(state, image, "Image$$RW$$Base", nullptr, &rw);
    Dbg_FindLowSymbol(state, image, "Image$$RW$$Limit", nullptr, &rw_limit);
    EXPECT_EQ(d->ro_base, ro);
    EXPECT_EQ(d->rw_base, rw);
    EXPECT_EQ(d->rw_limit, rw_limit);
    EXPECT_EQ(d->header_in_image, 0u);
    EXPECT_STREQ(d->name, path.c_str());
    EXPECT_EQ(state->agent->image_base, ro);

    // The toolbox's own lookups now see the program.
    uint32_t start = 0, quill = 0;
    Dbg_FindLowSymbol(state, image, "start", nullptr, &start);
    Dbg_FindLowSymbol(state, image, "quill_fn", nullptr, &quill);
    const char *name = nullptr;
    int at_start = 0, is_quill = 0;
    ASSERT_EQ(Dbg_LowSymbolAt(state, start, &name, &at_start, &is_quill), 0);
    EXPECT_TRUE(at_start);
    EXPECT_FALSE(is_quill);
    // Two bytes on is the second Quill instruction: still inside quill_fn, but no longer at its
    // start.
    ASSERT_EQ(Dbg_LowSymbolAt(state, quill + 2, &name, &at_start, &is_quill), 0);
    EXPECT_TRUE(is_quill);
    EXPECT_FALSE(at_start);
    SymbolOffset so{};
    // MOV and BLX take 4 bytes each, so start + 8 is the third instruction.
    Dbg_AddressToSymbolOffset(state, start + 8, &so, &kind, 0);
    // The area and its first label share an address, so either name is a right answer.
    EXPECT_THAT(so.name, ::testing::AnyOf(::testing::StrEq("main"), ::testing::StrEq("start")));
    EXPECT_EQ(so.offset, 8u);
    EXPECT_EQ(so.image, image);
}

TEST_F(ImageLoad, ReloadKeepsTheRecordAndItsDescription) {
    const std::string path = make(false);
    ImageRecord *first = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &first), 0);
    const ImageDescription *d = Dbg_ImageDescription(first);
    // Copied before the reload: the record is the same object afterwards, and its count would only
    // be compared with itself.
    const uint32_t count = first->low_count;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &second), 0);
    EXPECT_EQ(second, first);
    // The description stays at the same address, so a pointer taken before a reload can still be
    // used after it.
    EXPECT_EQ(Dbg_ImageDescription(second), d);
    EXPECT_EQ(second->low_count, count);
    ASSERT_EQ(Dbg_LoadImage(state, nullptr, &third), 0) << "no path reloads the current image";
    EXPECT_EQ(third, first);
}

TEST_F(ImageLoad, BigEndianImageOnALittleEndianTargetWritesNothing) {
    const std::string path = make(true);
    ImageRecord *image = reinterpret_cast<ImageRecord *>(1);
    // Only the load's own calls should be in the log when it is searched for writes.
    fake.log.clear();
    EXPECT_EQ(Dbg_LoadImage(state, path.c_str(), &image), ErrMess_WrongByteSex);
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(fake.memory.empty());
    // Checked besides the memory, as a write call that stored nothing would leave the map empty.
    EXPECT_FALSE(fake.logged("Write"));
    EXPECT_EQ(state->program_state, 5);
}

TEST_F(BigImageLoad, BigEndianElfOnABigEndianTarget) {
    const std::string path = make(true);
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
    // The file's bytes are expected as they stand: loading does not swap them when image and
    // target have the same order.
    expect_placed(fake, linker.bytes("image"), readelf_loads(path));
    auto expected = readelf_symbols(path);
    std::set<std::string> names;
    for (auto &[name, value, kind] : expected) names.insert(name);
    // Proves that the symbol list was read at all; with an empty one the loop below would pass
    // without checking anything.
    EXPECT_TRUE(names.count("quill_fn"));
    auto kept = kept_symbols(image, false);
    for (auto &[name, value, kind] : expected) {
        // The name is copied into the capture because a structured binding cannot be captured
        // directly in C++17.
        auto it = std::find_if(kept.begin(), kept.end(), [&n = name](auto &k) { return std::get<0>(k) == n; });
        ASSERT_NE(it, kept.end()) << name;
        // Values are read in the file's byte order, so a value left unswapped would differ here.
        // Extra symbols in the record are not looked for.
        EXPECT_EQ(std::get<1>(*it), value) << name;
    }
    int kind = -1;
    ASSERT_NE(Dbg_FindLowSymbol(state, image, "quill_fn", &kind, nullptr), nullptr);
    EXPECT_EQ(kind, LowKind_Quill);
}

TEST_F(ImageLoad, WithoutAbandonCallsTheLoadIsRefused) {
    const std::string path = make(false);
    // The image and its byte order are fine; the missing operation is the one reason to refuse.
    // The checks below show that it is noticed before any byte is written.
    state->ops.AbandonCalls = nullptr;
    ImageRecord *image = nullptr;
    EXPECT_EQ(Dbg_LoadImage(state, path.c_str(), &image), ErrMess_BadStatusForGo);
    EXPECT_EQ(state->program_state, 5);
    EXPECT_TRUE(fake.memory.empty());
}

TEST_F(ImageLoad, ListenersSeeTheLoadingRecordOnlyDuringALoad) {
    const std::string path = make(false);
    struct Seen {
        std::vector<std::pair<ImageRecord *, bool>> calls;
    } seen;
    // No captures, so that it converts to a plain function pointer; the record travels through
    // arg. Whether a load is under way has to be noted during the call, since loading is null
    // again afterwards.
    ImageLoadListener listener = [](ProcessorState *s, void *arg, ImageRecord *image) {
        static_cast<Seen *>(arg)->calls.push_back({image, s->root->loading != nullptr});
    };
    // Registration takes a general function pointer. Calling it is defined only after a cast back
    // to the listener's real type.
    ASSERT_EQ(Dbg_OnImageLoad(state, reinterpret_cast<void (*)()>(listener), &seen), 0);
    ImageRecord *loaded = nullptr, *read = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &loaded), 0);
    ASSERT_EQ(Dbg_ReadSymbols(state, path.c_str(), &read), 0);
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0], std::make_pair(loaded, true));
    // Reading symbols calls the same listeners, but with loading null, which is how a listener can
    // tell the two apart.
    EXPECT_EQ(seen.calls[1], std::make_pair(read, false));
    EXPECT_NE(read, loaded) << "an additional image";
    // A symbols-only read does not displace an image that is already current.
    EXPECT_EQ(Dbg_CurrentImage(state), loaded);
    EXPECT_EQ(state->root->loading, nullptr);
}

TEST_F(ImageLoad, ClosingTwiceAnswersNoSuchTable) {
    const std::string path = make(false);
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_ReadSymbols(state, path.c_str(), &image), 0);
    // With no image loaded before it, a symbols-only read does become the current one, unlike in
    // the test above.
    EXPECT_EQ(Dbg_CurrentImage(state), image);
    EXPECT_TRUE(fake.memory.empty()) << "a symbols-only read writes nothing";
    // Closing takes the address of the handle, so a copy is passed and the test's own pointer
    // stays as it was.
    ImageRecord *handle = image;
    EXPECT_EQ(Dbg_CloseImage(state, &handle), 0);
    EXPECT_EQ(Dbg_CurrentImage(state), nullptr);
    EXPECT_EQ(Dbg_CloseImage(state, &handle), ErrMess_NoSuchSymTable);
}

TEST_F(ImageLoad, ClosingLeavesNoFrameOnTheFreedRecord) {
    const std::string path = make(false);
    ImageRecord *image = nullptr;
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
    // Makes sure the frame does refer to the image, or the null checks after closing would prove
    // nothing.
    ASSERT_EQ(state->current_frame->image, image);
    ImageRecord *handle = image;
    ASSERT_EQ(Dbg_CloseImage(state, &handle), 0);
    EXPECT_EQ(state->current_frame->image, nullptr);
    EXPECT_EQ(state->current_frame->procedure, nullptr);
    // The next load looks at the frame's image: under the sanitiser a
    // freed record would show here.
    ASSERT_EQ(Dbg_LoadImage(state, path.c_str(), &image), 0);
}

TEST_F(ImageLoad, FilesThatAreNoImage) {
    ImageRecord *image = nullptr;
    EXPECT_EQ(Dbg_LoadImage(state, (linker.dir / "absent").c_str(), &image), ErrMess_FileNotFound);
    // The failed load before this must not have left a current image, or the null path would
    // reload it and give another code.
    EXPECT_EQ(Dbg_LoadImage(state, nullptr, &image), ErrMess_FileNotFound) << "no current image";
    linker.write("short", std::string(31, 'x'));
    EXPECT_EQ(Dbg_LoadImage(state, (linker.dir / "short").c_str(), &image), ErrMess_BadKEX);
    // Longer than the 52-byte ELF header but without its magic, and shorter than the 128-byte KEX
    // header. Both files get the code for a bad image, not the one for a missing file.
    linker.write("text", std::string(64, 'x'));
    EXPECT_EQ(Dbg_LoadImage(state, (linker.dir / "text").c_str(), &image), ErrMess_BadKEX);
}

}  // namespace
}  // namespace zeltest
