// The contents viewer: the viewer and its options from the profile, the
// argument vector (the path one word, never split), the options prompt
// remembered, the silent and the missing viewer, and the real librarian
// on a library it made.
#include <filesystem>

#include "projman/core/contents_view.h"
#include "projman/tests/editor_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

class ViewerTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        StartEditor();
        // One viewer prints its arguments, one per line; one prints nothing.
        echo = Script("echoargs", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
        silent = Script("silent", "exit 3\n");
        // Temporary files in a folder of the test's own.
        const char *was = getenv("TMPDIR");
        old_tmp = was ? was : "";
        tmp = root + "/tmp";
        std::filesystem::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        // Builds of earlier tests may have left the process in a removed folder.
        EXPECT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override {
        if (old_tmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_tmp.c_str(), 1);
        EXPECT_EQ(chdir("/"), 0);
        EditorTest::TearDown();
    }
    bool TempEmpty() { return std::filesystem::is_empty(tmp); }
    std::string Script(const std::string &name, const std::string &body) {
        std::string path = root + "/bin/" + name;
        std::filesystem::create_directories(root + "/bin");
        Write(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    // Opens through the viewer, the options prompt answered with OK.
    CTAVDoc *View(const std::string &path) {
        ui.dialog_scripts.push_back(press(IDOK));
        return dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(path));
    }
    std::u16string Shown(CTAVDoc &d) { return ControlOf(d).text; }
    std::string echo, silent, tmp, old_tmp, dir_;
};

TEST_F(ViewerTest, ACapitalExtensionFindsTheLowerCaseEntryAndThePathStaysOneWord) {
    app->profile.write_string("Viewers", ".mub", "echoargs");  // found in TAV2's folder
    app->profile.write_string("Viewer Options", "echoargs Args", "-ls");
    std::string lib = files + "my lib.MUB";
    Write(lib, "x");
    CTAVDoc *d = View(lib);
    ASSERT_TRUE(d) << ui.last_box();
    EXPECT_EQ(FromText(Shown(*d)), "[-ls]\n[" + lib + "]\n");
    // The prompt: caption, label and the remembered options.
    ASSERT_EQ(ui.dialogs_run.back(), CLabelledInputDlg::IDD);
    EXPECT_TRUE(d->IsReadOnly());
    EXPECT_TRUE(static_cast<MemoryEditControl &>(ViewOf(*d).control()).read_only);
    EXPECT_FALSE(d->modified);
    CmdUI replace(ID_EDIT_REPLACE);
    app->UpdateCommand(replace);
    EXPECT_FALSE(replace.enabled);
    // Save acts as Save As.
    app->Command(ID_FILE_SAVE);
    EXPECT_EQ(ui.file_requests.size(), 1u);
}

TEST_F(ViewerTest, EditedOptionsAreUsedAtOnceAndRemembered) {
    app->profile.write_string("Viewers", ".o", echo);
    std::string obj = files + "a.o";
    Write(obj, "x");
    std::string caption, prompt;
    ui.dialog_scripts.push_back([&](DialogModel &m) {
        auto &dlg = static_cast<CLabelledInputDlg &>(m);
        caption = dlg.m_strCaption;
        prompt = dlg.m_strPrompt;
        m.set_text(CLabelledInputDlg::IDC_EDIT, "-x \"two words\" -y");
        m.press(IDOK);
    });
    auto *d = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(obj));
    ASSERT_TRUE(d);
    EXPECT_EQ(caption, "Viewing a.o");
    EXPECT_EQ(prompt, echo + " Command Line Options");
    EXPECT_EQ(FromText(Shown(*d)), "[-x]\n[two words]\n[-y]\n[" + obj + "]\n");
    EXPECT_EQ(app->profile.get_string("Viewer Options", echo + " Args", ""), "-x \"two words\" -y");
    app->Command(ID_FILE_CLOSE);
    // The next file of that viewer starts from the remembered options.
    std::string seen;
    ui.dialog_scripts.push_back([&](DialogModel &m) {
        seen = m.text(CLabelledInputDlg::IDC_EDIT);
        m.press(IDOK);
    });
    d = dynamic_cast<CTAVDoc *>(app->OpenDocumentFile(obj));
    ASSERT_TRUE(d);
    EXPECT_EQ(seen, "-x \"two words\" -y");
}

