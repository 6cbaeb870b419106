/*
 * Converts an old project into a new project file through a wizard of four pages. The sheet,
 * CProjFileConvertor, holds what the pages share: the source document, target folder and name,
 * template name, file lists and planned library renames. A page fills its controls when it becomes
 * active and writes its answers to the sheet in OnKillActive, which runs before the page is asked
 * whether the wizard may go on. Renames are only recorded on page 3 and carried out at Finish.
 * Finish then copies the template to a .kit file, adds options and files, saves the result as .kiv
 * and opens it.
 */
#include "projman/core/conversion_wizard.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "project/kiv_file.h"
#include "project/kiv_project.h"
#include "project/kiv_runner.h"
#include "projman/core/app.h"
#include "projman/core/first_format_doc.h"
#include "projman/core/first_format_view.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kWizardCaption = "Project File Conversion Wizard";
const char *const kAppTitle = "ZEL Project Manager";
// A variant mask with all 32 bits set, given to the project calls that set a variable or add a
// file.
constexpr uint32_t kAllVariants = 0xFFFFFFFFu;

// Compares the tail without regard to case, so "Demo.KIV" ends in ".kiv". The length test comes
// first because a shorter text would put the pointer before its start.
bool ends_ci(const std::string &text, const char *end) {
    size_t n = std::char_traits<char>::length(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

bool path_exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string fmt1(const std::string &format, const std::string &value) { return ReplaceAll(format, "%s", value); }

// Removes each match of word and, with the word after it, that word (up to
// the next blank, after the blanks that follow the match).
std::string strip_word(std::string s, const std::string &word, bool with_next) {
    // The word is matched as plain text and the rest of the word it begins goes too: "-O -g2 -c"
    // without "-g" becomes "-O  -c", with both blanks left. Each pass shortens the string, so the
    // loop ends.
    for (size_t at; (at = s.find(word)) != std::string::npos;) {
        size_t end = at + word.size();
        if (with_next) {
            while (end < s.size() && s[end] == ' ') ++end;
        }
        while (end < s.size() && s[end] != ' ') ++end;
        s.erase(at, end - at);
    }
    return s;
}

// Which old options a template's tool takes, by its name: the compiler's,
// the assembler's, the linker's, or none.
enum class ToolKind { None, Compiler, Assembler, Linker };

// The tests run in order and the first match wins, so a name with both "cc" and "link" in it
// counts as a compiler. The match is case-sensitive.
ToolKind tool_kind(const std::string &name) {
    if (name.find("cc") != std::string::npos) return ToolKind::Compiler;
    if (name.find("asm") != std::string::npos) return ToolKind::Assembler;
    if (name.find("link") != std::string::npos) return ToolKind::Linker;
    return ToolKind::None;
}

// The tools (name and path) that build a file, or the project without one.
std::vector<std::pair<std::string, std::string>> tools_of(kiv_project *project, kiv_entry *file) {
    std::vector<std::pair<std::string, std::string>> tools;
    kiv_iter it;
    for (kiv_entry *t = kiv_first_var(kiv_tool_paths(project, file), &it); t; t = kiv_next(&it))
        tools.emplace_back(kiv_name(t) ? kiv_name(t) : "", kiv_value(t) ? kiv_value(t) : "");
    return tools;
}

}  // namespace

std::string StripDebugOptions(std::string options) { return strip_word(std::move(options), "-g", false); }

// "-output" has to go first. Since "-o" also matches its beginning, the other order would erase
// "-output" as one word and leave its file name behind as a stray argument.
std::string StripOutputOptions(std::string options) {
    return strip_word(strip_word(std::move(options), "-output", true), "-o", true);
}

// --- the sheet -------------------------------------------------------------------

CConvPage::CConvPage(CProjFileConvertor &s, int id, std::string caption) : DialogModel(id, std::move(caption)), sheet(s) {}

CProjFileConvertor::CProjFileConvertor(CTAVApp &a, std::string c)
    : app(a), caption(std::move(c)), page1(*this), page2(*this), page3(*this), finish(*this) {
    // The order here is the order of the wizard: Next and Back move by index. The pointers refer
    // to members of this object, so it must not be copied or moved while they are in use.
    pages = {&page1, &page2, &page3, &finish};
}

// Runs the wizard from its first page and returns IDOK after a successful Finish, otherwise
// IDCANCEL. The options view lives until the return because the finish page still reads the tool
// options from the source document.
int CProjFileConvertor::RunWizard(CProjectDoc *source) {
    m_pSourceDoc = source;
    // The old project's tool options are the window's; without one a
    // window of the wizard's own builds them.
    std::unique_ptr<CProjectView> options_view;
    if (source && !source->window) options_view = std::make_unique<CProjectView>(*source);
    ended = false;
    result = IDCANCEL;
    // Renames planned in an earlier run must not be carried out in this one.
    m_arrRenames.clear();
    Start();
    if (app.run_wizard) {
        app.run_wizard(*this);
    } else {
        app.NotImplemented("Project file conversion wizard");
        Cancel();
    }
    // A driver that returns without having finished or cancelled leaves the wizard open; that
    // counts as a cancel.
    if (!ended) Cancel();
    return result;
}

// Chooses the template by name. Interworking is tested first and makes executable irrelevant;
// otherwise the other two flags pick one of four. For example, interworking 0, zel_main 1 and
// executable 0 give "A03ZOL.kiv".
void CProjFileConvertor::SetProjectKind(int interworking, int zel_main, int executable) {
    m_bZelMain = zel_main;
    if (interworking) m_strTemplate = zel_main ? "A06BLANK.kiv" : "A05QZII.kiv";
    else if (zel_main) m_strTemplate = executable ? "A01ZEI.kiv" : "A03ZOL.kiv";
    else m_strTemplate = executable ? "A02QEI.kiv" : "A04QOL.kiv";
}

// Paths and their options sit in parallel lists matched by index, so all six are emptied together.
void CProjFileConvertor::ClearFileLists() {
    for (auto *a : {&m_arrQuillSources, &m_arrZelSources, &m_arrLibraries, &m_arrQuillOptions, &m_arrZelOptions,
                    &m_arrLibraryInfo})
        a->clear();
}

void CProjFileConvertor::AddZelSource(const std::string &p, const std::string &o) {
    m_arrZelSources.push_back(p);
    m_arrZelOptions.push_back(o);
}
void CProjFileConvertor::AddQuillSource(const std::string &p, const std::string &o) {
    m_arrQuillSources.push_back(p);
    m_arrQuillOptions.push_back(o);
}
void CProjFileConvertor::AddLibrary(const std::string &p, const std::string &i) {
    m_arrLibraries.push_back(p);
    m_arrLibraryInfo.push_back(i);
}

// Keeps one entry per old path. Naming the same library again on a later visit replaces its new
// name instead of planning a second rename.
void CProjFileConvertor::AddRename(const std::string &old_path, const std::string &new_path) {
    for (auto &r : m_arrRenames)
        if (r.first == old_path) {
            r.second = new_path;
            return;
        }
    m_arrRenames.emplace_back(old_path, new_path);
}

// Until Finish, a renamed library exists only under its old name, so a test for the file has to go
// through this lookup. A path without a planned rename comes back unchanged.
std::string CProjFileConvertor::PathOnDisk(const std::string &path) const {
    for (const auto &r : m_arrRenames)
        if (r.second == path) return r.first;
    return path;
}

// Carries out the planned renames in order, all or nothing. If the third of five fails, the list
// is cut to the first two, which are then undone.
bool CProjFileConvertor::RenameLibraries() {
    for (size_t i = 0; i < m_arrRenames.size(); ++i) {
        const auto &[from, to] = m_arrRenames[i];
        if (from == to || std::rename(from.c_str(), to.c_str()) == 0) continue;
        // The message comes before the resize because from and to refer to the entry that the
        // resize destroys.
        app.ui.MessageBox("Unable to rename " + from + " to " + to, kWizardCaption, MB_OK | MB_ICONEXCLAMATION);
        m_arrRenames.resize(i);
        UndoRenames();
        return false;
    }
    return true;
}

// Goes backwards so that chained renames unwind: after a to b and b to c, c must become b again
// before b can become a. The list is empty afterwards, so a second call does nothing.
void CProjFileConvertor::UndoRenames() {
    for (auto r = m_arrRenames.rbegin(); r != m_arrRenames.rend(); ++r)
        if (r->first != r->second) std::rename(r->second.c_str(), r->first.c_str());
    m_arrRenames.clear();
}

void CProjFileConvertor::SetActive(int index) {
    active = index;
    Page().OnSetActive();
}

void CProjFileConvertor::Start() { SetActive(0); }

// The page stores its answers before it is asked for consent, so OnWizardNext can rely on the
// sheet being up to date. A refusal leaves the page active with its answers already stored. A
// disabled Next button or the last page stops the call before anything is stored.
bool CProjFileConvertor::Next() {
    if (ended || active + 1 >= int(pages.size()) || !(buttons & PSWIZB_NEXT)) return false;
    Page().OnKillActive();
    if (!Page().OnWizardNext()) return false;
    SetActive(active + 1);
    return true;
}

// Going back stores the page's answers too but does not ask for consent, so unfinished input does
// not hold the user on the page.
bool CProjFileConvertor::Back() {
    if (ended || active <= 0 || !(buttons & PSWIZB_BACK)) return false;
    Page().OnKillActive();
    SetActive(active - 1);
    return true;
}

// The result becomes IDOK only after the page has agreed; a refusal leaves the wizard running.
bool CProjFileConvertor::Finish() {
    if (ended || !(buttons & PSWIZB_FINISH)) return false;
    Page().OnKillActive();
    if (!Page().OnWizardFinish()) return false;
    ended = true;
    result = IDOK;
    return true;
}

void CProjFileConvertor::Cancel() {
    ended = true;
    result = IDCANCEL;
}

// --- page 1 ----------------------------------------------------------------------

CFConvPage1::CFConvPage1(CProjFileConvertor &s) : CConvPage(s, IDD, "Project file conversion wizard") {
    add(0, ControlKind::Label,
        "Project files (*.kiv) created with ZEL Project Manager version 1.00 cannot immediately be used by ZEL "
        "Project Manager version 2.\n\nSuch files must first be converted to TAV2 format.");
    add(0, ControlKind::Label,
        "TAV2 format files retain the .kiv extension but MAY NO LONGER BE OPENED by TAV v1.00.\n\nIf you wish to "
        "continue to use this file in TAV v1.00 you should ensure the box below is checked.");
    add(IDC_OLD_PROJECT, ControlKind::Label, "");
    add(IDC_NO_OVERWRITE, ControlKind::Check, "Do not overwrite old project file.");
    add(IDC_OVERWRITE_TEXT, ControlKind::Label, "");
}

void CFConvPage1::Show() {
    m_strOverwriteText = m_bNoOverwrite ? "Overwrite is disabled. " : "OVERWRITE is enabled. ";
    control(IDC_NO_OVERWRITE)->check = m_bNoOverwrite;
    set_text(IDC_OVERWRITE_TEXT, m_strOverwriteText);
    set_text(IDC_OLD_PROJECT, m_strOldProject);
}

void CFConvPage1::OnSetActive() {
    if (m_bFirstActivation) {
        // The box's first state is the "Force overwriting" preference bit;
        // an existing file is still asked about before it is replaced.
        m_bNoOverwrite = (sheet.app.option_word & 0x1) ? 1 : 0;
        m_bFirstActivation = 0;
    } else {
        // On later visits the box shows what OnKillActive stored in the sheet, not the preference
        // again, so the user's choice survives Back and Next.
        m_bNoOverwrite = sheet.GetNoOverwrite();
    }
    if (sheet.m_pSourceDoc) m_strOldProject = sheet.m_pSourceDoc->path;
    Show();
    sheet.SetWizardButtons(CProjFileConvertor::PSWIZB_NEXT);
}

void CFConvPage1::OnCheck(int id) {
    if (id != IDC_NO_OVERWRITE) return;
    m_bNoOverwrite = check(IDC_NO_OVERWRITE);
    Show();
}

void CFConvPage1::OnKillActive() { sheet.SetNoOverwrite(check(IDC_NO_OVERWRITE)); }

// --- page 2 ----------------------------------------------------------------------

CFConvPage2::CFConvPage2(CProjFileConvertor &s) : CConvPage(s, IDD, "Project file conversion - output") {
    add(0, ControlKind::Label, "The old project was intended to produce");
    add(IDC_IMAGE_KIND, ControlKind::Label, "");
    add(IDC_CALLED, ControlKind::Label, "");
    add(0, ControlKind::Label, "The converted project will build ");
    add(IDC_OUTPUT_FILE, ControlKind::Label, "");
    add(0, ControlKind::Label, "Converted Project &Name:");
    add(IDC_NAME, ControlKind::Edit, "");
    add(0, ControlKind::Label, "Converted Project &Directory:");
    add(IDC_DIRECTORY, ControlKind::Edit, "");
    add(IDC_BROWSE, ControlKind::Button, "Browse...");
    add(IDC_PROCEED, ControlKind::Label, "");
    focus_ = IDC_NAME;
}

// Adds ".kiv" unless the name has it in some case: "demo" gives "demo.kiv" and "Demo.KIV" stays.
// An empty field gives ".kiv", four characters, which OnWizardNext recognises by the length.
std::string CFConvPage2::ReadProjectFileName() const {
    std::string name = text(IDC_NAME);
    if (!ends_ci(name, ".kiv")) name += ".kiv";
    return name;
}

// Returns an absolute folder with "." and ".." resolved, so "/work/a/../b" becomes "/work/b/".
// Relative input is taken from the current directory, and an empty field becomes "/". If no
// absolute path can be made, the typed text is used. Callers append the file name directly and
// rely on the final slash.
std::string CFConvPage2::ReadProjectFolder() const {
    std::string dir = text(IDC_DIRECTORY);
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::error_code ec;
    std::string full = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec) full = dir;
    if (full.empty() || full.back() != '/') full += '/';
    return full.size() <= 260 ? full : full.substr(0, 260);
}

