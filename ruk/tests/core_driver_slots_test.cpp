// RUK's driver slots: the version rule on the tests' driver, the QEV 1.0
// converter, the real drivers, files that are no driver, the name tried in
// the program directory, and the wrappers of the optional exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dbg/target/qev_converter.h"
#include "gui/tests/scripted_ui.h"
#include "platform/dynlib.h"
#include "ruk/core/driver_slots.h"
#include "ruk/tests/test_driver.h"
#include "runtime/toolconf.h"

namespace zel::ruk {
namespace {

// Ends in a slash, so file names are appended to it directly. DriverSlots gets the same string,
// and the names the slots record are compared with it as their prefix.
const std::string kBin = ZEL_BIN_DIR "/";

// The boxes, the store and the slots of one test. The slots refer to ui, so ui is declared before
// them and outlives them.
struct DriverSlotsTest : ::testing::Test {
    gui::ScriptedUi ui;
    toolconf_table *store = toolconf_new(-1);
    DriverSlots slots{ui, kBin};
    ~DriverSlotsTest() override {
        // The drivers go before the store, because they were bound and started with it.
        slots.FreeAll();
        toolconf_free(store);
    }
    // The tests' driver's state, reached through a reference of our own.
    RukTestDriver *Driver(void *&module) {
        module = dl_load((kBin + "ruk_test_driver.so").c_str());
        return TestDriverState(module);
    }
};

TEST_F(DriverSlotsTest, VersionsOneToHundredFiftyAreTakenOthersRefused) {
    void *module = nullptr;
    RukTestDriver *d = Driver(module);
    ASSERT_NE(d, nullptr);
    // The limits and their neighbours: 1 and 150 are taken, 0 and 151 refused. Version 2 is the
    // first that needs no converter.
    struct Case {
        int version, answer;
        bool converter;
    } cases[] = {{1, 1, true}, {2, 1, false}, {150, 1, false}, {0, -1, false}, {151, -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // Empties the slot of the round before; on the first round it is empty already. Our own
        // reference keeps the library mapped meanwhile, so d stays usable.
        slots.Release(slots.connection);
        ResetTestDriver(module);
        // Set after the reset and before the bind, which reads it.
        d->version = c.version;
        ui.boxes.clear();
        EXPECT_EQ(slots.BindQevDriver(kBin + "ruk_test_driver.so", kConnectionSlot, store), c.answer);
        EXPECT_EQ(slots.connection.converter != nullptr, c.converter);
        EXPECT_FALSE(slots.connection.empty());  // a refused driver stays loaded in its slot
        if (c.answer == 1) {
            EXPECT_TRUE(ui.boxes.empty());
            // With a converter the slot shows the converter's vector in place of the driver's own,
            // so callers work with one form.
            EXPECT_EQ(slots.connection.vector, c.converter ? QEVConv_Vector() : &d->target->vec);
        } else {
            // A refusal leaves no vector to call, although the library still occupies the slot.
            EXPECT_EQ(slots.connection.vector, nullptr);
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, "Driver version mismatch");
            EXPECT_EQ(ui.boxes[0].text, "This version of the ZEL Debugger for Windows cannot use this driver (" + kBin +
                                            "ruk_test_driver.so), please contact your supplier for a newer version.");
        }
    }
    // The slots let go first, while our reference still holds the state that the reset writes to.
    slots.FreeAll();
    ResetTestDriver(module);
    dl_free(module);
}

TEST_F(DriverSlotsTest, RealDriversAndTheOlderFakeBind) {
    struct Case {
        const char *file;
        bool converter;
    } cases[] = {{"zelulate.so", false}, {"farlink.so", false}, {"gateway.so", false}, {"fake_qev10.so", true}};
    // The slot is not released between rounds, so a bind has to replace the driver that is there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(slots.BindQevDriver(kBin + c.file, kConnectionSlot, store), 1);
        EXPECT_NE(slots.connection.vector, nullptr);
        EXPECT_EQ(slots.connection.converter != nullptr, c.converter);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Tells the two failures apart: 0 for a file that cannot be loaded, which leaves the slot empty,
// and -1 for a library that loads but is refused as a driver.
TEST_F(DriverSlotsTest, FilesThatAreNoDriver) {
    namespace fs = std::filesystem;
    // The process id keeps test runs in parallel from sharing the file.
    const fs::path text = fs::path(::testing::TempDir()) / ("not_a_driver_" + std::to_string(getpid()) + ".so");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // bind tries it.
    std::ofstream(text) << "not an object\n";
    EXPECT_EQ(slots.BindQevDriver(text.string(), kConfigurationSlot, store), 0);
    EXPECT_TRUE(slots.configuration.empty());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Cannot load QEV driver.");
    EXPECT_EQ(ui.boxes[0].caption, "QEV Driver load failed");
    fs::remove(text);

    // Loads, but exports nothing of a driver; or a vector without a version.
    for (const char *file : {"CUSTOM.so", "ruk_bare_driver.so"}) {
        SCOPED_TRACE(file);
        ui.boxes.clear();
        EXPECT_EQ(slots.BindQevDriver(kBin + file, kConfigurationSlot, store), -1);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, "Driver version mismatch");
    }
}

TEST_F(DriverSlotsTest, NameTriedInTheProgramDirectory) {
    EXPECT_EQ(slots.BindQevDriver("ruk_test_driver", kConnectionSlot, store), 1);
    EXPECT_EQ(slots.connection.file, kBin + "ruk_test_driver.dll");
    EXPECT_EQ(slots.BindQevDriver("ruk_test_driver.DLL", kConnectionSlot, store), 1);
    EXPECT_EQ(slots.connection.file, kBin + "ruk_test_driver.DLL");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DriverSlotsTest, WrappersCallTheOptionalExports) {
    void *module = nullptr;
    RukTestDriver *d = Driver(module);
    ResetTestDriver(module);
    ASSERT_EQ(slots.BindQevDriver(kBin + "ruk_test_driver.so", kConnectionSlot, store), 1);
    EXPECT_EQ(slots.QevDriverInitialise(nullptr, store), 1);
    // The driver's own answer has to come back through the wrapper, a failure included.
    d->initialise_answer = 0;
    EXPECT_EQ(slots.QevDriverInitialise(nullptr, store), 0);
    EXPECT_EQ(slots.QevDriverIdle(), 1);
    EXPECT_EQ(slots.AciCommand("reset"), 7);
    slots.QevDriverSetStopping(1);
    slots.QevDriverZeroProgressValues();

    int symbols = 0;
    EXPECT_EQ(slots.QevDriverDownload("prog.elf", symbols), 1);
    EXPECT_EQ(symbols, 0);  // the driver left the image to the debugger
    d->driver_loads_image = true;
    // An empty name reaches the driver as no name at all: the log below has "Download 1 (none)"
    // where a named image gives "Download 3 prog.elf".
    EXPECT_EQ(slots.QevDriverDownload("", symbols), 1);
    EXPECT_EQ(symbols, 1);
    d->download_answer = 0;
    EXPECT_EQ(slots.QevDriverDownload("prog.elf", symbols), 0);
    // The whole log in order. The bind itself fetched the vector, hence the first entry; the idle
    // call leaves none, and the Initialise that answered 0 is noted like the one that answered 1.
    EXPECT_EQ(d->log, (std::vector<std::string>{"GetQEVProcVec", "Initialise store", "Initialise store", "ACI reset",
                                                "SetStopping 1", "ZeroProgressValues", "Download 3 prog.elf",
                                                "Download 1 (none)", "Download 3 prog.elf"}));

    // A version-1 driver starts with the converter's block, not the store.
    slots.Release(slots.connection);
    ResetTestDriver(module);
    d->version = 1;
    ASSERT_EQ(slots.BindQevDriver(kBin + "ruk_test_driver.so", kConnectionSlot, store), 1);
    ASSERT_NE(slots.connection.converter, nullptr);
    EXPECT_EQ(slots.QevDriverInitialise(nullptr, store), 1);
    EXPECT_EQ(d->log.back(), "Initialise store");  // a block, not none

    // Without the exports: started, nothing downloaded, no command.
    ASSERT_EQ(slots.BindQevDriver(kBin + "ruk_bare_driver.so", kConnectionSlot, store), -1);
    // The refused driver still holds the slot, and this bind has to push it out.
    ASSERT_EQ(slots.BindQevDriver(kBin + "zelulate.so", kConnectionSlot, store), 1);
    EXPECT_EQ(slots.QevDriverInitialise(nullptr, store), 1);
    // Starts at 1, so the check after the call would notice a wrapper that clears it when there is
    // no export to ask.
    symbols = 1;
    EXPECT_EQ(slots.QevDriverDownload("prog.elf", symbols), 1);
    EXPECT_EQ(symbols, 1);
    EXPECT_EQ(slots.AciCommand("x"), 0);
    EXPECT_EQ(slots.QevDriverIdle(), 0);
    slots.FreeAll();
    ResetTestDriver(module);
    dl_free(module);
}

TEST_F(DriverSlotsTest, ConfigurationSlotTakenOverKeepsItsOwnReference) {
    ASSERT_EQ(slots.BindQevDriver(kBin + "ruk_test_driver.so", kConfigurationSlot, store), 1);
    // Kept to show that the connection slot gets this same vector, not a new one.
    const QEVProcVec *vector = slots.configuration.vector;
    slots.TakeOverConfiguration();
    EXPECT_EQ(slots.connection.vector, vector);
    // Rebinding the configuration slot frees its reference only.
    ASSERT_EQ(slots.BindQevDriver(kBin + "zelulate.so", kConfigurationSlot, store), 1);
    EXPECT_EQ(slots.configuration.file, kBin + "zelulate.so");
    ASSERT_NE(slots.connection.vector, nullptr);
    // Reads through the vector into the library. Without a reference of its own the connection
    // slot would point at unmapped memory once the configuration slot was bound anew.
    EXPECT_STRNE(slots.connection.vector->name, "");  // still mapped
    EXPECT_EQ(slots.QevDriverIdle(), 0);              // the kept entries are zelulate's now
}

}  // namespace
}  // namespace zel::ruk
