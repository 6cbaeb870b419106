// A TAV2 core on a scripted UI and a fresh profile folder, with small
// document kinds standing in for the text and project documents.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "gui/tests/scripted_ui.h"
#include "project/kiv_file.h"
#include "project/kiv_project.h"
#include "projman/core/app.h"

namespace zel::tav::test {

// Declared ahead because TextDoc names a view it cannot build yet. CreateView is defined below
// EditView, as make_unique needs the complete type.
struct EditView;
struct TextDoc : CDocument {
    std::unique_ptr<CView> CreateView() override;
    bool IsTextDocument() const override { return true; }
    // Leaves a trace of the call: rich starts true, so a test that finds it false knows the
    // document was told to drop its rich text.
    void ClearRichText() override { rich = false; }
    bool SaveModified() override { return !refuse_save; }
    bool refuse_save = false;  // the user cancels the save question
    std::string WorkspaceOwner() const override { return owner; }
    bool rich = true;
    std::string owner;
};

struct ProjectDoc : CDocument {
    // Records each call instead of linking anything and reports success. A document at /f/b.s with
    // variant Debug adds "/f/b.s|Debug" to links, in call order.
    bool LinkWorkspaceFile(CDocument &doc, const std::string &variant) override {
        links.push_back(doc.path + "|" + variant);
        return true;
    }
    std::vector<std::string> links;
};

struct EditView : CView {
    using CView::CView;
    bool IsEditView() const override { return true; }
    void GetSelection(int &s, int &e) const override {
        s = sel[0];
        e = sel[1];
    }
    void SetSelection(int s, int e) override {
        sel[0] = s;
        sel[1] = e;
    }
    void GetScroll(int &h, int &v) const override {
        h = scroll[0];
        v = scroll[1];
    }
    void SetScroll(int h, int v) override {
        scroll[0] = h;
        scroll[1] = v;
    }
    // Start and end of the selection, then horizontal and vertical scroll. The setters store
    // values unclamped, so a test reads back exactly what was set.
    int sel[2] = {0, 0}, scroll[2] = {0, 0};
};

inline std::unique_ptr<CView> TextDoc::CreateView() { return std::make_unique<EditView>(*this); }

// Steps name the build's programs (zellib, testprog) bare.
inline void PutBinOnPath() {
    // The static initialiser runs once per process, so PATH grows by a single entry however many
    // fixtures call this. The build folder goes first and wins over installed programs of the same
    // name.
    static bool once = [] {
        std::string path = std::string(ZEL_BIN_DIR ":") + (getenv("PATH") ? getenv("PATH") : "");
        return setenv("PATH", path.c_str(), 1) == 0;
    }();
    (void)once;
}

class TavTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/tav_testXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        folder = root + "/cfg/TAV2/";
        std::filesystem::create_directories(folder);
        files = root + "/files/";
        std::filesystem::create_directories(files);
    }
    void TearDown() override {
        // The application works on the profile folder, so it is destroyed before the tree is
        // removed.
        app.reset();
        std::filesystem::remove_all(root);
    }
    // A new application object; the text kinds and the project kind are
    // installed before start-up runs.
    CTAVApp &Start(const std::string &command_line = "x", const std::string &program_dir = "/opt/zel/bin/") {
        // On a second call the new application is constructed before the assignment destroys the
        // previous one. References from an earlier Start are dead afterwards.
        app = std::make_unique<CTAVApp>(ui, folder);
        app->branding.Load(ZEL_BIN_DIR "/CUSTOM.so");
        app->program_directory = program_dir;
        app->register_kinds = [](CTAVApp &a) { InstallKinds(a); };
        // "x" stands for no argument: it passes an empty command line and true. Start("") passes
        // the same empty text with false.
        app->InitInstance(command_line == "x" ? "" : command_line, command_line == "x");
        return *app;
    }
    // The real project kind, text documents standing in for the editor's.
    CTAVApp &StartReal() {
        app = std::make_unique<CTAVApp>(ui, folder);
        app->register_kinds = [](CTAVApp &a) {
            for (auto &t : a.templates)
                if (t->id != 15 && t->id != 6) t->factory = [](CDocTemplate &) { return std::make_unique<TextDoc>(); };
        };
        app->InitInstance("", true);
        return *app;
    }
    static void InstallKinds(CTAVApp &a) {
        for (auto &t : a.templates) {
            // Kind 15 becomes the recording project, kind 6 keeps its own factory, and the other
            // kinds become TextDoc.
            if (t->id == 15) t->factory = [](CDocTemplate &) { return std::make_unique<ProjectDoc>(); };
            else if (t->id != 6) t->factory = [](CDocTemplate &) { return std::make_unique<TextDoc>(); };
        }
    }
    std::string MakeFile(const std::string &name, const std::string &text = "x\n") {
        std::ofstream(files + name) << text;
        return files + name;
    }
    // The cast is unchecked, so the frame must show a view made by TextDoc.
    EditView &EditViewOf(CChildFrame &f) { return static_cast<EditView &>(*f.view); }
    // A project file of the current format.
    std::string MakeProject(const std::string &name) {
        kiv_project *p = kiv_new_project((files + name).c_str());
        FILE *f = fopen((files + name).c_str(), "wb");
        EXPECT_EQ(kiv_write_file(p, 0, f), 0);
        fclose(f);
        kiv_free(p);
        return files + name;
    }
    std::string ProfileText() const {
        // Reads the file on disk, so values the application has not yet written do not appear.
        std::ifstream in(app->profile.path());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string root, folder, files;
    gui::ScriptedUi ui;
    std::unique_ptr<CTAVApp> app;
};

}  // namespace zel::tav::test