// The output takes the project's name without folder or extension, in lower case: "Demo.kiv" gives
// "demo.pyb", or "demo.mub" when the source is an object library.
std::string CFConvPage2::BuildOutputFileName() const {
    std::string name = ReadProjectFileName();
    std::string leaf = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    leaf = RemoveExtension(leaf);
    bool library = sheet.m_pSourceDoc && sheet.m_pSourceDoc->m_strProjectType == "ZEL Object Library";
    return LowerCase(leaf + (library ? ".mub" : ".pyb"));
}

// The target is blocked if it is the source project itself or a document already open under
// template 15.
bool CFConvPage2::IsBlocked() const {
    std::string candidate = ReadProjectFolder() + ReadProjectFileName();
    if (sheet.m_pSourceDoc && ComparePaths(candidate, sheet.m_pSourceDoc->path)) return true;
    if (CDocTemplate *t = sheet.app.Template(15))
        for (auto &d : t->documents)
            if (ComparePaths(candidate, d->path)) return true;
    return false;
}

// With run false the path is not examined and Next stays enabled. A blocked path leaves Back as
// the only button, so the user has to change the name or folder first.
void CFConvPage2::CheckPath(bool run) {
    bool blocked = run && IsBlocked();
    m_strProceed = blocked ? "To proceed enter a different name or directory." : "";
    set_text(IDC_PROCEED, m_strProceed);
    sheet.SetWizardButtons(blocked ? CProjFileConvertor::PSWIZB_BACK
                                   : CProjFileConvertor::PSWIZB_BACK | CProjFileConvertor::PSWIZB_NEXT);
}

