// WinQEV_Config of gateway.so offscreen: dialog 101 through the Qt view
// gateway_ui.so, "Set" opening 102 with the fake probe's cores, OK storing
// the settings, the window frame's close storing nothing; screenshots for
// a person to see.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "cmake/test_files.h"
#include "razevoz/tests/view_steps.h"
#include "platform/dynlib.h"
#include "razprobe.h"
#include "runtime/toolconf.h"

namespace {

using zel_test::Shot;
using zel_test::WhenShown;
using ConfigFn = int32_t (*)(zel::toolconf_table *, void *);

// Finds a control by its Qt object name, which in these dialogs is the control's number as text.
// EXPECT_NE only records a failure with the id and goes on, so a missing control still comes back
// as null.
template <class W>
W *Child(QDialog *d, const char *id) {
    W *w = d->findChild<W *>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Each test gets its own probe, settings table and temporary home, so nothing one test stores can
// reach another.
struct ConfigView : ::testing::Test {
    razprobe::Probe probe;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    std::filesystem::path home;
    std::string address;
    ConfigFn winqev_config = nullptr;

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/gwui.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        // Set before a dialog is opened, so that gateway.ini lands under the temporary home, where
        // the tests look for it.
        setenv("XDG_CONFIG_HOME", dir, 1);
        ASSERT_TRUE(probe.start());
        probe.with_script([](razprobe::Script &s) { s.cores = {"Jacana", "Lapwing", "Merlin"}; });
        address = "127.0.0.1:" + std::to_string(probe.port());
        zel::toolconf_replace_string(config, "ETHERNETTARGET", address.c_str());
        zel::toolconf_replace_string(config, "Razevoz_Timeout", "3000");
        void *gw = zel::dl_load(ZEL_BIN_DIR "/gateway.so");
        ASSERT_NE(gw, nullptr);
        winqev_config = reinterpret_cast<ConfigFn>(zel::dl_symbol(gw, "WinQEV_Config"));
        ASSERT_NE(winqev_config, nullptr);
    }
    void TearDown() override {
        zel::toolconf_free(config);
        std::filesystem::remove_all(home);
    }
    // An absent key reads as "<unset>", which keeps it apart from an empty value and keeps a null
    // pointer out of the string.
    std::string get(const char *key) {
        const char *v = zel::toolconf_lookup(config, key);
        return v ? v : "<unset>";
    }
};

TEST_F(ConfigView, SetOffersTheProbesCoresAndOkStoresTheSettings) {
    // The steps are set up before winqev_config is called further down, because they run while
    // that call has the dialog open.
    WhenShown("dialog_101", [&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Razevoz Remote Configuration");
        EXPECT_EQ(Child<QLineEdit>(d, "1000")->text().toStdString(), address);
        EXPECT_TRUE(Child<QLineEdit>(d, "1000")->isReadOnly());
        EXPECT_EQ(Child<QLineEdit>(d, "1008")->text(), "");
        EXPECT_EQ(Child<QLineEdit>(d, "1012")->text(), "2.5 MHz");
        // The three fields only show: they look it, and the dialog tells how they change.
        for (const char *id : {"1000", "1008", "1012"}) {
            auto *field = Child<QLineEdit>(d, id);
            EXPECT_TRUE(field->isReadOnly()) << id;
            EXPECT_EQ(field->palette().color(QPalette::Base), d->palette().color(QPalette::Window)) << id;
        }
        bool told = false;
        for (QLabel *l : d->findChildren<QLabel *>()) told |= l->text() == "Press Set to change these settings.";
        EXPECT_TRUE(told);
        auto *list = Child<QListWidget>(d, "1003");
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->count(), 1);
        Child<QCheckBox>(d, "1002")->click();
        EXPECT_TRUE(list->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(d, "1004")->isEnabled());
        Shot(d, "101");
        // Set up ahead of the click on 1006, which opens dialog 102. The checks right after that
        // click rely on 102 being closed again by then.
        WhenShown("dialog_102", [&](QDialog *s) {
            EXPECT_EQ(s->windowTitle(), "Set Connection Details");
            EXPECT_EQ(Child<QLineEdit>(s, "1007")->text().toStdString(), address);
            auto *cores = Child<QListWidget>(s, "1009");
            ASSERT_EQ(cores->count(), 3);
            EXPECT_EQ(cores->item(1)->text(), "Lapwing");
            auto *clock = Child<QComboBox>(s, "1013");
            ASSERT_EQ(clock->count(), 7);
            EXPECT_EQ(clock->currentText(), "2.5 MHz");
            EXPECT_FALSE(clock->isEditable());
            // Item 0 is "Jacana" and clock entry 3 is "1.25 MHz". The clock stood at 2.5 MHz and
            // the core field was empty, so both fields of 101 have to change.
            cores->item(0)->setSelected(true);
            clock->setCurrentIndex(3);
            Shot(s, "102");
            Child<QPushButton>(s, "1")->click();
        });
        Child<QPushButton>(d, "1006")->click();
        EXPECT_EQ(Child<QLineEdit>(d, "1008")->text(), "Jacana");
        EXPECT_EQ(Child<QLineEdit>(d, "1012")->text(), "1.25 MHz");
        Shot(d, "101-after-set");
        Child<QPushButton>(d, "1")->click();
    });
    EXPECT_EQ(winqev_config(config, nullptr), 1);
    EXPECT_EQ(get("ETHERNETTARGET"), address);
    EXPECT_EQ(get("Razevoz_EmulatedCore"), "Jacana");
    // The log is not cleared in this test, so the exact match also shows that choosing a clock and
    // pressing OK send the probe nothing.
    EXPECT_EQ(probe.command_log(), "slist\ncores\n");
    // The viewer switch went to the profile.
    EXPECT_NE(zel_test::read_text(home / "gateway" / "gateway.ini").find("Viewers Enabled=1"), std::string::npos);
}

TEST_F(ConfigView, ClosingTheWindowStoresNothing) {
    // Stored beforehand so that the check after closing can tell an untouched setting from one
    // that was cleared or replaced.
    zel::toolconf_replace_string(config, "Razevoz_EmulatedCore", "Jacana");
    WhenShown("dialog_101", [](QDialog *d) { d->close(); });
    EXPECT_EQ(winqev_config(config, nullptr), 0);
    EXPECT_EQ(get("Razevoz_EmulatedCore"), "Jacana");
    EXPECT_FALSE(std::filesystem::exists(home / "gateway" / "gateway.ini"));
}

}  // namespace

int main(int argc, char **argv) {
    // Qt needs its application object before the first widget, and it has to outlive the tests. It
    // takes its own options out of argv first, then googletest takes its own.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
