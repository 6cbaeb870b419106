// The conversion wizard: turns a first-format project into a current-format
// one.  Four pages (introduction, name and folder, files, summary) carry the
// user's choices in the sheet; Finish opens one of six template projects,
// adds the chosen files to its partitions, turns the old tool options into
// "config$<tool>" settings, saves the .kiv and opens it.  The window layer
// runs the sheet (CTAVApp::run_wizard); tests drive it directly.
#pragma once
#include <string>
#include <vector>

#include "gui/core/dialog_model.h"

struct kiv_project;
struct kiv_entry;

namespace zel::tav {

class CTAVApp;
class CProjectDoc;
class CDocument;
class CProjFileConvertor;

// A page of the sheet: a dialog model with the wizard's notifications.
class CConvPage : public gui::DialogModel {
  public:
    CConvPage(CProjFileConvertor &sheet, int id, std::string caption);
    virtual void OnSetActive() {}
    virtual void OnKillActive() {}
    // False: the wizard stays on the page.
    virtual bool OnWizardNext() { return true; }
    virtual bool OnWizardFinish() { return true; }
    CProjFileConvertor &sheet;
};

// Dialog 190: the introduction and the overwrite choice.
class CFConvPage1 : public CConvPage {
  public:
    enum { IDD = 190, IDC_NO_OVERWRITE = 1198, IDC_OLD_PROJECT = 1200, IDC_OVERWRITE_TEXT = 1201 };
    explicit CFConvPage1(CProjFileConvertor &sheet);
    int m_bNoOverwrite = 0;
    std::string m_strOldProject, m_strOverwriteText;
    int m_bFirstActivation = 1;
    void OnSetActive() override;
    void OnKillActive() override;

  protected:
    void OnCheck(int id) override;

  private:
    void Show();
};

// Dialog 1538: what the old project built; name and folder of the new one.
class CFConvPage2 : public CConvPage {
  public:
    enum {
        IDD = 1538,
        IDC_IMAGE_KIND = 1190,
        IDC_CALLED = 1191,
        IDC_OUTPUT_FILE = 1193,
        IDC_NAME = 1195,
        IDC_DIRECTORY = 1196,
        IDC_BROWSE = 1197,
        IDC_PROCEED = 1202,
    };
    explicit CFConvPage2(CProjFileConvertor &sheet);
    std::string m_strImageKind, m_strCalled, m_strOutputFile, m_strName, m_strDirectory, m_strProceed;
    int m_bFirstActivation = 1, m_bInterworking = 1, m_bZelMain = 1, m_bExecutable = 1;

    void OnSetActive() override;
    void OnKillActive() override;
    bool OnWizardNext() override;
    // The name box's text ending in ".kiv"; the folder box's as a full path
    // ending in a slash.
    std::string ReadProjectFileName() const;
    std::string ReadProjectFolder() const;
    std::string BuildOutputFileName() const;
    // The candidate names the old file or an open project's file.
    bool IsBlocked() const;

  protected:
    void OnEditChange(int id) override;
    void OnButton(int id) override;

  private:
    void CheckPath(bool run);
    void Fill();
};

// Dialog 1539: the files to take over, in a check list.
class CFConvPage3 : public CConvPage {
  public:
    enum { IDD = 1539, IDC_FILES = 1077 };
    explicit CFConvPage3(CProjFileConvertor &sheet);
    std::vector<std::string> m_arrFiles, m_arrFileOptions;
    int m_bSubclassed = 0, m_bFirstActivation = 1;

    void OnSetActive() override;
    void OnKillActive() override;
    bool OnWizardNext() override;
    // Removes the instruction-set markers "-32" and "-16" from the options;
    // answers 1 for Zel, 0 for Quill (see the definition).
    int StripStateOption(std::string &options) const;
    bool IsChecked(size_t row) const;
    void SetChecked(size_t row, bool on);

  private:
    void FillList(const std::vector<int> &checks);
};

// Dialog 1540: the summary, and the creation at Finish.
class CFConvPageFinish : public CConvPage {
  public:
    enum { IDD = 1540, IDC_SUMMARY = 1203 };
    explicit CFConvPageFinish(CProjFileConvertor &sheet);
    std::string m_strSummary;
    // The old settings the chosen template has no tool for ("linker", ...).
    std::vector<std::string> m_arrNotCarried;

    void OnSetActive() override;
    bool OnWizardFinish() override;