void CFConvPage2::Fill() {
    set_text(IDC_IMAGE_KIND, m_strImageKind);
    set_text(IDC_CALLED, m_strCalled);
    set_text(IDC_OUTPUT_FILE, m_strOutputFile);
    set_text(IDC_NAME, m_strName);
    set_text(IDC_DIRECTORY, m_strDirectory);
}

void CFConvPage2::OnSetActive() {
    CProjectDoc *doc = sheet.m_pSourceDoc;
    m_strImageKind = DescribeOldProject(doc, m_bInterworking, m_bZelMain, m_bExecutable);
    m_strCalled = DescribeOutputLocation(doc);
    // The first visit proposes the old project's own name and folder; later visits show what
    // OnKillActive left in the sheet.
    if (doc) {
        if (m_bFirstActivation) {
            m_strName = doc->path.substr(doc->path.find_last_of('/') + 1);
            m_strDirectory = doc->GetProjectDirectory();
        } else {
            m_strName = sheet.m_strProjectFile;
            m_strDirectory = sheet.m_strProjectDir;
        }
    }
    m_bFirstActivation = 0;
    // The controls must be filled before the next line, because BuildOutputFileName reads the name
    // from its edit control and not from m_strName.
    Fill();
    m_strOutputFile = BuildOutputFileName();
    set_text(IDC_OUTPUT_FILE, m_strOutputFile);
    CheckPath(sheet.m_bNoOverwrite != 0);
}

