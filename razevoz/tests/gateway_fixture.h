// gateway.so loaded through the platform loader with the fake probe on
// loopback behind it: the fixture the gateway's tests share.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "dbg/target/qev.h"
#include "platform/dynlib.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

namespace gateway_test {

// The module handle passed in most calls here. Read, Open, Close and CPURead answer 160 to a
// handle such as 0x1234 or 0x55.
constexpr QEVHandle kCore = 0xAAAAAAAA;

// Read straight from the gateway's memory by ProgressTotals, so the order and widths of the fields
// must match what the gateway passes to its progress function.
struct Progress {
    uintptr_t context;
    uint32_t read, written;
};

// The function-local static loads the module on the first call and keeps the result, null after a
// failed load included. Nothing here unloads it, so state inside the gateway carries over from one
// test to the next in the same process.
inline void *gateway() {
    static void *module = zel::dl_load((std::string(ZEL_BIN_DIR) + "/gateway.so").c_str());
    return module;
}

// The cast is unchecked: F has to spell the export's true signature, or the call through it is
// undefined.
template <class F>
F sym(const char *name) {
    return reinterpret_cast<F>(zel::dl_symbol(gateway(), name));
}

inline const QEVProcVec *vec() { return sym<WinQEV_GetQEVProcVecFn>("WinQEV_GetQEVProcVec")(); }

inline std::string hostname() {
    // One zeroed byte more than gethostname is told of, so a name cut at 128 still ends in a null.
    char h[129] = {};
    gethostname(h, 128);
    return h;
}

// Each test gets its own probe, store and debug text, while the loaded module is shared. SetUp
// opens no session, so a test can change the store or the probe's script before it calls open or
// open_clean.
struct Gateway : ::testing::Test {
    razprobe::Probe probe;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    QEVHostOSInterface host{};
    std::string debug;
    const QEVProcVec *v = nullptr;

