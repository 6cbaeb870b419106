// Profiling on the fake target: images from the test-side ELF writer in a
// temporary folder, Zel and Quill word builders, and a reader of the
// profile file written from its layout.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbg/run/callgraph.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/profile.h"
#include "dbg/tests/image_writer.h"
#include "dbg/tests/run_fixture.h"
#include "runtime/chunk_file.h"

namespace zeltest {

// Zel words.
inline uint32_t zel_b(uint32_t at, uint32_t to, uint32_t cond_link = 0xEA000000) {
    // The pc reads 8 bytes ahead, so that is taken off before the distance is turned into words.
    // Backward branches rely on unsigned wrap and the 24-bit mask: from 0x8010 to 0x8000 the
    // distance is -24, the field 0xFFFFFA and the word 0xEAFFFFFA.
    return cond_link | ((to - at - 8) >> 2 & 0xFFFFFF);
}
inline uint32_t zel_bl(uint32_t at, uint32_t to) { return zel_b(at, to, 0xEB000000); }
inline uint32_t zel_target(uint32_t word, uint32_t at) {
    const uint32_t off = word & 0xFFFFFF;
    // The xor and subtraction sign-extend the 24-bit field without a signed shift. For 0xFFFFFA
    // they give -6, so a branch at 0x8010 leads to 0x8010 + 8 - 24 = 0x8000.
    return at + 8 + (((off ^ 0x800000u) - 0x800000u) << 2);
}
constexpr uint32_t kNop = 0xE1A00000;     // MOV r0, r0
constexpr uint32_t kReturn = 0xE1A0F00E;  // MOV pc, lr

// A Quill BL pair from `at` to `to`.
inline std::pair<uint16_t, uint16_t> quill_bl(uint32_t at, uint32_t to) {
    // The distance counts halfwords from 4 bytes past the first half. Its upper 11 bits go in the
    // first halfword and its lower 11 in the second: from 0x8000 to 0x9004 it is 0x800, giving
    // 0xF001 and 0xF800.
    const uint32_t d = (to - at - 4) >> 1;
    return {uint16_t(0xF000 | (d >> 11 & 0x7FF)), uint16_t(0xF800 | (d & 0x7FF))};
}
inline uint32_t quill_bl_target(uint16_t h, uint16_t s, uint32_t at) {
    const uint32_t off = uint32_t(h & 0x7FF) << 11 | (s & 0x7FF);
    // Bit 21 is the sign of the joined 22-bit field. The pair 0xF001, 0xF800 at 0x8000 gives 0x800
    // halfwords, hence 0x8000 + 4 + 0x1000 = 0x9004.
    return at + 4 + (((off ^ 0x200000u) - 0x200000u) << 1);
}

// A profile file read by its layout: chunks by name, in order.
struct ProfileFile {
    std::vector<uint8_t> bytes;
    // These stay zero when the file is missing or shorter than its 12-byte header.
    uint32_t magic = 0, maximum = 0, used = 0;
    struct Chunk {
        std::string name;
        uint32_t offset, size;
    };
    std::vector<Chunk> chunks;

    // The range is not checked here: `at` + 4 must lie within `bytes`.
    uint32_t word(size_t at) const { return chunk_load_word(bytes.data() + at, 0); }
    // The pointer leads into `chunks`, so it lasts no longer than this object and its unchanged
    // vector. An absent name gives null.
    const Chunk *find(const std::string &name) const {
        for (const Chunk &c : chunks)
            if (c.name == name) return &c;
        return nullptr;
    }
    // An absent chunk and an empty one both give an empty vector. Bytes after the last whole word
    // are dropped, so a size of 10 gives two words.
    std::vector<uint32_t> words(const std::string &name) const {
        std::vector<uint32_t> out;
        if (const Chunk *c = find(name))
            for (uint32_t i = 0; i + 4 <= c->size; i += 4) out.push_back(word(c->offset + i));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Chunk &c : chunks) out.push_back(c.name);
        return out;
    }
    // PR_CNT as callee -> [(caller, count)].
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> arcs() const {
        std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> out;
        const std::vector<uint32_t> w = words("PR_CNT");
        // Records vary in length: a callee, a number k, then k pairs. The words C, 2, A, 3, B, 1
        // give C -> (A, 3), (B, 1). A callee with k = 0 gets no entry in the map, and a list cut
        // short ends the walk at its last whole pair.
        for (size_t i = 0; i + 2 <= w.size();) {
            const uint32_t callee = w[i], k = w[i + 1];
            i += 2;
            for (uint32_t j = 0; j < k && i + 2 <= w.size(); j++, i += 2) out[callee].push_back({w[i], w[i + 1]});
        }
        return out;
    }
};

