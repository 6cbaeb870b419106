// The fake target loaded as a real shared object starts the toolbox.
#include <gtest/gtest.h>

#include "dbg/run/breakpoints.h"
#include "dbg/run/execution.h"
#include "dbg/run/memory.h"
#include "dbg/target/qev_converter.h"
#include "dbg/target/target_binding.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/module_double.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

namespace zeltest {
namespace {

// Loads a fake target of the build through the loader: its vector, or
// null when an entry is missing or its version is not 150.
const QEVProcVec *load_target(const char *path, void **lib) {
    *lib = zel::dl_load(path);
    // On failure *lib tells the two cases apart: null when the library did not load, set when it
    // loaded but has no usable entries. In the second case the caller still holds the handle.
    if (!*lib) return nullptr;
    auto version = reinterpret_cast<WinQEV_GetVersionFn>(zel::dl_symbol(*lib, kWinQEV_GetVersion));
    auto get_vector = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(*lib, kWinQEV_GetQEVProcVec));
    // Both pointers are tested before version() is called, and the vector is fetched for 150
    // alone. The older generation exports its vector under the same name with another struct type,
    // so calling it through this signature would hand back a wrong layout.
    return version && get_vector && version() == 150 ? get_vector() : nullptr;
}

// Takes one session from start to end through a library: raw memory access, a raw breakpoint
// handle, then a program run to a breakpoint and on to its end.
TEST(FakeQevSharedObject, StartReadWritePointsAndFinalise) {
    load_test_catalogue();
    void *lib = nullptr;
    const QEVProcVec *vector = load_target(ZEL_BIN_DIR "/fake_qev.so", &lib);
    ASSERT_NE(vector, nullptr);
    EXPECT_STREQ(vector->name, "FakeQEV");

    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(config, &host.record, CaptureHost::result_hook, vector, &state, nullptr), 0);
    EXPECT_STREQ(Dbg_ProcessorName(state), "fake");
    EXPECT_EQ(state->module_handle, 1u);

    // Six bytes go to 0x8000-0x8005 and eight are read from 0x7FFF-0x8006. The extra byte on each
    // side was not written and must read 0, so a shift by one or an overrun would show.
    const uint8_t out[6] = {1, 2, 3, 4, 5, 6};
    uint32_t n = sizeof out;
    EXPECT_EQ(Dbg_QEVWrite(state, out, 0x8000, &n, 1), 0);
    uint8_t in[8] = {};
    n = sizeof in;
    EXPECT_EQ(Dbg_QEVRead(state, 0x7FFF, in, &n, 1), 0);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0}));

    QEVHandle point = 0;
    ASSERT_EQ(Dbg_QEVSetBreak(state, 0x8000, 0, 0, &point), 0);
    EXPECT_NE(point, QEVHandle(-1));
    EXPECT_EQ(Dbg_QEVClearBreak(state, point), 0);
    // The first clear used up the handle, so clearing it again must answer an error and not
    // succeed quietly.
    EXPECT_EQ(Dbg_QEVClearBreak(state, point), 145);

    // Go to an address breakpoint and read the program's own word there.
    ModuleDouble module(state);
    // Set by hand, as nothing has run in this session yet.
    state->program_state = 4;
    // The word is stored before the breakpoint goes on the same address. Reading it back after the
    // stop then shows that the point did not change what the program's memory reads as.
    ASSERT_EQ(Dbg_WriteWord(state, 0x8010, 0xE1A00000), 0);
    BreakPosition at{};
    at.kind = BreakPos_Address;
    at.address = 0x8010;
    ASSERT_EQ(Dbg_SetBreakPoint32(state, &at, 1, nullptr, nullptr, 0), 0);
    int ps = -1;
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, 1);
    uint32_t word = 0;
    EXPECT_EQ(Dbg_ReadWord(state, &word, 0x8010), 0);
    EXPECT_EQ(word, 0xE1A00000u);
    // The same position that set the breakpoint deletes it. With nothing left to stop at, the next
    // Go has to reach the end of the program.
    ASSERT_EQ(Dbg_DeleteBreakPoint(state, &at), 0);
    ASSERT_EQ(Dbg_Go(state, &ps), 0);
    EXPECT_EQ(ps, 5);  // the program ran to its end

    // The order matters: the vector and its procedures live inside the library, so the toolbox is
    // finalised first and the library unloaded last.
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
    zel::dl_free(lib);
}

