// End-to-end fixture of the linker: a temporary folder, the real zelasm,
// zellib and zellink run as child programs, readelf's answers parsed, and
// a decoder of the patched fields written from the instruction formats.
#ifndef ZEL_STANDINS_ZELLINK_TESTS_LINK_FIXTURE_H
#define ZEL_STANDINS_ZELLINK_TESTS_LINK_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/byteorder.h"

// Handed to posix_spawnp so that child programs inherit the test's environment.
extern char **environ;

namespace link_test {

namespace fs = std::filesystem;

// status is the exit code, or -1 when the program did not exit normally.
struct RunResult {
    int status;
    std::string output;  // standard output and error
};

// The field decoder: where a patched instruction leads.
inline int32_t sext(uint32_t v, int bits) {
    // Flipping the sign bit and subtracting it again extends the sign: for 24 bits 0xFFFFFE
    // becomes 0x7FFFFE, then -2. v must have no bits set above the field.
    const uint32_t m = 1u << (bits - 1);
    return int32_t((v ^ m) - m);
}
// Zel B/BL (cond != 0xF) and BLX: the branch target from the instruction's address.
inline uint32_t zel_branch_target(uint32_t w, uint32_t at) {
    // PC reads 8 ahead and the field counts words: 0xEBFFFFFE at 0x8000 holds -2, so the target is
    // 0x8000 + 8 - 8, the branch itself.
    uint32_t t = at + 8 + uint32_t(sext(w & 0xFFFFFF, 24) * 4);
    if ((w >> 25) == 0x7D) t += ((w >> 24) & 1) * 2;  // BLX: H bit
    return t;
}
inline bool zel_is_blx(uint32_t w) { return (w & 0xFE000000u) == 0xFA000000u; }
// Condition 0xF is excluded because there the same opcode bits encode BLX.
inline bool zel_is_bl(uint32_t w) { return (w & 0x0F000000u) == 0x0B000000u && (w >> 28) != 0xF; }
// LDR/STR with a 12-bit immediate from PC.
inline uint32_t zel_load_target(uint32_t w, uint32_t at) {
    // Bit 23 chooses adding or subtracting; the subtraction relies on unsigned wraparound.
    return at + 8 + ((w & 0x00800000u) ? (w & 0xFFF) : 0u - (w & 0xFFF));
}
inline uint32_t rotated_immediate(uint32_t w) {
    const uint32_t r = ((w >> 8) & 0xF) * 2, v = w & 0xFF;
    // A zero rotation is handled apart because shifting a 32-bit value by 32 is undefined.
    // Rotation field 15 with value 1 rotates right by 30 and gives 4.
    return r ? (v >> r) | (v << (32 - r)) : v;
}
// ADD/SUB Rd, Rn, #imm: the signed immediate.
inline uint32_t add_sub_value(uint32_t w) {
    const uint32_t v = rotated_immediate(w);
    // Opcode 4 is ADD; every other opcode is taken as SUB, so callers must pass only these two.
    return ((w >> 21) & 0xF) == 4 ? v : 0u - v;
}
inline uint32_t zel_adr_target(uint32_t w, uint32_t at) { return at + 8 + add_sub_value(w); }
inline uint32_t zel_adrl_target(uint32_t w1, uint32_t w2, uint32_t at) {
    // Both immediates count from the first instruction's PC, since the second one adds to the
    // first one's result.
    return at + 8 + add_sub_value(w1) + add_sub_value(w2);
}
// Quill BL/BLX pair: BL lands at at + 4 + offset, BLX word-aligned.
inline uint32_t quill_bl_target(uint16_t h1, uint16_t h2, uint32_t at) {
    // The first halfword holds the upper 11 bits and the second the lower 11, in halfwords.
    // 0xF000, 0xF802 at 0x8000 gives offset 4 and target 0x8008.
    const int32_t off = sext((uint32_t(h1 & 0x7FF) << 12) | (uint32_t(h2 & 0x7FF) << 1), 23);
    const uint32_t t = at + 4 + uint32_t(off);
    // The target of BLX is Zel code, so the low two bits are cleared: 0xF000, 0xE802 at 0x8002
    // gives 0x800A, then 0x8008.
    return (h2 & 0xF800) == 0xE800 ? t & ~3u : t;
}
inline bool quill_is_blx(uint16_t h2) { return (h2 & 0xF800) == 0xE800; }
// Quill LDR Rd, [PC, #imm8*4].
inline uint32_t quill_load_target(uint16_t h, uint32_t at) { return ((at + 4) & ~3u) + (h & 0xFF) * 4u; }

// Each test works in a fresh folder that is removed afterwards. Children run inside it, so tests
// pass bare file names to the tools and to the helpers here.
class LinkE2E : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char name[] = "/tmp/zellink_e2e_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // child program reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    bool exists(const std::string &name) const { return fs::exists(dir / name); }
    // A file that cannot be opened yields an empty vector, not an error.
    std::vector<uint8_t> bytes(const std::string &name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Runs a program of the build (or a bare name from PATH) in the folder.
    RunResult run(const std::string &program, std::vector<std::string> args) {
        std::string path =
            program.find('/') == std::string::npos && fs::exists(std::string(ZEL_BIN_DIR) + "/" + program)
                ? std::string(ZEL_BIN_DIR) + "/" + program
                : program;
        // argv only points into path and args, so both must stay unchanged until the spawn; args
        // is taken by value to give writable strings.
        std::vector<char *> argv{path.data()};
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = (dir / ".output").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // This must follow the open: standard error then shares the file and its position with
        // standard output, and neither overwrites the other.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(rc, 0) << path;
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
    }

    // Assembles name.s into name.o; expects success.
    void assemble(const std::string &name, const std::string &source, std::vector<std::string> options = {}) {
        write(name + ".s", source);
        options.push_back(name + ".s");
        options.push_back(name + ".o");
        RunResult r = run("zelasm", options);
        // A failed ASSERT leaves only this method; the calling test goes on unless it checks for
        // fatal failures.
        ASSERT_EQ(r.status, 0) << r.output;
    }

    RunResult link(std::vector<std::string> args) { return run("zellink", args); }

    // Symbol values as readelf -s shows them.
    std::map<std::string, uint32_t> readelf_symbols(const std::string &image) {
        std::map<std::string, uint32_t> out;
        std::istringstream in(run("readelf", {"-sW", image}).output);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string num, value, size, type, bind, vis, ndx, name;
            // Title lines and symbols without a name fail this test: a row needs all eight columns
            // and a number ending in a colon. Of symbols with equal names, the last one stays.
            if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || num.back() != ':' ||
                !std::isdigit(num[0]))
                continue;
            out[name] = uint32_t(std::stoul(value, nullptr, 16));
        }
        return out;
    }
};