    void SetUp() override {
        // Checked before vec(), which looks up and calls an export of this module.
        ASSERT_NE(gateway(), nullptr);
        v = vec();
        ASSERT_TRUE(probe.start());
        // The lambda captures nothing so that it converts to a plain function pointer; the string
        // it appends to arrives through arg. Text past 2047 characters is cut, while the result is
        // still the full length.
        host.DebugPrint = [](void *arg, const char *format, va_list args) {
            char buf[2048];
            int n = std::vsnprintf(buf, sizeof buf, format, args);
            *static_cast<std::string *>(arg) += buf;
            return int32_t(n);
        };
        host.DebugArg = &debug;
        set("ETHERNETTARGET", "127.0.0.1:" + std::to_string(probe.port()));
        set("Razevoz_EmulatedCore", "Jacana");
        set("Razevoz_Timeout", "3000");
    }
    void TearDown() override {
        // The session is closed while the store handed to it at open is still alive.
        v->Close(kCore);
        zel::toolconf_free(config);
    }
    void set(const char *name, const std::string &value) { zel::toolconf_replace_string(config, name, value.c_str()); }
    // The agent is opened before the module, both cold. OpenAgent's answer is dropped here, since
    // it may be a byte order such as 240 and not an error.
    int32_t open() {
        QEVHandle agent = 1;
        v->OpenAgent(&agent, 0, config, &host, nullptr);
        return v->Open(kCore, QEVOpen_ColdStartup, config, &host, nullptr);
    }
    void open_clean() {
        // A failed assertion leaves just this helper: the calling test goes on, with the log not
        // cleared.
        ASSERT_EQ(open(), 0);
        probe.clear_log();
    }
    int32_t read(uint32_t address, std::vector<uint8_t> &out, uint32_t access) {
        // The size of out is the number of bytes asked for. The count is passed by address, but
        // what comes back in it is dropped, so a test sees the result code and the bytes.
        uint32_t n = uint32_t(out.size());
        return v->Read(kCore, address, out.data(), &n, access);
    }
    int32_t write(uint32_t address, const std::vector<uint8_t> &data, uint32_t access = QEVAccess_Byte) {
        uint32_t n = uint32_t(data.size());
        return v->Write(kCore, data.data(), address, &n, access);
    }
    int32_t info(uint32_t code, void *a1 = nullptr, void *a2 = nullptr) { return v->Info(0, code, a1, a2); }
    // The number itself travels in the pointer argument; info passes the address of a value
    // instead.
    int32_t info_value(uint32_t code, uintptr_t a1) { return v->Info(0, code, reinterpret_cast<void *>(a1), nullptr); }
    int32_t set_break(uint32_t address, uint32_t type = 0, QEVHandle *handle = nullptr) {
        // Starts as all ones, so a caller can tell a handle that was never filled in. It is handed
        // on even when the call fails.
        QEVHandle h = QEVHandle(-1);
        int32_t rc = v->SetBreak(kCore, address, type, 0, 0, &h);
        if (handle) *handle = h;
        return rc;
    }
    int32_t set_watch(uint32_t address, uint32_t data_type, uint32_t type = 0, uint32_t bound = 0,
                      QEVHandle *handle = nullptr) {
        QEVHandle h = QEVHandle(-1);
        int32_t rc = v->SetWatch(kCore, address, type, data_type, bound, 0, &h);
        if (handle) *handle = h;
        return rc;
    }
    int32_t go(QEVHandle *point = nullptr) {
        QEVHandle module = kCore, p = QEVHandle(-1);
        int32_t rc = v->Execute(0, &module, 0, &p);
        if (point) *point = p;
        return rc;
    }
    int32_t step(uint32_t count, QEVHandle *point = nullptr) {
        QEVHandle module = kCore, p = QEVHandle(-1);
        int32_t rc = v->Step(0, &module, 0, count, &p);
        if (point) *point = p;
        return rc;
    }
    // Instruction words placed in the probe's memory from address on, the
    // pc set there in a mode.
    void program(uint32_t address, const std::vector<uint32_t> &words, uint32_t mode = 0x13) {
        probe.with_cpu([&](zelulate::Cpu &cpu) {
            // Words lie four bytes apart: three words from 0x8000 go to 0x8000, 0x8004 and 0x8008.
            for (size_t i = 0; i < words.size(); i++) cpu.mem.write32(address + 4 * uint32_t(i), words[i]);
            cpu.set_cpsr(mode);
            cpu.r[15] = address;
        });
    }
    uint32_t cpu_reg(int n) {
        return probe.with_cpu([&](zelulate::Cpu &cpu) { return n == 15 ? cpu.r[15] : cpu.r[n]; });
    }
    // The probe's log from the first line starting with marker on.
    std::string log_from(const std::string &marker) {
        const std::string log = probe.command_log();
        // The search runs from the end, so it finds the last line that starts with marker, and the
        // text from there on is returned. A marker in the log's very first line has no newline
        // before it and is tried separately, when no later line matches.
        size_t at = log.rfind("\n" + marker);
        return at == std::string::npos ? (log.rfind(marker, 0) == 0 ? log : "") : log.substr(at + 1);
    }
};

// Instruction words of the Zel set for the hand-made programs.
namespace zel_op {
// The immediate is not masked and must stay below 0x100, or it spills into the fields above it.
// mov(1, 5) gives 0xE3A01005.
inline uint32_t mov(int rd, uint32_t imm8) { return 0xE3A00000u | uint32_t(rd) << 12 | imm8; }
// rn goes to bits 16 to 19 and rd to bits 12 to 15: add(0, 1, 4) gives 0xE2810004.
inline uint32_t add(int rd, int rn, uint32_t imm8) {
    return 0xE2800000u | uint32_t(rn) << 16 | uint32_t(rd) << 12 | imm8;
}
inline uint32_t mov_reg(int rd, int rm) { return 0xE1A00000u | uint32_t(rd) << 12 | uint32_t(rm); }
// LDR rd, [pc, #offset]
inline uint32_t ldr_pc(int rd, uint32_t offset) { return 0xE59F0000u | uint32_t(rd) << 12 | offset; }
// STR rd, [rn]
inline uint32_t str(int rd, int rn) { return 0xE5800000u | uint32_t(rn) << 16 | uint32_t(rd) << 12; }
// B from at to target
inline uint32_t b(uint32_t at, uint32_t target) { return 0xEA000000u | (((target - at - 8) >> 2) & 0xFFFFFF); }
// The comment must fit in 24 bits, as kSemihost does: swi(kSemihost) is 0xEF123456.
inline uint32_t swi(uint32_t comment) { return 0xEF000000u | comment; }
constexpr uint32_t kSemihost = 0x123456;
}  // namespace zel_op

}  // namespace gateway_test