TEST(FakeQevSharedObject, OlderGenerationThroughTheConverter) {
    load_test_catalogue();
    void *lib = zel::dl_load(ZEL_BIN_DIR "/fake_qev10.so");
    ASSERT_NE(lib, nullptr);
    auto version = reinterpret_cast<WinQEV_GetVersionFn>(zel::dl_symbol(lib, kWinQEV_GetVersion));
    // The export name is the same in both generations, so the cast must follow the version: 1
    // here, which means the older vector type.
    auto get_vector = reinterpret_cast<const QEV10ProcVec *(*)()>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
    auto get_target = reinterpret_cast<FakeTarget *(*)()>(zel::dl_symbol(lib, "FakeQEV10_Target"));
    ASSERT_TRUE(version && get_vector && get_target);
    EXPECT_EQ(version(), 1);

    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    // Has to be in the table before the converter is created from it. The name becomes processor
    // number 1 in the converter's configuration, and writing that back at the end of the test must
    // give the name again.
    zel::toolconf_define_line(config, "PROCESSOR=ZEL9");
    const QEVProcVec *vector = nullptr;
    QEVConverterState *conv = QEVConv_Create(get_vector(), &vector, config);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(QEVConv_ConfigOf(conv)->processor, 1u);
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(config, &host.record, CaptureHost::result_hook, vector, &state, nullptr), 0);
    EXPECT_STREQ(Dbg_ProcessorName(state), "ZEL1");
    EXPECT_EQ(state->next, nullptr);

    const uint8_t out[4] = {9, 8, 7, 6};
    uint32_t n = sizeof out;
    EXPECT_EQ(Dbg_QEVWrite(state, out, 0x9000, &n, 1), 0);
    uint8_t in[4] = {};
    n = sizeof in;
    EXPECT_EQ(Dbg_QEVRead(state, 0x9000, in, &n, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 4), std::vector<uint8_t>(out, out + 4));
    uint32_t r0 = 0;
    // Mode 6 arrives in the target's log as 22, which is 6 + 16, while mask 0x1, r0 alone, arrives
    // unchanged.
    EXPECT_EQ(Dbg_QEVCPURead(state, 6, 1, &r0), 0);
    EXPECT_TRUE(get_target()->logged("CPURead 22 0x1"));

    zel::toolconf_table *back = zel::toolconf_new(-1);
    QEVConv_WriteConfig(conv, back);
    EXPECT_STREQ(zel::toolconf_lookup(back, "PROCESSOR"), "ZEL9");
    zel::toolconf_free(back);

    // Taken down from the outside in: the toolbox calls through the converter's vector, and the
    // converter refers to the vector inside the library.
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    QEVConv_Delete(conv);
    zel::toolconf_free(config);
    zel::dl_free(lib);
}

// The Zel and Ossia target: both processors open, the Ossia's registers
// read and it stops at its own breakpoint.
TEST(FakeQevSharedObject, ZelAndOssiaProcessors) {
    load_test_catalogue();
    void *lib = nullptr;
    const QEVProcVec *vector = load_target(ZEL_BIN_DIR "/ossia_target.so", &lib);
    ASSERT_NE(vector, nullptr);

    CaptureHost host;
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(nullptr, &host.record, CaptureHost::result_hook, vector, &state, nullptr), 0);
    EXPECT_STREQ(Dbg_ProcessorName(state), "ZEL_1");
    // Processors form a list through `next`; the second module of the target is the second entry.
    ProcessorState *osa = state->next;
    ASSERT_NE(osa, nullptr);
    EXPECT_STREQ(Dbg_ProcessorName(osa), "osa_1");
    EXPECT_EQ(osa->kind_tag, Dbg_KindOssia);

    const RegisterDesc *rows = nullptr;
    int count = 0;
    ASSERT_EQ(Dbg_RegisterNames(osa, &rows, &count, nullptr, Dbg_CurrentMode(osa), Dbg_CurrentMode(osa)), 0);
    EXPECT_EQ(count, 18);
    // Sized for the index checked below: the status sits at 33, well past the 18 rows that have
    // names.
    uint32_t values[34] = {};
    ASSERT_EQ(Dbg_ReadModeRegisters(osa, values, 1, 1), 0);
    EXPECT_EQ(values[33], 5u);  // the status

    osa->program_state = PS_Interrupted;  // as after a first run
    BreakPosition at{};
    at.kind = BreakPos_Address;
    at.address = 0x20;
    ASSERT_EQ(Dbg_SetBreakPoint32(osa, &at, 1, nullptr, nullptr, 0), 0);
    int ps = -1;
    ASSERT_EQ(Dbg_Go(osa, &ps), 0);
    EXPECT_EQ(ps, PS_Breakpoint);
    EXPECT_EQ(osa->ops.CurrentPC(osa), 0x20u);

    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::dl_free(lib);
}

// Two front ends' rules: one takes every version (150 as it is, the rest
// converted), the other only 1 to 150 and nothing without the export.
int take_all(int exported, int32_t version) {
    // A library without the version export is still accepted here, as unversioned; one_to_150
    // refuses it.
    if (!exported) return QevDriver_Unversioned;
    return version == 150 ? QevDriver_QEV15 : QevDriver_QEV10;
}
// The two rules part between 1 and 150: for version 100 this one answers QEV15 where take_all
// answers QEV10. 0 and 151 are refused here, while take_all converts them.
int one_to_150(int exported, int32_t version) {
    if (!exported || version < 1 || version > 150) return QevDriver_Refused;
    return version == 1 ? QevDriver_QEV10 : QevDriver_QEV15;
}
// Gives the table a library that loads and is then turned down, which is a different result from
// one that cannot be loaded.
int refuse_all(int, int32_t) { return QevDriver_Refused; }