TEST_F(ViewerTest, NoEntryCancelSilentAndMissingViewers) {
    std::string obj = files + "a.o";
    Write(obj, "x");
    // No viewer for the extension: the message, no window.
    app->profile.write_string("Viewers", ".o", "");
    EXPECT_EQ(View(obj), nullptr);
    EXPECT_EQ(ui.last_box(), "No viewer defined for selected file type.");
    EXPECT_TRUE(app->main_frame.children.empty());
    ui.dialog_scripts.clear();
    // The options prompt cancelled: no window, no message.
    app->profile.write_string("Viewers", ".o", echo);
    size_t boxes = ui.boxes.size();
    EXPECT_EQ(app->OpenDocumentFile(obj), nullptr);
    EXPECT_EQ(ui.boxes.size(), boxes);
    // A viewer that writes nothing: the internal error with both counts 0.
    app->profile.write_string("Viewers", ".o", silent);
    app->profile.write_string("Viewer Options", silent + " Args", "-q");
    CTAVDoc *d = View(obj);
    ASSERT_TRUE(d);
    std::string shown = FromText(Shown(*d));
    EXPECT_EQ(
        shown.rfind("Internal error\nReturn code 3 from " + silent + " -q " + obj + "\nCapturing temporary file ", 0),
        0u)
        << shown;
    EXPECT_NE(shown.find("Capturing temporary file " + tmp + "/ENT"), std::string::npos) << shown;
    EXPECT_NE(shown.find(", read 0 bytes, wanted 0 bytes."), std::string::npos) << shown;
    app->Command(ID_FILE_CLOSE);
    // A viewer that is not installed (the defaults on this system, or a
    // path): its setting is named, and no window opens.
    for (const std::string &viewer : {std::string("dectev"), root + "/no/such/viewer"}) {
        app->profile.write_string("Viewers", ".o", viewer);
        ui.dialog_scripts.clear();
        EXPECT_EQ(app->OpenDocumentFile(obj), nullptr) << viewer;
        EXPECT_EQ(ui.last_box(), "The viewer " + viewer + " for .o files is not installed: set the value \".o\" of "
                                 "section [Viewers] in " + app->profile.path() + ".");
        EXPECT_TRUE(app->main_frame.children.empty());
    }
    // No temporary file is left behind.
    EXPECT_TRUE(TempEmpty());
}

TEST_F(ViewerTest, TheLibrarianListsALibraryItMade) {
    dir_ = root + "/example/";
    std::filesystem::create_directories(dir_);
    for (const char *f : {"main.s", "quill.s", "table.s", "defs.inc"})
        std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR "/examples/hello/") + f, dir_ + f);
    std::ifstream in(ZEL_SOURCE_DIR "/examples/hello/hello.desc");
    std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write(dir_ + "hello.desc", desc + "var path$zelasm " ZEL_BIN_DIR "/\n");
    auto shell = [&](const std::string &c) {
        return std::system(("cd '" + dir_ + "' && PATH='" ZEL_BIN_DIR "':\"$PATH\" " + c + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(shell("'" ZEL_BIN_DIR "/kiv-fixture' hello.kiv hello.desc"), 0);
    ASSERT_EQ(shell("'" ZEL_BIN_DIR "/kivbuild' -d -v Debug hello.kiv hello.a"), 0);
    std::filesystem::copy_file(dir_ + "Debug/hello.a", dir_ + "HELLO.MUB");
    CTAVDoc *d = View(dir_ + "HELLO.MUB");  // the default: zellib -ls, found on PATH
    ASSERT_TRUE(d) << ui.last_box();
    std::string shown = FromText(Shown(*d));
    for (const char *member : {"main.o", "quill.o", "table.o", "table", "buffer"})
        EXPECT_NE(shown.find(member), std::string::npos) << member << "\n" << shown;
    EXPECT_EQ(shown.find("Internal error"), std::string::npos) << shown;
    EXPECT_TRUE(TempEmpty());
}

TEST(ViewerArguments, OptionsSplitAsCommandLinesThePathWhole) {
    EXPECT_EQ(CTAVContentsView::ViewerArguments("v", " -a  \"b c\" ", "/x/my file.o"),
              (std::vector<std::string>{"v", "-a", "b c", "/x/my file.o"}));
    EXPECT_EQ(CTAVContentsView::ViewerArguments("v", "", "/x/$(rm -rf).o"),
              (std::vector<std::string>{"v", "/x/$(rm -rf).o"}));
    EXPECT_EQ(CTAVContentsView::ResolveViewer("/abs/v", "/opt/"), "/abs/v");
    EXPECT_EQ(CTAVContentsView::ResolveViewer("nosuch", "/opt/"), "nosuch");
}

}  // namespace
}  // namespace zel::tav::test