void CFConvPage2::OnEditChange(int id) {
    m_strName = text(IDC_NAME);
    m_strDirectory = text(IDC_DIRECTORY);
    if (id == IDC_NAME) {
        m_strOutputFile = BuildOutputFileName();
        set_text(IDC_OUTPUT_FILE, m_strOutputFile);
        // A result that is just an extension means that no name is left in front of it. The path
        // is then checked even if overwriting is allowed.
        CheckPath(sheet.m_bNoOverwrite || strcasecmp(m_strOutputFile.c_str(), ".pyb") == 0 ||
                  strcasecmp(m_strOutputFile.c_str(), ".mub") == 0);
    } else if (id == IDC_DIRECTORY) {
        CheckPath(sheet.m_bNoOverwrite != 0);
    }
}

void CFConvPage2::OnButton(int id) {
    if (id != IDC_BROWSE) return;
    auto dir = sheet.app.ui.ChooseFolder("Converted Project Directory", text(IDC_DIRECTORY));
    if (!dir) return;
    std::string d = *dir;
    if (d.empty() || d.back() != '/') d += '/';
    set_text(IDC_DIRECTORY, d);
    // Handles the chosen folder like a typed one: the member takes the new text and the path is
    // checked again.
    OnEditChange(IDC_DIRECTORY);
    sheet.app.SetDefaultDirectory(d);
}