TEST(TargetBinding, VersionRulesAndGenerations) {
    // Generation and type are what the record must hold afterwards. Results other than Bound leave
    // it Unversioned, and the type name is compared for QEV15 rows alone, so "" in the others is a
    // filler.
    struct Case {
        const char *file;
        QevVersionRule rule;
        int result, generation;
        const char *type;
    } cases[] = {
        {ZEL_BIN_DIR "/fake_qev.so", take_all, QevBind_Bound, QevDriver_QEV15, "FakeQEV"},
        {ZEL_BIN_DIR "/fake_qev.so", one_to_150, QevBind_Bound, QevDriver_QEV15, "FakeQEV"},
        {ZEL_BIN_DIR "/fake_qev10.so", take_all, QevBind_Bound, QevDriver_QEV10, ""},
        {ZEL_BIN_DIR "/fake_qev10.so", one_to_150, QevBind_Bound, QevDriver_QEV10, ""},
        {ZEL_BIN_DIR "/fake_qev.so", refuse_all, QevBind_Refused, QevDriver_Unversioned, ""},
        {ZEL_BIN_DIR "/no_such_driver.dll", take_all, QevBind_NotLoaded, QevDriver_Unversioned, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QevDriver driver;
        EXPECT_EQ(Dbg_BindDriver(c.file, c.rule, &driver), c.result);
        EXPECT_EQ(driver.generation, c.generation);
        EXPECT_EQ(driver.vector != nullptr, c.result == QevBind_Bound);
        // A refused driver stays loaded; its exports are still reachable.
        EXPECT_EQ(driver.module != nullptr, c.result != QevBind_NotLoaded);
        EXPECT_EQ(Dbg_DriverExport(&driver, kWinQEV_GetVersion) != nullptr, c.result != QevBind_NotLoaded);
        if (c.generation == QevDriver_QEV15) {
            EXPECT_EQ(Dbg_DriverTypeName(&driver), c.type);
        }
        // Release is called after each result, also when nothing was loaded. Afterwards an export
        // lookup must answer null and not reach into a library that is gone.
        Dbg_ReleaseDriver(&driver);
        EXPECT_EQ(driver.module, nullptr);
        EXPECT_EQ(Dbg_DriverExport(&driver, kWinQEV_GetVersion), nullptr);
    }
}

// Each generation's lists come from its own slots, and only the older
// generation gets the converter in front of it.
TEST(TargetBinding, NameListsAndTheToolboxVector) {
    load_test_catalogue();
    QevDriver current, older;
    ASSERT_EQ(Dbg_BindDriver(ZEL_BIN_DIR "/fake_qev.so", take_all, &current), QevBind_Bound);
    ASSERT_EQ(Dbg_BindDriver(ZEL_BIN_DIR "/fake_qev10.so", take_all, &older), QevBind_Bound);
    // The record keeps its vector under the current type for both generations, so an older one
    // must be cast back before its slots are read. Optional slots may be null, and the list
    // functions must then answer null.
    auto *v10 = reinterpret_cast<const QEV10ProcVec *>(older.vector);
    EXPECT_EQ(Dbg_DriverProcessorNames(&older), v10->processor_names ? v10->processor_names() : nullptr);
    EXPECT_EQ(Dbg_DriverNames(&older), v10->driver_names ? v10->driver_names() : nullptr);
    EXPECT_EQ(Dbg_DriverNames(&current), current.vector->DriverNames ? current.vector->DriverNames(0) : nullptr);

    zel::toolconf_table *config = zel::toolconf_new(-1);
    // Starts as a non-null dummy, so the null check below proves that the call clears it for a
    // driver that needs no converter.
    QEVConverterState *conv = reinterpret_cast<QEVConverterState *>(1);
    EXPECT_EQ(Dbg_DriverToolboxVector(&current, config, &conv), current.vector);
    EXPECT_EQ(conv, nullptr);
    const QEVProcVec *wrapped = Dbg_DriverToolboxVector(&older, config, &conv);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(wrapped, QEVConv_Vector());
    EXPECT_EQ(conv->older, v10);

    CaptureHost host;
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(config, &host.record, CaptureHost::result_hook, wrapped, &state, nullptr), 0);
    EXPECT_STREQ(Dbg_ProcessorName(state), "ZEL1");
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    // Must come before `older` is bound again: that bind releases the library holding the vector
    // the converter points to.
    QEVConv_Delete(conv);
    zel::toolconf_free(config);

    // Binding again releases what the record held.
    ASSERT_EQ(Dbg_BindDriver(ZEL_BIN_DIR "/fake_qev.so", one_to_150, &older), QevBind_Bound);
    EXPECT_EQ(older.generation, QevDriver_QEV15);
    Dbg_ReleaseDriver(&older);
    Dbg_ReleaseDriver(&current);
}

}  // namespace
}  // namespace zeltest
