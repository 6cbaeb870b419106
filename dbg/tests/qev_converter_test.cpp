// The QEV 1.5-to-1.0 converter over the fake target's older face.
#include "dbg/target/qev_converter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target10.h"
#include "runtime/toolconf.h"

namespace zeltest {
namespace {

// Puts the converter between a QEV 1.5 caller and the fake's 1.0 face. Tests call create() first,
// which fills in vec and state, then open_cold(), which fills in agent, and make later calls
// through vec with that handle. Both faces share one FakeTarget, so what the converter passes down
// can be read from target's log, while its own messages arrive in host's log.
struct Converter : ::testing::Test {
    FakeTarget target;
    // Built on target, so it has to be declared after it: members are constructed in this order
    // and destroyed in reverse.
    FakeTarget10 older{target};
    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    const QEVProcVec *vec = nullptr;
    QEVConverterState *state = nullptr;
    QEVHandle agent = 0;

    void SetUp() override { FakeTarget::current = &target; }
    // Deletes the converter before the store it was created with. DefaultsAndSpoiledNameLists
    // never calls create(), so QEVConv_Delete is also called with null.
    void TearDown() override {
        QEVConv_Delete(state);
        zel::toolconf_free(config);
    }
    // A failed ASSERT leaves only this function, not the test that called it, so the test body
    // would go on with a null state.
    void create() {
        state = QEVConv_Create(&older.vec, &vec, config);
        ASSERT_NE(state, nullptr);
    }
    int open_cold() { return vec->OpenAgent(&agent, QEVOpen_ColdStartup, config, &host.record, nullptr); }
    // Searching backwards from position 0 can match only at the start of a line, which makes this
    // a prefix test. The converter's banner begins differently and is not counted.
    size_t debug_lines() const {
        return size_t(std::count_if(host.log.begin(), host.log.end(),
                                    [](const std::string &l) { return l.rfind("DebugPrint Conv: ", 0) == 0; }));
    }
};

// The shared vector can be had without a converter, but its agent open needs one that create() has
// made. Until then it answers 129, whatever the store says.
TEST_F(Converter, ColdOpenFindsOnlyALiveState) {
    const QEVProcVec *v = QEVConv_Vector();
    EXPECT_STREQ(v->name, "QEV150t100");
    QEVHandle a = 0;
    EXPECT_EQ(v->OpenAgent(&a, QEVOpen_ColdStartup, config, &host.record, nullptr), 129);
    // An address written into the store by hand is never followed.
    QEVConverterState forged;
    char text[32];
    std::snprintf(text, sizeof text, "%lx", (unsigned long)(uintptr_t)&forged);
    zel::toolconf_replace_string(config, "CONVERTERSTATE", text);
    EXPECT_EQ(v->OpenAgent(&a, QEVOpen_ColdStartup, config, &host.record, nullptr), 129);
    // Neither refused open got as far as the older target.
    EXPECT_TRUE(older.open_types.empty());

    // The forged text is still in the store when the converter is created, and the open succeeds
    // all the same.
    create();
    EXPECT_EQ(open_cold(), 0);
    // The agent handle is the converter state's own address.
    EXPECT_EQ(agent, QEVHandle(state));
    EXPECT_TRUE(host.logged("DebugPrint QEV 1.5->1.0 Protocol converter vsn 0.1 [Feb 12 2000]"));
    EXPECT_EQ(older.open_types, (std::vector<uint32_t>{QEVOpen_ColdStartup}));
}

// The older target is opened once for agent and module together. The count goes from 1 after the
// agent open to 1 after the cold module open, 2 after the warm one and 3 after the close and cold
// reset. The refused open at the end is tried after another close.
TEST_F(Converter, ModuleOpenAfterAgentOpen) {
    create();
    ASSERT_EQ(open_cold(), 0);
    // A cold module open right after the agent open does nothing.
    EXPECT_EQ(vec->Open(agent, QEVOpen_ColdStartup, config, &host.record, nullptr), 0);
    EXPECT_EQ(older.open_types.size(), 1u);
    // A warm one reopens the older target.
    EXPECT_EQ(vec->Open(agent, QEVOpen_WarmReload, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(older.open_types.size(), 2u);
    // After a module close a cold open reopens too, and the agent close is a no-op.
    EXPECT_EQ(vec->Close(agent), 0);
    EXPECT_EQ(vec->CloseAgent(agent), 0);
    // Two closes were asked for, one for the module and one for the agent, and the older target
    // saw one.
    EXPECT_EQ(target.count("Close10"), 1u);
    EXPECT_EQ(vec->Open(agent, QEVOpen_ColdReset, config, &host.record, nullptr), 0);
    EXPECT_EQ(older.open_types.size(), 3u);
    // A refused open is returned and logged once logging is on.
    target.open_answer = 159;
    // The mask travels in the pointer argument itself; nothing is read through it.
    vec->Info(agent, QEVInfo_SetLog, reinterpret_cast<void *>(uintptr_t(0x80)), nullptr);
    EXPECT_EQ(vec->Close(agent), 0);
    EXPECT_EQ(vec->Open(agent, QEVOpen_WarmReload, nullptr, nullptr, nullptr), 159);
    EXPECT_TRUE(host.logged("DebugPrint Conv: Open returned 159"));
}

// Follows values both ways. CPU mode 2 goes down unchanged and mode 6 goes down as 22, which is 6
// with 16 added. Mode 0x13 is 19 and already contains the 16, so it stays 19.
TEST_F(Converter, ArgumentsAdapted) {
    create();
    ASSERT_EQ(open_cold(), 0);
    uint32_t values[16] = {};
    EXPECT_EQ(vec->CPURead(agent, 2, 1, values), 0);
    EXPECT_TRUE(target.logged("CPURead 2 0x1"));
    EXPECT_EQ(vec->CPURead(agent, 6, 1, values), 0);
    EXPECT_TRUE(target.logged("CPURead 22 0x1"));
    EXPECT_EQ(vec->CPUWrite(agent, 0x13, 1, values), 0);
    EXPECT_TRUE(target.logged("CPUWrite 19 0x1"));  // 0x13 already has the bit

    QEVHandle point = 0;
    // The 0xDEAD argument has no counterpart in the call the older target logs.
    EXPECT_EQ(vec->SetBreak(agent, 0x8000, 0, 0, 0xDEAD, &point), 0);
    EXPECT_TRUE(target.logged("SetBreak 0x8000 0 0"));
    QEVHandle module = 0, stopped = 0;
    // The older target names module 77, but the caller gets the converter's own handle back, since
    // that is the only module it knows. The point handle passes through untouched.
    target.stops.push_back(stop_with(143, QEVHandle(77), point));
    EXPECT_EQ(vec->Execute(agent, &module, 1, &stopped), 143);
    EXPECT_EQ(module, agent);  // the state is the module that stopped
    EXPECT_EQ(stopped, point);

    QEVModuleDesc rows[32] = {};
    // Goes in as the room in rows and comes back as the number of rows filled.
    uint32_t capacity = 32;
    EXPECT_EQ(vec->Info(agent, QEVInfo_Modules, &capacity, rows), 0);
    EXPECT_EQ(capacity, 1u);
    EXPECT_STREQ(rows[0].type, "ZEL");
    EXPECT_STREQ(rows[0].name, "ZEL1");
    EXPECT_EQ(rows[0].vector, nullptr);
    EXPECT_EQ(rows[0].handle, agent);
    EXPECT_EQ(vec->Info(agent, QEVInfo_Modifiable, nullptr, nullptr), 0);
    // The converter answers this code with 0 itself, and the target is not asked. Codes it does
    // not handle go down, as the next call shows.
    EXPECT_FALSE(target.logged("Info 0x5a 29"));
    EXPECT_EQ(vec->Info(agent, 12345, nullptr, nullptr), 254);  // forwarded; the fake does not know it
    EXPECT_TRUE(target.logged("Info 0x5a 12345"));
}

// Nothing is logged before the mask is set. With 0x80 each of the three calls adds one line, and
// with 0x100, which lacks that bit, they add none.
TEST_F(Converter, LogMaskSwitchesEveryLine) {
    create();
    ASSERT_EQ(open_cold(), 0);
    uint32_t n = 4;
    uint8_t bytes[4] = {};
    vec->Read(agent, 0x100, bytes, &n, 3);
    EXPECT_EQ(debug_lines(), 0u);
    vec->Info(agent, QEVInfo_SetLog, reinterpret_cast<void *>(uintptr_t(0x80)), nullptr);
    EXPECT_TRUE(host.logged("DebugPrint Conv: QEV_Info: QEVInfo_SetLog: 0x00000080"));
    // The new mask is also passed down to the older target, besides being kept by the converter.
    EXPECT_TRUE(target.logged("Info 0x5a 2049"));
    // Taken after the SetLog call, which logs a line of its own.
    size_t before = debug_lines();
    n = 4;
    vec->Read(agent, 0x100, bytes, &n, 3);
    EXPECT_TRUE(host.logged("DebugPrint Conv: QEV_Read(0x00000100, 4, 3)"));
    uint32_t v[1];
    vec->CPURead(agent, 6, 1, v);
    // The line shows mode 6 as the caller gave it, not the 22 that is sent down.
    EXPECT_TRUE(host.logged("DebugPrint Conv: QEV_CPURead(0x06, 0x00000001)"));
    QEVHandle m = 0, p = 0;
    target.stops.push_back(stop_with(0));
    vec->Step(agent, &m, 0, 3, &p);
    EXPECT_TRUE(host.logged("DebugPrint Conv: QEV_Step(F, 3)"));
    EXPECT_EQ(debug_lines(), before + 3);
    vec->Info(agent, QEVInfo_SetLog, reinterpret_cast<void *>(uintptr_t(0x100)), nullptr);
    before = debug_lines();
    n = 4;
    vec->Read(agent, 0x100, bytes, &n, 3);
    vec->CPURead(agent, 6, 1, v);
    EXPECT_EQ(debug_lines(), before);
}

// First a zero handle: calls that return a code give 128, the error text gives 0 and the name
// lists give null. Then an older vector with nothing but an open: each call has its own fallback
// code, and none may jump through a null slot.
TEST_F(Converter, NullStateAndMissingProcedures) {
    const QEVProcVec *v = QEVConv_Vector();
    uint32_t n = 0, words[4] = {};
    QEVHandle h = 0;
    char text[16];
    EXPECT_EQ(v->Read(0, 0, words, &n, 0), 128);
    EXPECT_EQ(v->Open(0, 1, nullptr, nullptr, nullptr), 128);
    EXPECT_EQ(v->Info(0, QEVInfo_Modules, &n, nullptr), 128);
    EXPECT_EQ(v->SetBreak(0, 0, 0, 0, 0, &h), 128);
    EXPECT_EQ(v->ErrMess(0, text, sizeof text, 300), 0);
    EXPECT_EQ(v->CPUNames(0), nullptr);
    EXPECT_EQ(v->DriverNames(0), nullptr);

    // The vector is emptied before create(), so the converter never sees the full one.
    older.vec = QEV10ProcVec{};
    older.vec.open = FakeTarget10(target).vec.open;  // only an open
    // The temporary that lent its open procedure is gone by now, so the static pointer is set to
    // the fake that lasts.
    FakeTarget10::current = &older;
    create();
    ASSERT_EQ(open_cold(), 0);
    // The calls run while the array is being filled, from first row to last, and the loop below
    // only compares stored answers. The close therefore has to stay last.
    struct Case {
        const char *what;
        int answer, expected;
    } cases[] = {
        {"read", vec->Read(agent, 0, words, &n, 0), 254},
        {"write", vec->Write(agent, words, 0, &n, 0), 254},
        {"cpu read", vec->CPURead(agent, 0, 1, words), 254},
        {"cp write", vec->CPWrite(agent, 1, 1, words), 254},
        {"set break", vec->SetBreak(agent, 0, 0, 0, 0, &h), 148},
        {"clear break", vec->ClearBreak(agent, 1), 145},
        {"set watch", vec->SetWatch(agent, 0, 0, 0, 0, 0, &h), 148},
        {"clear watch", vec->ClearWatch(agent, 1), 145},
        {"execute", vec->Execute(agent, &h, 0, &h), 254},
        {"info", vec->Info(agent, 2048, words, nullptr), 254},
        {"inquiry", vec->PointInquiry(agent, words, 0, 0, words), 145},
        {"add config", vec->AddConfig(agent, 8), 254},
        {"select", vec->SelectConfig(agent, 0, "x", 0, 0, words), 254},
        {"load agent", vec->LoadAgent(agent, 0, 0, nullptr, nullptr), 254},
        {"err mess", vec->ErrMess(agent, text, sizeof text, 300), 0},
        {"close", vec->Close(agent), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
    vec->TargetIsDead(agent);
    EXPECT_EQ(vec->CPUNames(agent), nullptr);
}

// Takes settings from text to the 1.0 block and back. The suffix M depends on the setting: 2M of
// memory is 2 * 1024 * 1024, while a speed of 20M is 20000000. An empty value and a missing one
// both give a null string.
TEST_F(Converter, ConfigBlockFromTheStore) {
    const char *lines[] = {"BYTESEX=big",          "FPE=FALSE",        "MEMORYSIZE=2M",
                           "CPUSPEED=20M",         "SERIALPORT=2",     "SERIALLINESPEED=9600",
                           "ETHERNETTARGET=host1", "PROCESSOR=zel9",   "DRIVER=3",
                           "HEARTBEAT=TRUE",       "MEMCONFIGTOLOAD=", "RESET=TRUE",
                           "TARGETNAME=board"};
    for (const char *l : lines) zel::toolconf_define_line(config, l);
    create();
    const QEV10Config &c = *QEVConv_ConfigOf(state);
    // The block sits at the very start of the state, so both have the same address.
    EXPECT_EQ(static_cast<const void *>(&c), static_cast<const void *>(state));
    EXPECT_EQ(c.byte_sex, 1u);
    EXPECT_EQ(c.fpe, 0u);
    EXPECT_EQ(c.memory_size, 2u * 1024 * 1024);
    EXPECT_EQ(c.cpu_speed, 20000000u);
    EXPECT_EQ(c.serial_port, 2u);
    EXPECT_EQ(c.serial_line_speed, 9600u);
    EXPECT_STREQ(c.ethernet_target, "host1");
    EXPECT_EQ(c.processor, 1u);  // the second name, case ignored
    EXPECT_EQ(c.driver, 3u);     // not a name: the number
    EXPECT_EQ(c.heartbeat, 1u);
    EXPECT_EQ(c.mem_config_to_load, nullptr);
    EXPECT_EQ(c.config_to_load, nullptr);
    EXPECT_EQ(c.flags, uint32_t(QEV10Flag_Reset));
    EXPECT_STREQ(c.target_name, "board");
    ASSERT_EQ(open_cold(), 0);
    // The older target's open was given the processor number read from the store.
    EXPECT_EQ(older.seen_config.processor, 1u);

    // A fresh table, so whatever is found in it was put there by QEVConv_WriteConfig. Names come
    // back in the list's spelling and sizes in plain bytes. The target name is not written, nor is
    // a string that is null.
    zel::toolconf_table *back = zel::toolconf_new(-1);
    QEVConv_WriteConfig(state, back);
    EXPECT_STREQ(zel::toolconf_lookup(back, "PROCESSOR"), "ZEL9");
    EXPECT_STREQ(zel::toolconf_lookup(back, "BYTESEX"), "B");
    EXPECT_STREQ(zel::toolconf_lookup(back, "MEMORYSIZE"), "2097152");
    EXPECT_STREQ(zel::toolconf_lookup(back, "FPE"), "FALSE");
    EXPECT_STREQ(zel::toolconf_lookup(back, "DRIVER"), "3");  // beyond the list: a number
    EXPECT_STREQ(zel::toolconf_lookup(back, "RESET"), "TRUE");
    EXPECT_STREQ(zel::toolconf_lookup(back, "LLSYMSNEEDPREFIX"), "FALSE");
    EXPECT_EQ(zel::toolconf_lookup(back, "TARGETNAME"), nullptr);
    EXPECT_EQ(zel::toolconf_lookup(back, "MEMCONFIGTOLOAD"), nullptr);
    zel::toolconf_free(back);
}

// With an empty store and no older vector, the fields take their defaults. The name lists come
// from the target, so the lookups have to cope with a bad count or a null array.
TEST_F(Converter, DefaultsAndSpoiledNameLists) {
    QEV10Config c{};
    QEVConv_ReadConfig(nullptr, config, &c);
    EXPECT_EQ(c.byte_sex, 2u);
    EXPECT_EQ(c.fpe, 1u);
    EXPECT_EQ(c.processor, 0u);

    // A list with null names and a count far beyond its array.
    older.processor_ptrs = {nullptr, "ZELX"};
    older.processor_list = {2, older.processor_ptrs.data()};
    // The null name at index 0 is skipped and the search goes on to index 1, ignoring case.
    EXPECT_EQ(QEVConv_NameIndex(older.vec.processor_names, "zelx"), 1u);
    EXPECT_EQ(QEVConv_NameAt(older.vec.processor_names, 0), nullptr);
    // A negative count makes the list empty, so the text is read as a number instead; the 0x
    // prefix gives 16.
    older.processor_list = {-5, older.processor_ptrs.data()};
    EXPECT_EQ(QEVConv_NameIndex(older.vec.processor_names, "0x10"), 16u);
    EXPECT_EQ(QEVConv_NameAt(older.vec.processor_names, 0), nullptr);
    older.processor_list = {1, nullptr};
    // A null array is treated as an empty list whatever its count says, and a null name gives 0.
    EXPECT_EQ(QEVConv_NameIndex(older.vec.processor_names, "7"), 7u);
    EXPECT_EQ(QEVConv_NameIndex(older.vec.processor_names, nullptr), 0u);
}

}  // namespace
}  // namespace zeltest