// An image's loaded bytes read at addresses, in its byte order.
struct ImageMemory {
    std::vector<uint8_t> file;
    bool big;
    struct segment {
        uint32_t address, offset, size;
    };
    std::vector<segment> segments;

    // The whole range must lie in one segment; a read that crosses into the next one throws even
    // when the two adjoin.
    const uint8_t *at(uint32_t address, uint32_t length) const {
        for (const segment &s : segments)
            if (address >= s.address && address - s.address + length <= s.size)
                return file.data() + s.offset + (address - s.address);
        throw std::runtime_error("address not in the image");
    }
    uint32_t word(uint32_t address) const { return zel::load_u32(at(address, 4), big); }
    uint16_t half(uint32_t address) const { return zel::load_u16(at(address, 2), big); }
};

// The PT_LOAD segments of an ELF file, read by field.
inline ImageMemory elf_memory(const std::vector<uint8_t> &file) {
    // Byte 5 of an ELF file gives its byte order, 2 being big-endian; all later fields are read
    // accordingly.
    ImageMemory m{file, file.size() > 5 && file[5] == 2, {}};
    const uint32_t phoff = zel::load_u32(file.data() + 28, m.big);
    const uint16_t phnum = zel::load_u16(file.data() + 44, m.big);
    for (uint16_t i = 0; i < phnum; i++) {
        const uint8_t *p = file.data() + phoff + 32u * i;
        // Only type 1, PT_LOAD, is kept. The size is the one in the file, not in memory, so
        // reading zero-initialised data through at() throws.
        if (zel::load_u32(p, m.big) == 1)
            m.segments.push_back(
                {zel::load_u32(p + 8, m.big), zel::load_u32(p + 4, m.big), zel::load_u32(p + 16, m.big)});
    }
    return m;
}

struct ElfSection {
    uint32_t flags, address, offset, size;
};

// Section headers by name, read by field.
inline std::map<std::string, ElfSection> elf_sections(const std::vector<uint8_t> &f) {
    const bool big = f[5] == 2;
    auto w = [&](size_t at) { return zel::load_u32(f.data() + at, big); };
    const uint32_t shoff = w(32);
    const uint16_t shnum = zel::load_u16(f.data() + 48, big), shstrndx = zel::load_u16(f.data() + 50, big);
    // Header field shstrndx picks the section holding the names; offset 16 of its header is where
    // its bytes start in the file.
    const size_t names = w(shoff + 40u * shstrndx + 16);
    std::map<std::string, ElfSection> out;
    // Section 0 is the reserved null entry and is skipped. Sections of the same name replace one
    // another, so the last is returned.
    for (uint16_t i = 1; i < shnum; i++) {
        const size_t h = shoff + 40u * i;
        out[reinterpret_cast<const char *>(f.data() + names + w(h))] = {w(h + 8), w(h + 12), w(h + 16), w(h + 20)};
    }
    return out;
}

// Meant for sections with contents in the file; the offset and size are used as given, without a
// bounds check.
inline std::vector<uint8_t> section_bytes(const std::vector<uint8_t> &f, const ElfSection &s) {
    return std::vector<uint8_t>(f.begin() + long(s.offset), f.begin() + long(s.offset + s.size));
}

struct ElfSymbol {
    uint32_t value;
    int type, bind;
    uint16_t section;
};

// .symtab read by field, as the debugger reads it.
inline std::map<std::string, ElfSymbol> elf_symbols(const std::vector<uint8_t> &f) {
    const bool big = f[5] == 2;
    auto w = [&](size_t at) { return zel::load_u32(f.data() + at, big); };
    const uint32_t shoff = w(32);
    const uint16_t shnum = zel::load_u16(f.data() + 48, big);
    std::map<std::string, ElfSymbol> out;
    for (uint16_t i = 0; i < shnum; i++) {
        const size_t h = shoff + 40u * i;
        // Type 2 is SHT_SYMTAB; other sections are passed over.
        if (w(h + 4) != 2) continue;
        // The symbol table's link field, at 24, gives the index of its string table.
        const size_t strings = w(shoff + 40u * w(h + 24) + 16);
        for (uint32_t at = w(h + 16); at < w(h + 16) + w(h + 20); at += 16) {
            std::string name(reinterpret_cast<const char *>(f.data() + strings + w(at)));
            if (name.empty()) continue;
            // The info byte packs two values, type in the low four bits and binding in the high
            // four: 0x12 is a global function. A later symbol of the same name replaces an earlier
            // one.
            out[name] = {w(at + 4), f[at + 12] & 0xF, f[at + 12] >> 4, zel::load_u16(f.data() + at + 14, big)};
        }
    }
    return out;
}

}  // namespace link_test

#endif
