// A debugger-side host for a QEV target shared object: loads it through the
// platform loader, opens it with a configuration store and a host record
// that captures the console, writes an ELF image's loadable segments, sets
// pc and status and runs.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <string>
#include <vector>

#include "dbg/target/qev.h"
#include "platform/dynlib.h"
#include "runtime/byteorder.h"
#include "runtime/toolconf.h"

namespace zelulate_test {

// An executable image in memory: 32-bit ELF, either byte order.
struct ElfSegment {
    // Stored as both the virtual and the physical address; load_elf below places the segment by
    // the physical one.
    uint32_t address;
    std::vector<uint8_t> bytes;
    // Must be at least the number of bytes, or load_elf refuses the image.
    uint32_t memory_size;
};

// Writes an ELF executable holding the segments as PT_LOAD entries.
inline std::vector<uint8_t> write_elf(const std::vector<ElfSegment> &segments, uint32_t entry, bool big) {
    // The 52-byte header and one 32-byte entry per segment come first, zeroed, so fields not
    // stored below stay 0. With one segment its bytes begin at 52 + 32 = 84.
    std::vector<uint8_t> f(52 + 32 * segments.size(), 0);
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, uint8_t(big ? 2 : 1), 1};
    std::copy(ident, ident + 16, f.begin());
    zel::store_u16(&f[16], 2, big);   // executable
    zel::store_u16(&f[18], 40, big);  // the Zel machine number
    zel::store_u32(&f[20], 1, big);
    zel::store_u32(&f[24], entry, big);
    zel::store_u32(&f[28], 52, big);  // program headers
    zel::store_u16(&f[40], 52, big);
    zel::store_u16(&f[42], 32, big);
    zel::store_u16(&f[44], uint16_t(segments.size()), big);
    zel::store_u16(&f[46], 40, big);
    for (size_t i = 0; i < segments.size(); i++) {
        // Taken anew for each segment, since the insert at the end of the loop may move the
        // vector's storage and leave an older pointer dangling.
        uint8_t *ph = &f[52 + 32 * i];
        // The size before this segment's bytes are appended is the offset at which they will
        // start.
        const uint32_t offset = uint32_t(f.size());
        zel::store_u32(ph, 1, big);  // PT_LOAD
        zel::store_u32(ph + 4, offset, big);
        zel::store_u32(ph + 8, segments[i].address, big);
        zel::store_u32(ph + 12, segments[i].address, big);
        zel::store_u32(ph + 16, uint32_t(segments[i].bytes.size()), big);
        zel::store_u32(ph + 20, segments[i].memory_size, big);
        zel::store_u32(ph + 24, 7, big);
        zel::store_u32(ph + 28, 4, big);
        f.insert(f.end(), segments[i].bytes.begin(), segments[i].bytes.end());
    }
    return f;
}

// Keeps the loaded module, its procedure table and what is handed to it on opening. The callbacks
// reach this object through HostArg, so it has to stay at one address while the target is in use.
class TargetHost {
  public:
    void *module = nullptr;
    const QEVProcVec *v = nullptr;
    QEVHandle agent = 0, mod = 1;
    std::string console;
    std::deque<std::string> input;  // lines ReadLine gives, line ends included
    QEVHostOSInterface host{};
    zel::toolconf_table *config = zel::toolconf_new(-1);

