// Loads debug-data fixtures on the fake target and finds what they built.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/tests/run_fixture.h"

namespace zeltest {

// Writes debug data into a temporary folder that each test gets for itself, loads it as an image
// on the fake target and looks up what the loader built. A description goes through DebugWriter to
// ELF bytes, then to a file, then to Dbg_LoadImage, which fills the shared image pointer that the
// lookups walk. The lookups need a loaded image, as they follow that pointer unchecked. big_target
// steers both the fake target and the written sections, so a test sets it before configure runs.
class DebugReadFixture : public RunFixture {
  protected:
    bool big_target = false;
    std::string dir;
    ImageRecord *image = nullptr;

    void configure() override {
        if (big_target) {
            fake.open_agent_answer = QEV_BigEndian;
            fake.big_endian = true;
        }
    }
    void SetUp() override {
        RunFixture::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/debug_read_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        RunFixture::TearDown();
        std::filesystem::remove_all(dir);
    }

    std::string save(const std::vector<uint8_t> &bytes, const std::string &name = "image") {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the loader opens it. Saving under the same name replaces the earlier
        // file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
    int load(const std::vector<uint8_t> &bytes) {
        // Cleared first, so that a load that fails early does not leave the image of a previous
        // load here.
        image = nullptr;
        return Dbg_LoadImage(state, save(bytes).c_str(), &image);
    }
    int load_description(const std::string &text) {
        DebugWriter w;
        w.big = big_target;
        w.parse(text);
        return load(w.elf());
    }
    static std::string data_file(const std::string &name) {
        return std::string(ZEL_SOURCE_DIR) + "/dbg/tests/data/" + name;
    }

    std::string printed() const {
        std::string out;
        for (const std::string &l : host.log)
            if (l.rfind("DebugPrint ", 0) == 0) out += l.substr(11);
        return out;
    }

    SymbolTable *table() const { return Dbg_SymbolTableOf(image); }
    // The first unit scope of the image.
    ScopeSymbol *unit(const char *name = nullptr) const {
        for (SymbolRecord *u = table()->root->block.scopes; u; u = u->block_link)
            if (!name || std::string(u->name) == name) return Dbg_AsScope(u);
        return nullptr;
    }
    // The newest symbol of the name declared in exactly this block.
    SymbolRecord *in_block(const char *name, const BlockRecord *block) const {
        SymbolRecord *out = nullptr;
        if (Dbg_FindBlockSymbol(image, name, block, &out)) return nullptr;
        return out;
    }
    uint32_t unit_count() const {
        uint32_t n = 0;
        for (SymbolRecord *u = table()->root->block.scopes; u; u = u->block_link) n++;
        return n;
    }
    // Any symbol of that name in a block's two lists (hidden ones too).
    static SymbolRecord *member(const BlockRecord *block, const std::string &name) {
        // Scopes are searched before members, so a scope wins over a member of the same name.
        for (SymbolRecord *s = block->scopes; s; s = s->block_link)
            if (name == s->name) return s;
        for (SymbolRecord *s = block->members; s; s = s->block_link)
            if (name == s->name) return s;
        return nullptr;
    }
    FileEntry *file(const std::string &name) const {
        for (FileEntry *f = image->files; f; f = f->next)
            if (name == f->name) return f;
        return nullptr;
    }
};

}  // namespace zeltest