inline ProfileFile read_profile(const std::string &path) {
    ProfileFile f;
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (f.bytes.size() < 12) return f;
    f.magic = f.word(0);
    f.maximum = f.word(4);
    f.used = f.word(8);
    // Stops at the last table entry that fits in the file, even if the header claims more. An
    // entry is 16 bytes: an 8-byte name, an offset and a size.
    for (uint32_t i = 0; i < f.used && 12 + 16 * (i + 1) <= f.bytes.size(); i++) {
        const size_t e = 12 + 16 * i;
        // A name of eight characters fills its field with no terminator, so the length is capped
        // at 8.
        f.chunks.push_back({std::string(reinterpret_cast<const char *>(f.bytes.data() + e),
                                        strnlen(reinterpret_cast<const char *>(f.bytes.data() + e), 8)),
                            f.word(e + 8), f.word(e + 12)});
    }
    return f;
}

// Words and halfwords laid out from an address, little-endian.
struct Code {
    uint32_t base;
    std::vector<uint8_t> bytes;
    uint32_t here() const { return base + uint32_t(bytes.size()); }
    // Returns the address the word was laid at, which a caller can use as a symbol or branch
    // target.
    uint32_t word(uint32_t w) {
        const uint32_t at = here();
        bytes.resize(bytes.size() + 4);
        zel::store_u32(bytes.data() + bytes.size() - 4, w, false);
        return at;
    }
    uint32_t half(uint16_t h) {
        const uint32_t at = here();
        bytes.resize(bytes.size() + 2);
        zel::store_u16(bytes.data() + bytes.size() - 2, h, false);
        return at;
    }
    // Fills a halfword first when off a word boundary, then whole words of `filler`: from 0x8002,
    // align(8) lays 0x46C0 and one filler. The base and `to` must be even, as steps of two bytes
    // cannot leave an odd address.
    void align(uint32_t to, uint32_t filler = kNop) {
        while (here() % to) {
            if (to >= 4 && here() % 4 == 0) word(filler);
            else half(0x46C0);  // Quill MOV r8, r8
        }
    }
    // Does nothing when already at or past the address. The address should be word-aligned: from
    // 0x8000, asking for 0x8002 lays a whole word and ends at 0x8004.
    void pad_to(uint32_t address) {
        while (here() < address) here() % 4 ? (void)half(0x46C0) : (void)word(kNop);
    }
};

class ProfileFixture : public RunFixture {
  protected:
    std::filesystem::path dir;
    // Read in configure(), so a derived fixture has to change it before calling this class's
    // version.
    bool profiling_target = true;

    void configure() override {
        if (profiling_target) fake.info[QEVInfo_Target] = FakeInfo{0, {QEVTarget_Profiling}, {0}};
        fake.sampling = true;
    }
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char name[] = "/tmp/profile_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        RunFixture::SetUp();
    }
    void TearDown() override {
        RunFixture::TearDown();
        std::filesystem::remove_all(dir);
    }

    std::string save(const std::vector<uint8_t> &bytes, const std::string &file = "image") {
        const std::string path = (dir / file).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned. Saving again under one name replaces the earlier file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
    std::string path(const std::string &file) const { return (dir / file).string(); }

    ProfileState *profile() { return Prof_State(state, false); }

    uint32_t word(uint32_t address) const { return fake.peek_word(address); }
    uint16_t half(uint32_t address) const {
        // Looks the byte up without inserting it, and an address the fake holds nothing for reads
        // as zero. The lower address supplies the low byte.
        auto at = [&](uint32_t a) -> uint16_t {
            auto it = fake.memory.find(a);
            return it == fake.memory.end() ? 0 : it->second;
        };
        return uint16_t(at(address) | at(address + 1) << 8);
    }
    std::vector<uint32_t> words(uint32_t address, size_t n) const {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < n; i++) out.push_back(word(address + 4 * uint32_t(i)));
        return out;
    }
    std::vector<uint16_t> halves(uint32_t address, size_t n) const {
        std::vector<uint16_t> out;
        for (size_t i = 0; i < n; i++) out.push_back(half(address + 2 * uint32_t(i)));
        return out;
    }
    // The low-level symbols of the current image at an address, by name.
    std::multimap<std::string, int> symbols_at(uint32_t address) {
        // Sorted by name, not in image order, and keeps repeats, so a name present twice at the
        // address shows up twice. With no current image the result is empty.
        std::multimap<std::string, int> out;
        ImageRecord *image = Dbg_CurrentImage(state);
        for (uint32_t i = 0; image && i < image->low_count; i++)
            if (image->low_symbols[i]->address == address)
                out.emplace(image->low_symbols[i]->name, image->low_symbols[i]->kind);
        return out;
    }
};

}  // namespace zeltest
