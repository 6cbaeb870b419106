// End to end: TAV2's application object makes demo.kiv from the A01ZEI
// template, adds two assembler sources and saves; kivbuild then builds it
// with zelasm in process, and a second run finds it up to date.  A Save As
// Template into the template folder is offered by the next New Project.
#include <sys/wait.h>

#include "projman/core/project_doc.h"
#include "projman/tests/tav_fixture.h"

namespace zel::tav::test {
namespace {

using namespace gui;

class ProjectEndToEnd : public TavTest {
  protected:
    std::string Run(const std::string &dir, const std::string &args, int &status) {
        std::string log = root + "/kivbuild.log";
        std::string cmd = "cd '" + dir + "' && PATH='" ZEL_BIN_DIR "':\"$PATH\" '" ZEL_BIN_DIR "/kivbuild' " + args +
                          " >'" + log + "' 2>&1";
        int st = std::system(cmd.c_str());
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(ProjectEndToEnd, NewProjectFromATemplateIsBuiltByKivbuild) {
    app = std::make_unique<CTAVApp>(ui, folder);
    app->InitInstance("", true);
    std::string templates = ZEL_BIN_DIR "/../Template/";
    app->main_frame.template_path = templates;
    std::string work = root + "/work";
    std::vector<std::string> offered;
    ui.box_answers = {IDYES};  // create the project folder
    ui.dialog_scripts.push_back([&](DialogModel &d) {
        d.OnInit();
        offered = d.control(CNewProjectDlg::IDC_TYPE)->items;
        static_cast<CNewProjectDlg &>(d).SelectType("Zel Executable Image");
        d.set_text(CNewProjectDlg::IDC_NAME, "demo");
        d.set_text(CNewProjectDlg::IDC_DIRECTORY, work);
        d.press(IDOK);
    });
    auto *doc = dynamic_cast<CKIVProjectDoc *>(app->Template(6)->OpenDocumentFile(nullptr, true));
    ASSERT_EQ(offered.size(), 6u);
    ASSERT_NE(doc, nullptr) << ui.last_box();
    EXPECT_EQ(doc->path, work + "/demo.kiv");

    // The image needs an entry.
    std::ofstream(work + "/one.s") << "        AREA |one|, CODE\n        ENTRY\n        MOV r0, r0\n        DCD 1, 2\n        END\n";
    std::ofstream(work + "/two.s") << "        AREA |two|, DATA\n        DCB \"two\", 0\n        END\n";
    doc->AddFiles(work + "/one.s>" + work + "/two.s>", nullptr);
    EXPECT_TRUE(doc->no_match.empty() && doc->multi_match.empty());
    ASSERT_TRUE(doc->modified);
    ASSERT_TRUE(app->Command(ID_FILE_SAVE));
    EXPECT_FALSE(doc->modified) << ui.last_box();

    int status = -1;
    std::string out = Run(work, "-d -v Debug demo.kiv", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("zelasm -MD-"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(work + "/Debug/one.o") && std::filesystem::exists(work + "/Debug/two.o"))
        << out;
    EXPECT_TRUE(std::filesystem::exists(work + "/Debug/app.elf")) << "the image, linked by zellink:\n" << out;
    out = Run(work, "-d -v Debug demo.kiv", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("zelasm -MD-"), std::string::npos) << "a second run is up to date:\n" << out;

    // A copy of the template folder takes the new template.
    std::string tdir = root + "/Template/";
    std::filesystem::create_directories(tdir);
    for (auto &e : std::filesystem::directory_iterator(templates))
        std::filesystem::copy(e.path(), tdir + e.path().filename().string());
    kiv_set_title(doc->project, "Demo Template");
    ui.file_answers = {tdir + "A07DEMO.kiv"};
    ASSERT_TRUE(doc->DoSaveAs(KIV_SAVE_TEMPLATE));
    std::vector<CTemplateInfo> next = CollectTemplates(tdir);
    ASSERT_EQ(next.size(), 7u);
    EXPECT_EQ(next.back().title, "Demo Template");
    FreeTemplates(next);
}

}  // namespace
}  // namespace zel::tav::test