    // The steps of the creation, each on the handle the one before left.
    kiv_project *OpenTemplate();
    // Saves under the converted name with that extension, then reopens:
    // the path, or "" (the handle is then gone and the user was told).
    std::string SaveProjectAs(kiv_project *&project, const std::string &extension);
    void ConfigureProjectTools(kiv_project *project);
    void AddFiles(kiv_project *project);
    void SetFileOptions(kiv_project *project, kiv_entry *file, const std::string &options);
    bool Create();
    void StoreToolOptions(kiv_project *project, const std::string &tool, const std::string &path, int level,
                          kiv_entry *entry, const std::string &options);
    // The template's full path, or "" when neither folder holds it.
    std::string FindTemplate() const;
};

// Dialog 1541: the new name of an old library file.
class CLibraryNameDlg : public gui::DialogModel {
  public:
    enum { IDD = 1541, IDC_OLD_NAME = 1203, IDC_NEW_NAME = 1204 };
    CLibraryNameDlg();
    void OnInit() override;
    std::string m_strNewName, m_strOldName;

  protected:
    void OnButton(int id) override;
};

// The old tool options as the new project's settings take them.
std::string StripDebugOptions(std::string options);
std::string StripOutputOptions(std::string options);

class CProjFileConvertor {
  public:
    enum { PSWIZB_BACK = 1, PSWIZB_NEXT = 2, PSWIZB_FINISH = 4 };
    CProjFileConvertor(CTAVApp &app, std::string caption);
    CProjFileConvertor(const CProjFileConvertor &) = delete;

    CTAVApp &app;
    std::string caption;
    CFConvPage1 page1;
    CFConvPage2 page2;
    CFConvPage3 page3;
    CFConvPageFinish finish;
    CDocument *m_pNewDoc = nullptr;
    CProjectDoc *m_pSourceDoc = nullptr;
    int m_bNoOverwrite = 0;
    std::string m_strProjectDir, m_strProjectFile, m_strTemplate;
    int m_bZelMain = 0;
    std::vector<std::string> m_arrQuillSources, m_arrZelSources, m_arrLibraries;
    std::vector<std::string> m_arrQuillOptions, m_arrZelOptions, m_arrLibraryInfo;
    // The library renames page 3 agreed (old path, new path): done at
    // Finish with the rest of the writing, so Cancel leaves the files alone.
    std::vector<std::pair<std::string, std::string>> m_arrRenames;
    void AddRename(const std::string &old_path, const std::string &new_path);
    // The file on disk now behind a path of the lists: the old name of a
    // library that is still to be renamed, else the path itself.
    std::string PathOnDisk(const std::string &path) const;
    // Does the agreed renames; on a failure puts back those done, tells the
    // user and answers false.
    bool RenameLibraries();
    void UndoRenames();

    // Keeps the document, shows page 1 and lets the window layer run the
    // sheet; the modal result (IDOK after Finish, else IDCANCEL).
    int RunWizard(CProjectDoc *source);
    CDocument *GetNewDocument() const { return m_pNewDoc; }
    CProjectDoc *GetSourceDocument() const { return m_pSourceDoc; }
    void SetNoOverwrite(int on) { m_bNoOverwrite = on; }
    int GetNoOverwrite() const { return m_bNoOverwrite; }
    void SetConvertedDirectory(const std::string &d) { m_strProjectDir = d; }
    std::string GetConvertedDirectory() const { return m_strProjectDir; }
    void SetConvertedFileName(const std::string &f) { m_strProjectFile = f; }
    std::string GetConvertedFileName() const { return m_strProjectFile; }
    void SetProjectKind(int interworking, int zel_main, int executable);
    int GetZelMain() const { return m_bZelMain; }
    std::string GetTemplateName() const { return m_strTemplate; }
    void ClearFileLists();
    void AddZelSource(const std::string &path, const std::string &options);
    void AddQuillSource(const std::string &path, const std::string &options);
    void AddLibrary(const std::string &path, const std::string &info);
    const std::vector<std::string> &GetZelSources() const { return m_arrZelSources; }
    const std::vector<std::string> &GetQuillSources() const { return m_arrQuillSources; }
    const std::vector<std::string> &GetLibraries() const { return m_arrLibraries; }
    const std::vector<std::string> &GetZelOptions() const { return m_arrZelOptions; }
    const std::vector<std::string> &GetQuillOptions() const { return m_arrQuillOptions; }
    const std::vector<std::string> &GetLibraryInfo() const { return m_arrLibraryInfo; }

    // The pages in order, the active one and the wizard buttons it set.
    std::vector<CConvPage *> pages;
    int active = -1;
    int buttons = 0;
    CConvPage &Page() { return *pages[size_t(active)]; }
    void SetWizardButtons(int flags) { buttons = flags; }
    // Navigation as the buttons do it; false when the page refused.
    void Start();
    bool Next();
    bool Back();
    bool Finish();
    void Cancel();
    bool ended = false;
    int result = 0;
    // Something the window layer shows when the page it shows changes.
    void SetActive(int index);
};

}  // namespace zel::tav
