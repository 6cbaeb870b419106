// Builds of real projects through the project document: projects made
// with kiv-fixture in a folder of their own, steps run by testtool.so,
// zelasm.so and testprog, the log's rows on a fixed-width measurer.
#pragma once
#include <ctime>
#include <fstream>
#include <functional>
#include <sys/wait.h>

#include "projman/core/build_log.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/tests/fake_tree.h"
#include "projman/tests/tav_fixture.h"

namespace zel::tav::test {

// The log's window: 100 columns, each row's text kept.
struct LogHost : BuildLogHost {
    FixedWidthMeasurer measurer{100};
    std::function<void(const std::string &)> on_row;
    ITextMeasurer &Measurer() override { return measurer; }
    CBuildLogView *view = nullptr;
    void RowsAppended(int first, int count) override {
        for (int i = first; i < first + count; ++i)
            if (on_row) on_row(view->rows[size_t(i)].text);
    }
};

// A window layer that counts the build waits it is offered and leaves
// the waiting to the core.
struct WaitCountingHost : FrameHost {
    int waits = 0;
    bool RunBuildWait(CBuildChannel &, const std::function<void()> &) override {
        ++waits;
        return false;
    }
    void ChildCreated(CChildFrame &) override {}
    void ChildDestroyed(CChildFrame &) override {}
    void ChildActivated(CChildFrame &) override {}
    void ApplyPlacement(CChildFrame *) override {}
    void ReadPlacements() override {}
    void TitleChanged(CChildFrame &) override {}
    void ArrangeChildren(int) override {}
    bool ToolbarVisible() const override { return true; }
    void SetToolbarVisible(bool) override {}
    bool StatusBarVisible() const override { return true; }
    void SetStatusBarVisible(bool) override {}
    std::string SaveBarState() override { return ""; }
    void LoadBarState(const std::string &) override {}
    void PasteIntoFindBox() override {}
    void RequestClose() override { ++close_requests; }
    void ShowSplash(gui::CSplashDlg &) override {}
    void HideSplash() override {}
    int close_requests = 0;
};

class BuildTest : public TavTest {
  protected:
    void SetUp() override {
        TavTest::SetUp();
        PutBinOnPath();
    }
    // The description's project in files/, stamped long ago; tools from the
    // build's bin folder.
    std::string MakeProject(const std::string &name, const std::string &desc) {
        std::string text = "clock " + std::to_string(long(time(nullptr)) - 100000) +
                           "\nvar path$testtool " ZEL_BIN_DIR "/\nvar path$zelasm " ZEL_BIN_DIR "/\n" + desc;
        std::ofstream(files + name + ".desc") << text;
        EXPECT_EQ(Shell("'" ZEL_BIN_DIR "/kiv-fixture' " + name + ".kiv " + name + ".desc"), 0);
        return files + name + ".kiv";
    }
    int Shell(const std::string &command) {
        std::string cmd =
            "cd '" + files + "' && PATH='" ZEL_BIN_DIR "':\"$PATH\" " + command + " >>'" + root + "/shell.log' 2>&1";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string ShellLog() {
        std::ifstream in(root + "/shell.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Opens the project with the scripted tree and the fixed-width log.
    CKIVProjectDoc *Open(const std::string &path) {
        doc = dynamic_cast<CKIVProjectDoc *>(app->OpenDocumentFile(path));
        EXPECT_NE(doc, nullptr) << ui.last_box();
        if (!doc) return nullptr;
        doc->tree = &tree;
        frame = dynamic_cast<CProjectMDIChildWnd *>(app->main_frame.ActiveChild());
        log = frame ? frame->log_view.get() : nullptr;
        if (log) {
            log->host = &host;
            host.view = log;
        }
        return doc;
    }
    kiv_entry *Variant(const char *name) { return kiv_find(doc->project, name, KIV_VARIANT); }
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        if (log)
            for (auto &r : log->rows) out.push_back(r.text);
        return out;
    }
    std::string Joined() const {
        std::string all;
        for (const std::string &r : Rows()) all += r + "\n";
        return all;
    }
    bool Exists(const std::string &rel) const { return std::filesystem::exists(files + rel); }
    void SetMultiThread(const std::string &value) { app->profile.write_string("Build options", "MultiThread", value); }

    FakeTree tree;
    LogHost host;
    CKIVProjectDoc *doc = nullptr;
    CProjectMDIChildWnd *frame = nullptr;
    CBuildLogView *log = nullptr;
};

}  // namespace zel::tav::test