    // A constructor can't use the fatal ASSERT macros, so a failed step is recorded with EXPECT
    // and v stays null; tests check v before they go on.
    explicit TargetHost(const std::string &file) {
        const std::string path = std::string(ZEL_BIN_DIR) + "/" + file;
        module = zel::dl_load(path.c_str());
        EXPECT_NE(module, nullptr) << path;
        if (!module) return;
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(module, kWinQEV_GetQEVProcVec));
        auto version = reinterpret_cast<WinQEV_GetVersionFn>(zel::dl_symbol(module, kWinQEV_GetVersion));
        EXPECT_TRUE(get && version);
        if (!get || !version) return;
        EXPECT_EQ(version(), 150);
        v = get();
        host.DebugPrint = [](void *, const char *format, va_list args) { return int32_t(std::vprintf(format, args)); };
        host.WriteChar = [](void *self, int32_t c) {
            static_cast<TargetHost *>(self)->console += char(c);
            return c;
        };
        host.Write = [](void *self, const char *b, int32_t n) {
            static_cast<TargetHost *>(self)->console.append(b, size_t(n));
            return n;
        };
        // Takes one character from the first line and drops the line once it is used up; -1 means
        // no input. The unsigned cast keeps a character 0xFF apart from that -1.
        host.ReadChar = [](void *self) {
            auto &in = static_cast<TargetHost *>(self)->input;
            if (in.empty() || in.front().empty()) return int32_t(-1);
            const int32_t c = (unsigned char)in.front()[0];
            in.front().erase(0, 1);
            if (in.front().empty()) in.pop_front();
            return c;
        };
        // The closing zero takes one place of size, and what doesn't fit is dropped with the line:
        // size 4 on "typed\n" gives "typ".
        host.ReadLine = [](void *self, char *buffer, int32_t size) -> char * {
            auto &in = static_cast<TargetHost *>(self)->input;
            if (in.empty() || size < 1) return nullptr;
            const std::string line = in.front().substr(0, size_t(size - 1));
            in.pop_front();
            std::copy(line.begin(), line.end(), buffer);
            buffer[line.size()] = 0;
            return buffer;
        };
        host.HostArg = this;
    }
    ~TargetHost() {
        zel::toolconf_free(config);
        if (module) zel::dl_free(module);
    }

    void set(const char *name, const char *value) { zel::toolconf_replace_string(config, name, value); }

    // The module is opened only when the agent answered with a byte order; another answer is an
    // error and goes back to the caller as it is.
    int32_t open_cold() {
        const int32_t r = v->OpenAgent(&agent, QEVOpen_ColdStartup, config, &host, this);
        if (r == QEV_LittleEndian || r == QEV_BigEndian) v->Open(mod, QEVOpen_ColdStartup, config, &host, this);
        return r;
    }

    // Writes every PT_LOAD segment of the image (its file bytes, then zeros
    // up to its memory size); the entry address, or ~0 for a bad image.
    uint32_t load_elf(const std::vector<uint8_t> &f) {
        if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F' || f[4] != 1) return ~0u;
        const bool big = f[5] == 2;
        const uint32_t phoff = zel::load_u32(&f[28], big);
        const uint16_t phentsize = zel::load_u16(&f[42], big), phnum = zel::load_u16(&f[44], big);
        for (uint32_t i = 0; i < phnum; i++) {
            const size_t at = size_t(phoff) + size_t(i) * phentsize;
            if (at + 32 > f.size()) return ~0u;
            if (zel::load_u32(&f[at], big) != 1) continue;
            const uint32_t offset = zel::load_u32(&f[at + 4], big), address = zel::load_u32(&f[at + 12], big);
            const uint32_t file_size = zel::load_u32(&f[at + 16], big), mem_size = zel::load_u32(&f[at + 20], big);
            // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
            // pass. A memory size below the file size would make the resize cut bytes off.
            if (uint64_t(offset) + file_size > f.size() || mem_size < file_size) return ~0u;
            std::vector<uint8_t> bytes(f.begin() + offset, f.begin() + offset + file_size);
            bytes.resize(mem_size, 0);
            uint32_t n = uint32_t(bytes.size());
            if (v->Write(mod, bytes.data(), address, &n, QEVAccess_None) != QEV_OK) return ~0u;
        }
        return zel::load_u32(&f[24], big);
    }

    // Bits 16 and 17 of a register mask select the pc and the status; values are passed in rising
    // bit order, so the pc comes first.
    void set_pc_and_status(uint32_t pc, uint32_t cpsr = 0x13) {
        const uint32_t values[2] = {pc, cpsr};
        EXPECT_EQ(v->CPUWrite(mod, QEVMode_Current, 0x30000, values), QEV_OK);
    }
    uint32_t pc() {
        uint32_t value = 0;
        v->CPURead(mod, QEVMode_Current, 0x10000, &value);
        return value;
    }
    // The number is a bit of the register mask, so 16 to 18 also work, for the pc, the status and
    // the saved status.
    uint32_t reg(int n, uint32_t mode = QEVMode_Current) {
        uint32_t value = 0;
        v->CPURead(mod, mode, 1u << n, &value);
        return value;
    }
    // The handle starts as -1, so a caller can tell a run that reported no point from one that
    // did.
    int32_t execute(QEVHandle *point = nullptr) {
        QEVHandle m = mod, p = QEVHandle(-1);
        const int32_t r = v->Execute(agent, &m, 0, &p);
        if (point) *point = p;
        return r;
    }
    int32_t step(uint32_t count, QEVHandle *point = nullptr) {
        QEVHandle m = mod, p = QEVHandle(-1);
        const int32_t r = v->Step(agent, &m, 0, count, &p);
        if (point) *point = p;
        return r;
    }
    int32_t info(uint32_t code, void *a1 = nullptr, void *a2 = nullptr) { return v->Info(mod, code, a1, a2); }
    // The word starts as 0xDEADBEEF, which comes back unchanged when the code writes nothing.
    uint32_t info_word(uint32_t code, int32_t *answer = nullptr) {
        uint32_t w = 0xDEADBEEF;
        const int32_t r = info(code, &w);
        if (answer) *answer = r;
        return w;
    }
};

}  // namespace zelulate_test