bool CFConvPage2::OnWizardNext() {
    UiServices &ui = sheet.app.ui;
    // A name is one file name: none at all, or one with a folder in it,
    // would put the project somewhere the user did not choose.
    std::string name = text(IDC_NAME);
    // Four characters or fewer means that nothing stands before ".kiv". The slash test uses the
    // raw text of the field.
    if (ReadProjectFileName().size() <= 4 || name.find('/') != std::string::npos) {
        ui.MessageBox("'" + name + "' is not a valid project name: enter a file name without a slash.",
                      kWizardCaption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    std::string d = ReadProjectFolder();
    if (!is_dir(d)) {
        if (ui.MessageBox(fmt1("The directory %s does not exist. Would you like it to be created ?", d), kAppTitle,
                          MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        // The final slash is dropped for the call that creates the folder, except for the root,
        // which would become an empty path.
        std::string bare = d.size() > 1 ? d.substr(0, d.size() - 1) : d;
        if (kiv_mkdirs(bare.c_str()) != 0) {
            ui.MessageBox(fmt1("Access error - Unable to create directory %s", d), kAppTitle, MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    // A folder that exists may still refuse new files; testing here reports it while the user can
    // still choose another.
    if (::access(d.c_str(), W_OK) != 0) {
        ui.MessageBox(fmt1("Access error - Unable to write to directory %s", d), kAppTitle, MB_OK | MB_ICONSTOP);
        return false;
    }
    std::string p = d + ReadProjectFileName();
    bool old_file = sheet.m_pSourceDoc && ComparePaths(p, sheet.m_pSourceDoc->path);
    // An existing project is replaced silently only when the preference
    // "Force overwriting" says so.
    bool ask = path_exists(p) && (!old_file || !(sheet.app.option_word & 0x1));
    if (ask && ui.MessageBox(fmt1("File %s already exists. Overwrite ?", p), kWizardCaption,
                             MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    return true;
}

// Stores the full folder and the completed name instead of the raw fields, so the finish page can
// simply join them. It runs on Back as well as on Next.
void CFConvPage2::OnKillActive() {
    sheet.SetConvertedDirectory(ReadProjectFolder());
    sheet.SetConvertedFileName(ReadProjectFileName());
    sheet.SetProjectKind(m_bInterworking, m_bZelMain, m_bExecutable);
}

// --- page 3 ----------------------------------------------------------------------

CFConvPage3::CFConvPage3(CProjFileConvertor &s) : CConvPage(s, IDD, "Project file conversion - source files") {
    add(0, ControlKind::Label, "Add source files to the converted project");
    add(IDC_FILES, ControlKind::CheckList, "");
}

// A row without a stored check counts as unchecked, so a short or empty list needs no special care
// in the callers.
bool CFConvPage3::IsChecked(size_t row) const {
    const DialogControl *c = control(IDC_FILES);
    return row < c->checks.size() && c->checks[row];
}

void CFConvPage3::SetChecked(size_t row, bool on) {
    DialogControl *c = control(IDC_FILES);
    if (c->checks.size() < c->items.size()) c->checks.resize(c->items.size(), 0);
    if (row < c->checks.size()) c->checks[row] = on;
}

// The list keeps the page's order (byte order of the paths), so rows and
// m_arrFiles stay index for index.
void CFConvPage3::FillList(const std::vector<int> &checks) {
    DialogControl *c = control(IDC_FILES);
    c->items = m_arrFiles;
    c->checks = checks;
    // Rows without a given check are filled with 0, which keeps checks as long as items.
    c->checks.resize(m_arrFiles.size(), 0);
    c->selected.assign(m_arrFiles.size(), 0);
}

void CFConvPage3::OnSetActive() {
    m_bSubclassed = 1;
    m_arrFiles.clear();
    m_arrFileOptions.clear();
    if (sheet.m_pSourceDoc) sheet.m_pSourceDoc->CollectConvertibleFiles(m_arrFiles, m_arrFileOptions);
    // Libraries renamed on an earlier visit are offered under their new names.
    for (std::string &f : m_arrFiles)
        for (const auto &r : sheet.m_arrRenames)
            if (r.first == f && ends_ci(r.second, ".mub")) f = r.second;
    // On the first visit all files are checked. Later a file is checked if the sheet took it into
    // one of its three lists when the page was left.
    std::vector<int> checks(m_arrFiles.size(), 1);
    if (!m_bFirstActivation) {
        for (size_t i = 0; i < m_arrFiles.size(); ++i) {
            const std::string &f = m_arrFiles[i];
            auto in = [&f](const std::vector<std::string> &a) { return std::find(a.begin(), a.end(), f) != a.end(); };
            checks[i] = in(sheet.m_arrZelSources) || in(sheet.m_arrQuillSources) || in(sheet.m_arrLibraries);
        }
    }
    m_bFirstActivation = 0;
    FillList(checks);
    sheet.SetWizardButtons(CProjFileConvertor::PSWIZB_BACK | CProjFileConvertor::PSWIZB_NEXT);
}

// Removes "-32" and "-16" from a file's options and returns the state they select: 1 for "-32", 0
// for "-16", or the project's own state if neither occurs. With "-O -16 -v", "-O " is kept first,
// then " -v", so the options become "-O  -v" and the result is 0.
int CFConvPage3::StripStateOption(std::string &options) const {
    int zel = sheet.GetZelMain();
    std::string rest = options, kept;
    while (!rest.empty()) {
        size_t at = rest.find("-32");
        if (at != std::string::npos) {
            kept += rest.substr(0, at);
            rest = rest.substr(at + 3);
            zel = 1;
            continue;
        }
        at = rest.find("-16");
        if (at != std::string::npos) {
            kept += rest.substr(0, at);
            rest = rest.substr(at + 3);
            zel = 0;
            continue;
        }
        kept += rest;
        rest.clear();
    }
    options = kept;
    return zel;
}

void CFConvPage3::OnKillActive() {
    // This can run more than once per visit, so the lists are rebuilt from nothing; otherwise
    // files would be added twice.
    sheet.ClearFileLists();
    for (size_t i = 0; i < m_arrFiles.size(); ++i) {
        if (!IsChecked(i)) continue;
        const std::string &f = m_arrFiles[i];
        if (ends_ci(f, ".c") || ends_ci(f, ".s") || ends_ci(f, ".cpp")) {
            std::string options = i < m_arrFileOptions.size() ? m_arrFileOptions[i] : "";
            // StripStateOption also shortens options, so the text stored with the file no longer
            // has the state option that decided its list.
            if (StripStateOption(options)) sheet.AddZelSource(f, options);
            else sheet.AddQuillSource(f, options);
        } else if (ends_ci(f, ".mub")) {
            sheet.AddLibrary(f, i < m_arrFileOptions.size() ? m_arrFileOptions[i] : "");
        }
    }
}

// Next may take two presses. If checked libraries have old extensions, the first press asks for
// new names and stays on the page to show them. The second finds none left and goes on.
bool CFConvPage3::OnWizardNext() {
    UiServices &ui = sheet.app.ui;
    // A file that is gone cannot be taken over: the user unchecks it.
    for (size_t i = 0; i < m_arrFiles.size(); ++i)
        if (IsChecked(i) && !path_exists(sheet.PathOnDisk(m_arrFiles[i]))) {
            ui.MessageBox(fmt1("The file %s no longer exists. Uncheck it to go on.", sheet.PathOnDisk(m_arrFiles[i])),
                          kWizardCaption,
                          MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    bool handled = false;
    for (size_t i = 0; i < m_arrFiles.size(); ++i) {
        const std::string old = m_arrFiles[i];
        if (!IsChecked(i) ||
            !(ends_ci(old, ".32l") || ends_ci(old, ".32b") || ends_ci(old, ".16l") || ends_ci(old, ".16b")))
            continue;
        handled = true;
        size_t dot = old.rfind('.');
        CLibraryNameDlg dlg;
        dlg.m_strOldName = old;
        // The old extension becomes part of the name, so "lib/math.32l" is offered as
        // "lib/math32l.mub". This keeps "math.32l" and "math.16l" from getting the same name.
        dlg.m_strNewName = old.substr(0, dot) + old.substr(dot + 1) + ".mub";
        std::string answer;
        if (ui.RunDialog(dlg) == IDOK) {
            answer = dlg.m_strNewName;
            sheet.AddRename(old, answer);
        }
        // Cancel leaves answer empty, which fails this test like a name without ".mub" does, and
        // the file is unchecked.
        if (ends_ci(answer, ".mub")) {
            m_arrFiles[i] = answer;
            SetChecked(i, true);
        } else {
            SetChecked(i, false);
        }
    }
    if (!handled) return true;
    std::vector<int> checks = control(IDC_FILES)->checks;
    FillList(checks);
    // The sheet's lists were filled before the dialogs ran and lack the renamed libraries, so they
    // are built again from the new names and checks.
    OnKillActive();
    return false;
}

// --- the library name dialog ----------------------------------------------------

CLibraryNameDlg::CLibraryNameDlg() : DialogModel(IDD, "Library file name") {
    add(0, ControlKind::Label, "TAV2 library files require a .mub extension.\nRename ?");
    add(IDC_OLD_NAME, ControlKind::Label, "");
    add(IDC_NEW_NAME, ControlKind::Edit, "");
    add(IDOK, ControlKind::DefaultButton, "OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    focus_ = IDC_NEW_NAME;
}

void CLibraryNameDlg::OnInit() {
    set_text(IDC_OLD_NAME, m_strOldName);
    set_text(IDC_NEW_NAME, m_strNewName);
}

void CLibraryNameDlg::OnButton(int id) {
    // The edited name is taken over on OK alone and before the base class handles the button.
    // After Cancel, m_strNewName still has the proposed name.
    if (id == IDOK) m_strNewName = text(IDC_NEW_NAME);
    DialogModel::OnButton(id);
}

// --- the finish page --------------------------------------------------------------

CFConvPageFinish::CFConvPageFinish(CProjFileConvertor &s) : CConvPage(s, IDD, "Project file conversion - create file") {
    add(IDC_SUMMARY, ControlKind::Label, "Wizard will create and open the converted file.");
}

// The default template folder is searched before the other one, and an unset folder is skipped. An
// empty result means that neither has the template.
std::string CFConvPageFinish::FindTemplate() const {
    const CMainFrame &mf = sheet.app.main_frame;
    for (std::string dir : {mf.default_template_path, mf.template_path}) {
        if (dir.empty()) continue;
        if (dir.back() != '/') dir += '/';
        if (path_exists(dir + sheet.m_strTemplate)) return dir + sheet.m_strTemplate;
    }
    return "";
}

// Builds the summary from the sheet's lists, then opens the template just to see which kinds of
// tool it has. If the template cannot be found or opened, no missing step is reported here.
void CFConvPageFinish::OnSetActive() {
    size_t libraries = sheet.m_arrLibraries.size();
    size_t sources = sheet.m_arrZelSources.size() + sheet.m_arrQuillSources.size();
    std::string lib_text;
    if (libraries >= 1)
        lib_text = "and " + std::to_string(libraries) + " library file" + (libraries == 1 ? "" : "s") + " ";
    m_strSummary = "File conversion will create a new style project file " + sheet.m_strProjectDir +
                   sheet.m_strProjectFile + " and add " + std::to_string(sources) + " source files " + lib_text +
                   "and any project options.\n\nThe new file will then be opened for editing.\n\n(Include file "
                   "dependencencies will be determined at the first build.)";
    // The settings that the template has no tool for are named here, so
    // that nothing is dropped without a word.
    m_arrNotCarried.clear();
    CProjectDoc *doc = sheet.m_pSourceDoc;
    std::string t = FindTemplate();
    kiv_project *p = nullptr;
    if (doc && !t.empty() && kiv_open(t.c_str(), 0, &p, nullptr) == 0 && p) {
        bool cc = false, asm_ = false, link = false;
        for (const auto &tool : tools_of(p, nullptr)) {
            switch (tool_kind(tool.first)) {
            case ToolKind::Compiler: cc = true; break;
            case ToolKind::Assembler: asm_ = true; break;
            case ToolKind::Linker: link = true; break;
            case ToolKind::None: break;
            }
        }
        kiv_free(p);
        // Stripping leaves blanks behind, so options made of blanks alone count as none and cause
        // no notice.
        auto blank = [](const std::string &s) { return s.find_first_not_of(' ') == std::string::npos; };
        if (!cc && !blank(StripDebugOptions(doc->GetCompilerOptions()))) m_arrNotCarried.push_back("compiler");
        if (!asm_ && !blank(StripDebugOptions(doc->GetAssemblerOptions()))) m_arrNotCarried.push_back("assembler");
        if (!link && !blank(StripOutputOptions(doc->GetLinkerOptions()))) m_arrNotCarried.push_back("linker");
    }
    if (!m_arrNotCarried.empty()) {
        std::string which;
        // Joins the names as in a sentence: three entries give "compiler, assembler and linker",
        // two give "compiler and linker".
        for (size_t i = 0; i < m_arrNotCarried.size(); ++i)
            which += (i == 0 ? "" : i + 1 == m_arrNotCarried.size() ? " and " : ", ") + m_arrNotCarried[i];
        m_strSummary += "\n\n" + sheet.m_strTemplate + " has no " + which + " step: the old " + which +
                        " options are not carried over.";
    }
    set_text(IDC_SUMMARY, m_strSummary);
    sheet.SetWizardButtons(CProjFileConvertor::PSWIZB_BACK | CProjFileConvertor::PSWIZB_FINISH);
}

kiv_project *CFConvPageFinish::OpenTemplate() {
    std::string t = FindTemplate();
    if (t.empty()) {
        const CMainFrame &mf = sheet.app.main_frame;
        std::string text =
            "File conversion wizard is unable to locate the required template file%s in %s or %s.\n\nUse "
            "Tools->TAV... TAV Preferences\nCreate projects from templates to set the correct path.";
        for (const std::string &v : {sheet.m_strTemplate, mf.default_template_path, mf.template_path})
            text.replace(text.find("%s"), 2, v);
        // Each pass of the loop above fills the first "%s" still left, so the values must stand in
        // the order of the text and match its three places in number.
        sheet.app.ui.MessageBox(text, kWizardCaption, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    kiv_project *p = nullptr;
    if (kiv_open(t.c_str(), 0, &p, nullptr) != 0) return nullptr;
    return p;
}

// Saves the project under the target name with the given extension, then frees it and opens the
// saved copy. On success the caller's pointer is therefore a new handle on that file. On failure
// the pointer is null, the old handle is already freed and the result is empty. For
// "/work/demo.kiv" and ".kit" the path is "/work/demo.kit".
std::string CFConvPageFinish::SaveProjectAs(kiv_project *&project, const std::string &extension) {
    std::string path = sheet.m_strProjectDir + sheet.m_strProjectFile;
    if (ends_ci(path, ".kiv")) path.resize(path.size() - 4);
    path += extension;
    int r = kiv_save(project, path.c_str(), KIV_SAVE_FULL, nullptr);
    if (r != 0) {
        kiv_free(project);
        project = nullptr;
        const char *why = r == -4   ? "Failed to save : error writing some part of the project"
                          : r == -3 ? "Failed to save : failed to open file (permissions, device full...)"
                                    : "Failed to save : invalid path or file name";
        sheet.app.ui.MessageBox(why, kWizardCaption, MB_OK | MB_ICONEXCLAMATION);
        return "";
    }
    kiv_free(project);
    project = nullptr;
    if (kiv_open(path.c_str(), 0, &project, nullptr) != 0) {
        project = nullptr;
        // A .kit copy that cannot be reopened is of no use and is deleted; a saved .kiv is left on
        // disk.
        if (extension == ".kit") std::remove(path.c_str());
        return "";
    }
    return path;
}

// Adds options to a tool's setting at one level of the project: 1 is the project, 4 a single file.
// The slots of scopes match these levels, with 3 for the file's partition; 0 and 2 have no scope.
// If the tool has an engine, it merges the outer settings with the new options and writes the text
// to store.
void CFConvPageFinish::StoreToolOptions(kiv_project *project, const std::string &tool, const std::string &path,
                                        int level, kiv_entry *entry, const std::string &options) {
    if (options.empty()) return;
    std::vector<kiv_var_scope *> scopes(5, nullptr);
    scopes[1] = kiv_project_scope(project);
    if (level == 4 && entry) {
        scopes[4] = kiv_scope(entry);
        if (kiv_entry *part = kiv_file_partition(project, entry)) scopes[3] = kiv_scope(part);
    }
    kiv_var_scope *target = scopes[size_t(level)];
    if (!target) return;
    const std::string config = kiv_config_name(tool.c_str());
    tool_entry_table *table = kiv_load_tool(tool.c_str(), path.empty() ? nullptr : path.c_str());
    toolenv *env = nullptr;
    // The engine is used only if it can create, delete and merge an environment. Without one of
    // these the options are stored as plain text.
    if (table && table->toolenv_new && table->toolenv_delete && table->merge) env = table->toolenv_new();
    if (!env) {
        kiv_set_var(project, target, kAllVariants, config.c_str(), options.c_str(), 1);
        return;
    }
    // Settings are merged from the outermost level inwards, starting from "*". The baseline is set
    // after the outer levels and before the target's own value, so the engine can tell the two
    // apart. The new options follow last.
    for (int i = 0; i <= level; ++i) {
        if (i == level && table->set_baseline) table->set_baseline(env);
        if (i == 0) {
            table->merge(env, "*");
        } else if (kiv_var_scope *s = scopes[size_t(i)]) {
            if (kiv_entry *v = kiv_find_var(s, config.c_str()); v && kiv_value(v)) table->merge(env, kiv_value(v));
        }
    }
    table->merge(env, (".etc=" + options).c_str());
    // The engine says how long the text is.
    std::string text;
    if (table->serialise) {
        // The first call has no buffer and only asks for the size; the second fills the text. It
        // is then cut at the first zero byte, so a terminator counted in the size does not end up
        // in the setting.
        int32_t size = table->serialise(env, nullptr, 0);
        if (size > 0) {
            text.assign(size_t(size), '\0');
            table->serialise(env, text.data(), size);
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        }
    }
    // An engine that gives no text must not lose the options, so they are stored as they came.
    kiv_set_var(project, target, kAllVariants, config.c_str(), text.empty() ? options.c_str() : text.c_str(), 1);
    table->toolenv_delete(env);
}

// Gives each tool of the template the old project's options of the same kind, at project level.
// Debug and output options are left out, and tools of no known kind are skipped.
void CFConvPageFinish::ConfigureProjectTools(kiv_project *project) {
    CProjectDoc *doc = sheet.m_pSourceDoc;
    if (!doc) return;
    for (const auto &[name, path] : tools_of(project, nullptr)) {
        std::string options;
        switch (tool_kind(name)) {
        case ToolKind::Compiler: options = StripDebugOptions(doc->GetCompilerOptions()); break;
        case ToolKind::Assembler: options = StripDebugOptions(doc->GetAssemblerOptions()); break;
        case ToolKind::Linker:
            options = StripOutputOptions(doc->GetLinkerOptions());
            // Appended after the stripping, with a leading blank so that it stays a word of its
            // own.
            if (doc->m_strProjectType == "KEX - No default C-library") options += " -noscanlib";
            break;
        case ToolKind::None: continue;
        }
        StoreToolOptions(project, name, path, 1, nullptr, options);
    }
}

void CFConvPageFinish::SetFileOptions(kiv_project *project, kiv_entry *file, const std::string &options) {
    const auto tools = tools_of(project, file);
    // The options carry no tool name, so they are stored only when exactly one tool builds the
    // file; with none or several there is no clear owner.
    if (tools.size() == 1) StoreToolOptions(project, tools[0].first, tools[0].second, 4, file, options);
}

void CFConvPageFinish::AddFiles(kiv_project *project) {
    kiv_entry *zel_c = nullptr, *quill_c = nullptr, *asm_sources = nullptr, *sources = nullptr;
    kiv_iter it;
    for (kiv_entry *p = kiv_first(project, KIV_PARTITION, &it); p; p = kiv_next(&it)) {
        std::string n = kiv_name(p) ? kiv_name(p) : "";
        if (n == "ZEL-C") zel_c = p;
        else if (n == "QUILL-C") quill_c = p;
        else if (n == "ASM-Sources") asm_sources = p;
        else if (n == "Sources") sources = p;
    }
    // A template may have one "Sources" partition instead of separate ones for the two states;
    // both kinds of source then go there.
    if (!zel_c) zel_c = sources;
    if (!quill_c) quill_c = sources;
    auto add = [&](const std::string &path, const std::string &options, kiv_entry *part, bool source) {
        // Assembler files go to their own partition, if there is one, whichever list they came
        // from. Libraries pass source as false and keep the null partition.
        if (source && asm_sources && ends_ci(path, ".s")) part = asm_sources;
        kiv_entry *file = kiv_add_file(project, kAllVariants, path.c_str());
        // The partition is assigned before the options are stored because StoreToolOptions looks
        // up the file's partition to merge its settings. A file that could not be added or
        // assigned gets no options.
        if (file && kiv_assign_partition(project, file, part) == 0) SetFileOptions(project, file, options);
    };
    for (size_t i = 0; i < sheet.m_arrZelSources.size(); ++i)
        add(sheet.m_arrZelSources[i], sheet.m_arrZelOptions[i], zel_c, true);
    for (size_t i = 0; i < sheet.m_arrQuillSources.size(); ++i)
        add(sheet.m_arrQuillSources[i], sheet.m_arrQuillOptions[i], quill_c, true);
    for (size_t i = 0; i < sheet.m_arrLibraries.size(); ++i)
        add(sheet.m_arrLibraries[i], sheet.m_arrLibraryInfo[i], nullptr, false);
}

bool CFConvPageFinish::OnWizardFinish() {
    // A rename that fails keeps the page, with every file as it was.
    if (!sheet.RenameLibraries()) return false;
    // If no new project was saved, the libraries get their old names back so that the old project
    // still finds them. The wizard ends in both cases.
    if (!Create()) sheet.UndoRenames();
    return true;
}

// Works on a .kit copy, so the template itself is not changed. The result is true once the .kiv is
// saved, even if it could not be opened as a document, because the libraries must then keep their
// new names.
bool CFConvPageFinish::Create() {
    kiv_project *p = OpenTemplate();
    if (!p) return false;
    std::string kit = SaveProjectAs(p, ".kit");
    if (kit.empty()) {
        if (p) kiv_free(p);
        return false;
    }
    ConfigureProjectTools(p);
    AddFiles(p);
    std::string kiv = SaveProjectAs(p, ".kiv");
    // This handle is released before the saved file is opened again as a document.
    if (p) kiv_free(p);
    if (!kiv.empty()) {
        if (CDocTemplate *t = sheet.app.Template(15)) sheet.m_pNewDoc = t->OpenDocumentFile(&kiv, true);
        if (sheet.m_pNewDoc) sheet.m_pNewDoc->title = sheet.m_pNewDoc->path;
    }
    // The intermediate copy never stays behind.
    std::remove(kit.c_str());
    return !kiv.empty();
}

}  // namespace zel::tav
