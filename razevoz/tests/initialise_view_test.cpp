// WinQEV_Initialise of gateway.so for a host with a window, in a process
// of its own (the viewer list is read once): a viewer that cannot be
// loaded is told in a box of the Qt view, the others start.
#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "cmake/test_files.h"
#include "platform/dynlib.h"
#include "razevoz/tests/view_steps.h"
#include "standins/chanview/chanview.h"

namespace {

// Set by main before the tests run and removed by it afterwards.
std::filesystem::path g_home;

TEST(InitialiseView, AViewerThatFailsIsToldInABoxOfTheHostWindow) {
    QWidget host;
    host.setWindowTitle("host");
    host.resize(300, 200);
    host.show();
    void *gw = zel::dl_load(ZEL_BIN_DIR "/gateway.so");
    ASSERT_NE(gw, nullptr);
    // Read before the call so that the second look at the maps proves it was WinQEV_Initialise
    // that brought gateway_ui.so in.
    const std::string maps_before = zel_test::read_text("/proc/self/maps");
    EXPECT_EQ(maps_before.find("gateway_ui.so"), std::string::npos);
    std::string text, title;
    // Armed before init because the box opens inside that call: the timer behind this step fires
    // only while an event loop runs. If no box comes up, text and title stay empty and the
    // comparisons below fail.
    zel_test::WhenShown("message_box", [&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        ASSERT_NE(box, nullptr);
        text = box->text().toStdString();
        title = box->windowTitle().toStdString();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        zel_test::Shot(box, "viewer-load-failed");
        // Closes the box so that init can return.
        box->accept();
    });
    auto init = reinterpret_cast<int32_t (*)(void *, uintptr_t)>(zel::dl_symbol(gw, "WinQEV_Initialise"));
    EXPECT_EQ(init(&host, 0), 1);
    EXPECT_EQ(text, "Failed to load Channel Viewer library!");
    EXPECT_EQ(title, "Channel Viewers");
    EXPECT_NE(zel_test::read_text("/proc/self/maps").find("gateway_ui.so"), std::string::npos);
    auto calls = reinterpret_cast<chanview_calls_fn>(zel::dl_symbol(zel::dl_load("testviewer.so"), "chanview_calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls()->init_calls, 1);
    EXPECT_EQ(calls()->host_arg, &host);
}

}  // namespace

int main(int argc, char **argv) {
    // A writable array, since mkdtemp replaces the X's in place.
    char dir[] = "/tmp/gwinit.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    g_home = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    // The missing viewer stands before the good one, so testviewer starts only if the failure does
    // not end the walk through the list.
    zel_test::write_text(g_home / "gateway" / "gateway.ini",
                         "[Channel Viewers]\nViewers Enabled=1\nmissing_viewer.dll=1\ntestviewer.dll=1\n");
    // Qt needs the application object before the test builds its first widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove_all(g_home);
    return rc;
}
