/*
 * Turns a first-format project's settings into tool command lines, gathers its dependency lists,
 * judges whether targets are out of date, and leads from an output line to its source. A
 * dependency update goes from OnUpdateDependencies through UpdateOldProjectDependencies to either
 * the quick UpdateDependencyLists or the tool-driven FullScan; both fill the lists through
 * AddToLists, and the document then takes them over. Waiting messages are pumped during a scan, so
 * a stop command can arrive in the middle of it. The parts therefore talk through flags: m_bBusy
 * and m_bStopRequested in the view, m_bScanFailed in the document.
 */
#include "projman/core/first_format_view.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "platform/dynlib.h"
#include "projman/core/app.h"
#include "projman/core/build_log.h"
#include "projman/core/cw_bridge.h"
#include "projman/core/first_format_dialogs.h"

namespace zel::tav {

using namespace gui;

namespace {

bool has(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

// The first system's file names were blind to case.
bool ends_with_any(const std::string &path, std::initializer_list<const char *> endings) {
    // Only the path is folded to upper case, so the endings have to be given in upper case.
    std::string up = UpperCase(path);
    for (const char *e : endings) {
        std::string end = e;
        if (up.size() >= end.size() && up.compare(up.size() - end.size(), end.size(), end) == 0) return true;
    }
    return false;
}

// The start must be in upper case. Used on extensions it is a prefix test, so ".C" accepts ".c"
// and ".cpp" alike.
bool starts_with_ci(const std::string &text, const char *start) { return UpperCase(text).rfind(start, 0) == 0; }

bool is_prebuilt(const std::string &path) { return ends_with_any(path, {".O", ".32L", ".32B", ".16L", ".16B", ".LIB"}); }
// These files get a dependency list in the way prebuilt ones do, but the scans leave them out of
// the prebuilt text.
bool is_listed_only(const std::string &path) { return ends_with_any(path, {".MAP", ".MAK", ".DES"}); }

// Modification time in nanoseconds; false when it cannot be read.
bool file_time(const std::string &path, int64_t &t) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // The seconds are widened before the multiplication, which would overflow 32 bits. Nanoseconds
    // keep the order of two files written within the same second.
    t = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::string without_final_slash(std::string dir) {
    // The length test keeps the root folder "/" from becoming an empty name.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A line of a text file without its line end; false at the end.
bool read_line(std::istream &in, std::string &line) {
    if (!std::getline(in, line)) return false;
    // The scan files are opened in binary mode, so the carriage return of a CR LF line end is
    // still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Message callback that CallToolDll hands to a tool together with the view, which comes back here
// as window. A severity of 2 or more marks the scan as failed. The result is 1 to go on, and 0
// once a stop was requested or the line could not be handled.
extern "C" int ff_tool_message(void *window, int32_t severity, int32_t, int32_t, int32_t, const char *text) {
    auto *view = static_cast<CProjectView *>(window);
    // No exception may go back into the tool.
    try {
        view->AppendOutputLine(text ? text : "");
        if (severity >= 2) view->Doc().m_bScanFailed = 1;
    } catch (...) {
        return 0;
    }
    return view->m_bStopRequested ? 0 : 1;
}

}  // namespace

// --- message classes -----------------------------------------------------------

int ClassifyToolMessage(const std::string &line) {
    // Warnings count as much as errors, so FullScan gives up on "a.c: Warning: x" just as on an
    // error. The texts may stand anywhere in the line and must match in case, which is why the
    // "Serious error" and "Fatal error" forms are listed beside "Error: ".
    for (const char *m : {": Error: ", ": Serious error: ", ": Fatal error: ", ": Fatal internal error: ", ": Warning: ",
                          "Error: ", "Fatal error: ", "Warning: ", "zelmake: "})
        if (has(line, m)) return 1;
    return 0;
}

bool IsLinkerErrorLine(const std::string &line) {
    // The blanks belong to the match: one before the bracket and two after it.
    return has(line, "ZEL Linker: (Fatal)") || has(line, " (Error)  ") || has(line, " (Fatal)  ");
}

bool IsWarningLine(const std::string &line) {
    return has(line, ": Warning") || has(line, "Warning: ") || has(line, "ZEL Linker: (Warning)") ||
           has(line, "(Warning)");
}

// Opening the file makes this a test of reading too: an entry that exists but cannot be opened for
// reading counts as missing, and so does a directory.
bool FileExists(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
}

// --- the window --------------------------------------------------------------

CProjectView::CProjectView(CProjectDoc &doc) : CStaticView(doc) {
    doc.window = this;
    doc.m_pView = this;
    // The view works on its own copy of the flag while it lives; the destructor puts it back into
    // the document, from where it can be stored.
    m_bForceBuild = doc.m_bRebuildPending;
}

CProjectView::~CProjectView() {
    DeleteTempFiles();
    CProjectDoc &d = Doc();
    // Only the view that the document still points to hands its flag back. One that was replaced
    // by a later view must neither overwrite the flag nor clear the later view's pointer.
    if (d.window == this) {
        d.m_bRebuildPending = m_bForceBuild;
        d.window = nullptr;
    }
    if (d.m_pView == this) d.m_pView = nullptr;
}

void CProjectView::DeleteTempFiles() {
    // Failures of unlink are ignored, as a file may be gone already. Emptying the list lets both
    // OnStopBuild and the destructor call this.
    for (const std::string &name : m_TempFiles) ::unlink(name.c_str());
    m_TempFiles.clear();
}

void CProjectView::Status(const std::string &text) {
    if (CTAVApp *a = Doc().app()) a->ui.SetStatusText(text);
}

// Lets waiting messages through during long work. A command handled in here can change the view's
// state, so callers must test the flags again afterwards.
void CProjectView::Pump(int rounds) {
    if (CTAVApp *a = Doc().app()) PumpWaitingMessages(a->ui, rounds);
}

// --- tool options ----------------------------------------------------------------

std::string CProjectView::BuildCompilerOptions(bool with_debug) {
    const CProjectDoc &d = Doc();
    std::string s = "-c ";
    // Appends the option and then names[i] for each set bit first + i. Error flags 5, bits 0 and
    // 2, give " -ecz".
    auto letters = [&s](uint32_t set, const char *option, const char *names, int first) {
        s += option;
        for (int bit = first; names[bit - first]; ++bit)
            if (set & (1u << bit)) s += names[bit - first];
    };
    if (d.m_nErrorFlags) letters(d.m_nErrorFlags, " -e", "cpzfi", 0);
    // The letters start at bit 1 here: flags 6 give " -Wad", while 7 has bit 0 set as well and
    // gives a bare " -W", whatever the other bits say.
    if (d.m_nWarningFlags) {
        // Bit 0 alone stands for every warning off.
        if (d.m_nWarningFlags & 1) s += " -W";
        else letters(d.m_nWarningFlags, " -W", "adfnvp", 1);
    }
    if (d.m_nFeatureFlags) letters(d.m_nFeatureFlags, " -f", "hayfwpvm", 0);
    if (d.m_bPcc) s += " -pcc";
    if (d.m_bStrict) s += " -strict";
    // FullScan passes false, so the option is left out when the compiler runs just for its
    // dependencies.
    if (with_debug && d.m_bDebug) s += " -g";
    s += d.m_bLittleEndian ? " -li" : " -bi";
    // Any value but 1 selects -Otime, including 0, and the value counts only while default
    // optimisation is off.
    if (!d.m_bDefaultOptimisation) s += d.m_nOptimisation == 1 ? " -Ospace" : " -Otime";
    return s + " " + d.m_strCompilerExtra;
}

std::string CProjectView::BuildAssemblerOptions() {
    const CProjectDoc &d = Doc();
    std::string s;
    if (d.m_bNoCache) s += " -NOC";
    if (d.m_bNoEscapes) s += " -NOE";
    if (d.m_bNoWarnings) s += " -NOW";
    if (d.m_bDebug) s += " -g";
    s += d.m_bLittleEndian ? " -LI" : " -BI";
    // Processor 1 selects EIDER, 2 adds no -CPU option at all, and any other value, 0 included,
    // selects CRAKE.
    if (d.m_nProcessor == 1) s += " -CPU EIDER";
    else if (d.m_nProcessor != 2) s += " -CPU CRAKE";
    return s + " " + d.m_strAssemblerExtra;
}

std::string CProjectView::BuildLinkerOptions(int stage) {
    const CProjectDoc &d = Doc();
    // Stage 1 uses the first set of link options; any other stage uses the second.
    const std::string &options = stage == 1 ? d.m_strLinkOptions : d.m_strSecondLinkOptions;
    std::string s;
    if (d.m_strProjectType != "Generic - no link options") {
        if (d.m_strProjectType == "Scatter Load Image") {
            std::string des = FindProjectFileByExtension(".DES");
            if (!des.empty()) s += " -scatter " + des;
        }
        // An -output among the user's options drops both the output name and "-info totals".
        // BuildLinkerArguments differs here: it adds the -info pair in either case.
        if (!has(options, "-output")) s += " -output " + d.GetOutputName(0) + " -info totals ";
    }
    return s + " " + options;
}

std::string CProjectView::FindProjectFileByExtension(const std::string &extension) const {
    std::string want = LowerCase(extension);
    for (const std::string &entry : Doc().m_FileList) {
        std::string lower = LowerCase(entry);
        // The dot has to come after the last separator, or a folder's dot would pass for an
        // extension: in "a.des\readme" the dot is at 1 and the separator at 5, so the entry is
        // passed over. The first entry that matches is returned, in lower case.
        size_t leaf = lower.find_last_of("\\/:");
        size_t dot = lower.rfind('.');
        if (dot != std::string::npos && (leaf == std::string::npos || dot > leaf) && lower.substr(dot) == want)
            return lower;
    }
    return "";
}

// Makes the choices of BuildLinkerOptions but appends one element per argument, so an output or
// scatter name with a blank in it stays in one piece. The user's options are still cut at blanks.
void CProjectView::BuildLinkerArguments(std::vector<std::string> &arguments, int stage) {
    const CProjectDoc &d = Doc();
    const std::string &options = stage == 1 ? d.m_strLinkOptions : d.m_strSecondLinkOptions;
    if (d.m_strProjectType != "Generic - no link options") {
        if (d.m_strProjectType == "Scatter Load Image") {
            std::string des = FindProjectFileByExtension(".DES");
            if (!des.empty()) {
                arguments.push_back("-scatter");
                arguments.push_back(des);
            }
        }
        if (!has(options, "-output")) {
            arguments.push_back("-output");
            arguments.push_back(d.GetOutputName(0));
        }
        arguments.push_back("-info");
        arguments.push_back("totals");
    }
    std::vector<std::string> words;
    // Two blanks in a row leave an empty word, which the loop drops so that the tool gets no empty
    // argument.
    SplitString(words, options, ' ');
    for (std::string &w : words)
        if (!w.empty()) arguments.push_back(std::move(w));
}

// --- other build operations -----------------------------------------------------

bool CProjectView::CallToolDll(const std::string &name, const std::vector<std::string> &arguments) {
    CTAVApp *a = Doc().app();
    std::string dir = a ? a->main_frame.tool_path : "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string path = dir + name + ".dll";
    // A path that does not resolve ends the call at once. The bare name is tried only when the
    // resolved library then fails to load.
    if (dl_resolve(path.c_str()).empty()) return false;
    void *lib = dl_load(path.c_str());
    if (!lib) lib = dl_load(name.c_str());
    if (!lib) return false;
    // The library's entry point carries the same name as the library itself.
    auto entry = reinterpret_cast<FFToolEntryFn>(dl_symbol(lib, name.c_str()));
    if (!entry) {
        dl_free(lib);
        return false;
    }
    std::vector<std::string> words;
    // The tool's own name goes first, as argv[0] does for a program.
    words.push_back(name);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // These pointers lead into the strings of words, so words must not change or go away until
    // entry has returned.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer. The result of the tool is not looked at: true
    // from this method means that the tool was called, and its errors arrive through
    // ff_tool_message.
    entry(int32_t(words.size()), argv.data(), ff_tool_message, this);
    dl_free(lib);
    return true;
}

std::string CProjectView::ExpandProjectMacros(const std::string &text) const {
    if (text.find('$') == std::string::npos) return text;
    const CProjectDoc &d = Doc();
    const std::string project_dir = without_final_slash(GetDriveAndDirectory(d.path));
    const std::string output = d.GetOutputName(0);
    const std::string output_dir = GetDriveAndDirectory(output);
    // The first name that fits wins, so a longer name must stand before its own beginning:
    // PROJECT_FULL before PROJECT, and TARGETDIR and TARGET_FULL before TARGET. In the other order
    // "$PROJECT_FULL" would give the project's name followed by "_FULL".
    const std::pair<const char *, std::string> macros[] = {
        {"PROJECT_FULL", d.path},
        {"PROJECT", GetFileNameAndExt(d.path)},
        {"TARGETDIR", output_dir.empty() ? project_dir : without_final_slash(output_dir)},
        {"TARGET_FULL", output_dir.empty() ? GetDriveAndDirectory(d.path) + output : output},
        {"TARGET", GetFileNameAndExt(output)},
        {"PROJPATH", project_dir},
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$') {
            out += text[i];
            continue;
        }
        // Twelve characters are enough for the longest name, PROJECT_FULL; a longer macro needs a
        // larger number here. Case does not matter. A '$' that starts none of the names is dropped
        // and the text after it stays, so "$X1" gives "X1".
        std::string rest = UpperCase(text.substr(i + 1, 12));
        for (const auto &[macro, value] : macros) {
            std::string m = macro;
            if (rest.compare(0, m.size(), m) == 0) {
                out += value;
                // This passes over the name; the loop's own step passes over the '$'.
                i += m.size();
                break;
            }
        }
    }
    return out;
}

int CProjectView::IsTargetOutOfDate(const CDependencyLists *lists, const std::string &output) {
    // The force flag answers before any file is looked at, here and in AreTargetsOutOfDate.
    if (m_bForceBuild) return 1;
    const std::string dir = Doc().GetProjectDirectory();
    auto in_dir = [&dir](const std::string &p) { return !p.empty() && p[0] == '/' ? p : dir + p; };
    int64_t out_time = 0;
    if (!file_time(in_dir(output), out_time)) return 1;
    // Without lists an output that exists is up to date, whereas AreTargetsOutOfDate calls it out
    // of date.
    if (!lists) return 0;
    for (const CDependencyList &list : *lists) {
        if (list.empty()) continue;
        int64_t t = 0;
        // Compares the targets with the output and leaves their sources aside. Equal times count
        // as up to date: with an output of time 100, a target of 100 passes, and one of 101 or one
        // that is missing gives 1.
        if (!file_time(in_dir(list[0]), t) || t > out_time) return 1;
    }
    return 0;
}

int CProjectView::AreTargetsOutOfDate(const CDependencyLists *lists, const std::string &output) {
    // With no lists there is nothing to prove the output current, so the answer is out of date.
    if (m_bForceBuild || !lists || lists->empty()) return 1;
    const std::string dir = Doc().GetProjectDirectory();
    auto in_dir = [&dir](const std::string &p) { return !p.empty() && p[0] == '/' ? p : dir + p; };
    int64_t out_time = 0;
    if (!file_time(in_dir(output), out_time)) return 1;
    for (const CDependencyList &list : *lists) {
        if (list.empty()) continue;
        // A prebuilt item's target is a label and not a file. It borrows the output's time, so its
        // files are compared with the output directly: an output of time 100 and a library of 120
        // give 1.
        int64_t target_time = out_time;
        if (!has(list[0], "prebuilt item") && !file_time(in_dir(list[0]), target_time)) return 1;
        if (out_time < target_time) return 1;
        for (size_t k = 1; k < list.size(); ++k) {
            int64_t t = 0;
            if (!file_time(in_dir(list[k]), t)) {
                // A dependency that cannot be read also marks the scan as failed, so a caller can
                // tell this answer from an ordinary out-of-date target.
                AppendOutputLine("Error: Cannot retrieve information about project file: " + list[k]);
                Doc().m_bScanFailed = 1;
                return 1;
            }
            if (t > target_time) return 1;
        }
    }
    return 0;
}

void CProjectView::CleanTargets(const CDependencyLists *lists, const std::string &output) {
    const std::string dir = Doc().GetProjectDirectory();
    // Only files of the project's own folder are deleted: the names come
    // from the project file, and a name that climbs out of the folder or
    // is rooted elsewhere is left alone.
    auto remove_in_dir = [&dir](const std::string &name) {
        if (name.empty() || dir.empty()) return;
        std::string p = name[0] == '/' ? name : dir + name;
        // The path is made full before the comparison, because "../q/x" under "/p/" still begins
        // with "/p/" until its dots are resolved. The length test below then leaves out the folder
        // itself.
        std::string full = FullPath(p);
        if (full.compare(0, dir.size(), dir) != 0 || full.size() == dir.size()) return;
        struct stat st;
        // lstat looks at the entry and not through it, so a symbolic link is no regular file here
        // and stays.
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    };
    if (!output.empty()) remove_in_dir(output);
    // Without lists the output alone is removed, which is what the force-build command asks for.
    if (!lists) return;
    for (const CDependencyList &list : *lists)
        if (!list.empty() && !has(list[0], "prebuilt item")) remove_in_dir(list[0]);
}

void CProjectView::RunCustomCommands(const CToolItemArray &commands) {
    // All commands of the run share this one file for their output.
    std::string output = MakeTempFileName("ter");
    CTAVApp *a = Doc().app();
    for (int i = 0; i < commands.GetSize(); ++i) {
        const CToolEntryItem &item = *commands.GetAt(i);
        std::string dir = item.Dir;
        if (dir.empty() || dir.back() != '/') dir += '/';
        std::string arguments = item.Arguments;
        if (item.PromptForArgs) {
            // Without an application nobody can be asked. This and a cancelled dialog end the
            // whole run: commands before this one have run already, and those after it are left
            // out.
            if (!a) return;
            CMultiLineInputDlg input;
            input.m_strTitle = "Arguments";
            input.m_strPrompt = "Enter arguments for the " + item.Command + " tool:";
            input.m_strText = arguments;
            if (a->ui.RunDialog(input) != IDOK) return;
            arguments = input.m_strText;
        }
        AppendOutputLine("Executing: " + item.Command + " " + arguments);
        AppendOutputLine("");
        RunToolCommand(item.Command + " " + arguments, output, dir, item.RedirectOutput != 0);
    }
}

void CProjectView::EchoCustomCommands(const CToolItemArray &commands) {
    // GoToError looks for the leading "Command:" so that it does not take the command's program
    // for a file to open.
    for (int i = 0; i < commands.GetSize(); ++i)
        AppendOutputLine("Command: " + commands.GetAt(i)->Command + " " + commands.GetAt(i)->Arguments);
}

// --- the dependency update ------------------------------------------------------

std::string CProjectView::MakeTempFileName(const std::string &prefix) {
    // The file stays made, empty, so that its name cannot be taken by
    // another program before it is written.
    std::string name = gui::MakeTempFileName(prefix);
    // An empty name means that no file could be made. It is not put on the list, and callers get
    // it back as it is.
    if (name.empty()) return "";
    std::string up = UpperCase(prefix);
    if ((up == "BAT" || up == "SPN") && name.size() > 3) {
        // The last three characters are replaced, so "/tmp/ab12cd" becomes "/tmp/ab1BAT".
        std::string bat = name.substr(0, name.size() - 3) + "BAT";
        // link fails when the new name exists, where rename would replace that file. On failure
        // the first name stays in use.
        if (::link(name.c_str(), bat.c_str()) == 0) {
            ::unlink(name.c_str());
            name = bat;
        }
    }
    m_TempFiles.push_back(name);
    return name;
}

bool CProjectView::CanWriteOutputDirectory() const {
    const CProjectDoc &d = Doc();
    // The output is placed in the project's folder unless it names one.
    const std::string project_dir = d.GetProjectDirectory();
    std::string output_dir = GetDriveAndDirectory(d.GetOutputName(0));
    if (output_dir.empty() || output_dir[0] != '/') output_dir = project_dir + output_dir;
    auto writable = [](const std::string &dir) {
        if (dir.empty()) return false;
        std::string test = dir + "~tavtst~.out";
        // Making a file shows more than asking for permission, since a disk without room for
        // another file fails too. O_EXCL makes sure that the file removed below is the one made
        // here.
        int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(test.c_str());
            return true;
        }
        // A file of that name that is not ours is left as it is.
        return errno == EEXIST && ::access(dir.c_str(), W_OK) == 0;
    };
    return writable(project_dir) && writable(output_dir);
}

void CProjectView::OnUpdateDependencies() {
    CProjectDoc &d = Doc();
    CTAVApp *a = d.app();
    std::string missing = FindMissingTool();
    if (!missing.empty()) {
        if (a)
            a->ui.MessageBox("ZEL Project Manager cannot locate the required tool:\n" + missing +
                                 "\nPlease check the Directories option.",
                             "File Not Found", MB_OK | MB_ICONSTOP);
        return;
    }
    if (!CanWriteOutputDirectory()) {
        if (a)
            a->ui.MessageBox("The scan cannot continue as The ZEL Project Manager cannot write to the project "
                             "directory. This may be because your disk or drive is write protected or full.",
                             "Cannot write to output directory", MB_OK | MB_ICONSTOP);
        return;
    }
    // Messages are pumped while the scan runs. This flag makes OnUpdate and ContextMenuEnabled
    // turn off the build, edit and update commands and turn on the stop command until the scan is
    // over.
    m_bBusy = 1;
    m_nSelectedLine = -1;
    ClearLines();
    // The old lists go before the scan starts, so code that runs from a pumped message finds none
    // instead of outdated ones. The new ones are built aside and handed over whole.
    d.DeleteDependencies();
    auto lists = std::make_unique<CDependencyLists>();
    std::time_t now = clock();
    char stamp[64] = "";
    if (std::tm *local = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%d %b %Y %X", local);
    // The journal is kept with its newest entry in front.
    m_ScanJournal.insert(m_ScanJournal.begin(), std::string("-- ") + stamp + " --");
    std::string prebuilt;
    UpdateOldProjectDependencies(*lists, prebuilt, 0, 0);
    // The lists are stored whether or not the scan failed, so they may be partial or empty;
    // m_bScanFailed tells which. "Scan Complete." is printed in both cases.
    d.m_pDependencies = std::move(lists);
    d.m_strPrebuiltItems = prebuilt;
    m_bBusy = 0;
    AppendOutputLine("Scan Complete.");
    Pump(8);
}

// Adds the dependency to the first list of that target, or starts a new list. The names are
// compared exactly, so callers pass the target in lower case. found reports that the target was
// there before, from which the callers detect duplicates.
void CProjectView::AddToLists(CDependencyLists &lists, const std::string &target, const std::string &dependency,
                              bool &found) {
    // For prebuilt files a.lib and b.lib in turn, the result is {item, a.lib, b.lib} and {item,
    // b.lib}. There are thus as many prebuilt lists as prebuilt files, which the final test of
    // FullScan relies on.
    found = false;
    for (CDependencyList &list : lists) {
        if (!list.empty() && list[0] == target) {
            list.push_back(dependency);
            found = true;
            break;
        }
    }
    // Every prebuilt file has a list of its own; the first one also
    // collects the later ones.
    if (!found || has(target, "prebuilt item")) lists.push_back({target, dependency});
}

void CProjectView::UpdateOldProjectDependencies(CDependencyLists &lists, std::string &prebuilt, int check_only,
                                                int header_printed) {
    CProjectDoc &d = Doc();
    d.m_bScanFailed = 0;
    // A check takes the quick way whatever the full-scan setting says, and prints no heading; its
    // errors still appear in the output.
    if (check_only) {
        UpdateDependencyLists(lists, prebuilt);
    } else if (!d.m_bFullDependencyScan) {
        if (!header_printed) AppendOutputLine("Updating dependencies...");
        UpdateDependencyLists(lists, prebuilt);
    } else {
        FullScan(lists, prebuilt, header_printed);
    }
    Status("Check Complete.");
    // Cleared only after the scan, so that a stop holds until the loops have seen it and does not
    // reach into the next scan. m_bScanFailed stays set.
    m_bStopRequested = 0;
}

// The quick way: no tool runs, each file becomes the one dependency of its own target, and
// included files stay unknown. A missing file is reported and skipped, and the rest are still
// listed.
void CProjectView::UpdateDependencyLists(CDependencyLists &lists, std::string &prebuilt) {
    CProjectDoc &d = Doc();
    d.m_bScanFailed = 0;
    std::vector<std::string> sources;
    for (size_t k = 0; k < d.m_FileList.size(); ++k) {
        std::string path = ProjectFilePath(d.m_FileList[k]);
        if (!FileExists(path)) {
            AppendOutputLine("File doesn't exist: " + path);
            d.m_bScanFailed = 1;
            continue;
        }
        std::string target;
        if (is_prebuilt(path) || is_listed_only(path)) {
            if (is_prebuilt(path)) prebuilt += " " + path + "\n";
            target = "PREBUILT ITEM:";
        } else {
            std::string drive, dir, name, ext;
            SplitPath(path, drive, dir, name, ext);
            Status("Checking: " + name + ext);
            Pump(1);
            if (starts_with_ci(ext, ".C") || starts_with_ci(ext, ".S")) {
                sources.push_back(path);
            } else {
                // The file is reported but still gets a target below, so the lists stay complete
                // while the failure flag is set.
                AppendOutputLine("<Extension not recognised: " + path + ">");
                d.m_bScanFailed = 1;
            }
            std::string own = d.FileOptions(k);
            size_t o = own.find("-o ");
            if (o != std::string::npos) {
                // The target is the word after "-o ": options "-g -o Out\x.o -W" give "Out\x.o",
                // which is put in lower case further down.
                std::string rest = TrimSpaces(own.substr(o + 3));
                target = rest.substr(0, rest.find(' '));
            } else {
                target = name + ".O";
            }
        }
        target = LowerCase(target);
        bool found = false;
        AddToLists(lists, target, path, found);
        // Two sources of the same name in different folders, such as a/x.c and b/x.c, both give
        // "x.o" and are reported here. Prebuilt files share one label by design and are exempt.
        if (found && !has(target, "prebuilt item")) {
            AppendOutputLine("Error: Duplicate target found in project: " + target);
            d.m_bScanFailed = 1;
        }
    }
}

void CProjectView::FullScan(CDependencyLists &lists, std::string &prebuilt, int header_printed) {
    CProjectDoc &d = Doc();
    CTAVApp *a = d.app();
    // The scan has two passes. The first runs the tool for each source and gathers the dependency
    // lines of all files here; the second reads the file back and sorts the lines into lists.
    const std::string deps_name = MakeTempFileName("deps");
    m_ScanJournal.insert(m_ScanJournal.begin(), deps_name);
    const std::string capture = MakeTempFileName("sec");
    if (!header_printed) AppendOutputLine("Updating dependencies...");
    std::ofstream deps;
    if (!deps_name.empty()) deps.open(deps_name, std::ios::binary | std::ios::trunc);
    if (!deps) {
        // The scan writes every file's lines into it and reads them back.
        AppendOutputLine("Out of disk space");
        d.m_bScanFailed = 1;
        return;
    }
    std::string tools = a ? a->main_frame.tool_path : "";
    if (!tools.empty() && tools.back() != '/') tools += '/';
    static const char *const compilers[] = {"zelcc", "zelcpp", "qcc"};
    static const char *const assemblers[] = {"zelasm", "zelasm", "qasm"};
    // A tool set outside 0 to 2 falls back to 0, as the number indexes both tables above.
    const int set = d.m_nToolSet >= 0 && d.m_nToolSet <= 2 ? d.m_nToolSet : 0;
    std::string sources;
    for (size_t k = 0; k < d.m_FileList.size() && !m_bStopRequested; ++k) {
        Pump(1);
        std::string path = ProjectFilePath(d.m_FileList[k]);
        if (!FileExists(path)) {
            AppendOutputLine("File does not exist: " + path);
            d.m_bScanFailed = 1;
            continue;
        }
        Status("Checking: " + path);
        if (is_prebuilt(path) || is_listed_only(path)) {
            if (is_prebuilt(path)) prebuilt += " " + path + "\n";
            // Written in the form of a tool's own dependency line, so that the second pass needs
            // no special case. The dashes close the section of one file.
            deps << "PREBUILT ITEM:\t" << path << "\n----\n";
            continue;
        }
        std::string drive, dir, name, ext;
        SplitPath(path, drive, dir, name, ext);
        const bool c_source = starts_with_ci(ext, ".C"), s_source = starts_with_ci(ext, ".S");
        const std::string via_name = MakeTempFileName("via");
        m_ScanJournal.insert(m_ScanJournal.begin(), via_name);
        std::ofstream via;
        if (!via_name.empty()) via.open(via_name, std::ios::binary | std::ios::trunc);
        if (!via) {
            AppendOutputLine("Out of disk space");
        } else {
            const std::string errors = MakeTempFileName("derr");
            m_ScanJournal.insert(m_ScanJournal.begin(), errors);
            std::string tool, options, prefix;
            if (c_source) {
                tool = compilers[set];
                options = BuildCompilerOptions(false);
                prefix = "-M ";
            } else if (s_source) {
                tool = assemblers[set];
                options = BuildAssemblerOptions();
                prefix = "-Depend - ";
            } else {
                AppendOutputLine("<Extension not recognised: " + path + ">");
                d.m_bScanFailed = 1;
                // This leaves the loop over the files and not just the branch, so the files after
                // it are not scanned. The failure flag set above then ends the method before the
                // second pass.
                break;
            }
            std::string own = d.FileOptions(k);
            size_t x16 = own.find("-16");
            if (d.m_nBuiltToolSet == 0 && x16 != std::string::npos) {
                // With built tool set 0 the option "-16" is cut out before the tool sees it: "-16
                // -g" becomes " -g".
                own.erase(x16, 3);
                if (!(a && (a->main_frame.available_tools & 2)))
                    AppendOutputLine("Error: QASM is not available, using ZELASM.");
            }
            via << prefix << options << " " << own << " " << path << " -errors " << errors << "\n";
            // The file must be closed before the tool starts, or the arguments could still sit in
            // the stream's buffer when the tool reads them.
            via.close();
            Pump(8);
            RunToolCommand(tools + tool + " -via " + via_name, capture);
            Pump(100);
            std::ifstream in(capture, std::ios::binary);
            std::string line;
            // The first message line stops the copying. The flag covers the whole scan, so after
            // any failure no more lines are copied, though the remaining files still go through
            // their tools.
            while (!d.m_bScanFailed && in && read_line(in, line)) {
                if (ClassifyToolMessage(line)) d.m_bScanFailed = 1;
                else deps << line << "\n";
            }
            deps << "----\n";
        }
        if (c_source || s_source) {
            sources += " " + path;
        } else {
            AppendOutputLine("<Extension not recognised: " + path + ">");
            d.m_bScanFailed = 1;
        }
    }
    // Closed here because the second pass opens the same file by name and must find every line in
    // it.
    deps.close();
    if (m_bStopRequested) d.m_bScanFailed = 1;
    // The lists have not been touched up to here, so a scan that failed or was stopped leaves them
    // as they came in. The prebuilt text may hold entries already.
    if (d.m_bScanFailed) return;
    // A project of prebuilt files alone ends here with empty lists, and this is not marked as a
    // failure.
    if (sources.empty()) {
        AppendOutputLine("Project does not contain any source files");
        return;
    }
    Pump(8);
    std::ifstream in(deps_name, std::ios::binary);
    if (!in) {
        if (a)
            a->ui.MessageBox("TAV failed to gather the dependency information.", "Dependency Scan Failure",
                             MB_OK | MB_ICONEXCLAMATION);
        d.m_bScanFailed = 1;
        return;
    }
    size_t prebuilt_lines = 0;
    bool taken_in_section = false;
    std::string line;
    while (!d.m_bScanFailed && read_line(in, line)) {
        if (ClassifyToolMessage(line)) {
            d.m_bScanFailed = 1;
            break;
        }
        // A tool repeats the target on each line of a file's section, as in "a.o: a.c" and "a.o:
        // a.h". Only the first line of a section may therefore reveal a duplicate; the flag stays
        // set until the next dashes.
        if (has(line, "----")) taken_in_section = false;
        // Both separators are two characters long, hence the colon + 2 below. A drive's colon has
        // a backslash after it and is not taken for one.
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) colon = line.find(": ");
        if (colon == std::string::npos) continue;
        // Targets are compared in lower case; the dependency keeps its
        // case, which is part of a name on this host.
        std::string target = LowerCase(line.substr(0, colon));
        std::string dependency = line.substr(colon + 2);
        bool prebuilt_item = has(target, "prebuilt item");
        if (prebuilt_item) ++prebuilt_lines;
        bool found = false;
        AddToLists(lists, target, dependency, found);
        if (found && !prebuilt_item && !taken_in_section) {
            AppendOutputLine("Error: Duplicate target found in project: " + target);
            d.m_bScanFailed = 1;
        }
        taken_in_section = true;
    }
    // Each prebuilt line has a list of its own, so equal numbers mean that the tools gave no
    // target at all: two libraries alone make 2 >= 2, and one object more makes 2 >= 3, which
    // passes.
    if (!m_bStopRequested && (d.m_bScanFailed || prebuilt_lines >= lists.size())) {
        AppendOutputLine("Error: Dependency scan failed, dumping log:");
        d.m_ScanErrors.clear();
        // Reading to the end leaves the stream failed, and seekg does nothing on a failed stream,
        // so the state is cleared first.
        in.clear();
        in.seekg(0);
        while (read_line(in, line)) {
            AppendOutputLine(line);
            if (ClassifyToolMessage(line)) d.m_ScanErrors.push_back(line);
        }
        d.m_bScanFailed = 1;
    }
}

// Can run from inside a Pump of the scan, so it sets flags and does not end anything by itself.
// FullScan leaves its file loop at the next test, and the failure flag keeps the half-gathered
// lines from being read.
void CProjectView::OnStopBuild() {
    m_bStopRequested = 1;
    Doc().m_bScanFailed = 1;
    AppendOutputLine("Stopping Build..");
    m_ScanJournal.clear();
    DeleteTempFiles();
}

// --- commands ----------------------------------------------------------------------

bool CProjectView::OnUpdate(CmdUI &ui) {
    const CProjectDoc &d = Doc();
    const std::string name = GetFileNameAndExt(d.path);
    // A library cannot be run, and nothing is started while a scan is busy.
    const bool runnable = d.m_strProjectType != "ZEL Object Library" && !m_bBusy;
    switch (ui.id) {
    case ID_BUILD:
        ui.SetText("&Build " + name + "\tShift+F8");
        ui.Enable(!m_bBusy);
        return true;
    case ID_FORCE_BUILD:
        ui.SetText("&Force Build " + name + "\tAlt+F8");
        ui.Enable(!m_bBusy);
        return true;
    case ID_EXECUTE:
        ui.SetText("E&xecute " + name);
        ui.Enable(runnable);
        return true;
    case ID_DEBUG:
        ui.SetText("&Debug " + name + "\tCtrl+F5");
        ui.Enable(runnable);
        return true;
    case ID_UPDATE_DEPENDENCIES:
    case ID_SHOW:
    case CProjectDoc::ID_EDIT_PROJECT: ui.Enable(!m_bBusy); return true;
    case ID_STOP_BUILD: ui.Enable(m_bBusy != 0); return true;
    case ID_GO_TO_ERROR: return true;  // the item stays as it is
    }
    return false;
}

bool CProjectView::OnCommand(int id) {
    switch (id) {
    case ID_BUILD:
    case ID_EXECUTE:
    case ID_DEBUG:
    case ID_SHOW:
    case ID_EXPORT_MAKEFILE: return true;  // no effect
    case ID_FORCE_BUILD:
        // From here on both out-of-date tests answer 1 for this view, and its destructor passes
        // the flag on to the document. Without lists CleanTargets removes just the output and
        // leaves the objects.
        m_bForceBuild = 1;
        CleanTargets(nullptr, Doc().GetOutputName(0));
        return true;
    case ID_UPDATE_DEPENDENCIES: OnUpdateDependencies(); return true;
    case ID_STOP_BUILD: OnStopBuild(); return true;
    case CProjectDoc::ID_EDIT_PROJECT: return Doc().OnCommand(id);
    case ID_GO_TO_ERROR:
        if (m_nSelectedLine >= 0) GoToError();
        return true;
    case ID_SAVE_OUTPUT: Doc().SaveLinesAs(); return true;
    }
    return false;
}

std::unique_ptr<CView> CProjectDoc::CreateView() { return std::make_unique<CProjectView>(*this); }

// --- going from a message to its source ---------------------------------------------

std::string CProjectView::ParseMessageFile(const std::string &line) const {
    std::string file;
    size_t quote = line.find('"');
    if (quote != std::string::npos) {
        // A quote that is not closed takes the rest of the line as the name.
        size_t end = line.find('"', quote + 1);
        file = line.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    } else if (size_t in = line.find(" in file "); in != std::string::npos) {
        file = line.substr(in + 9);
    } else {
        return "";
    }
    if (file.empty()) return "";
    std::string dir;
    if (size_t d = line.find("Dir:("); d != std::string::npos) {
        // The folder runs from the last bracket to the end of the line, less its final character,
        // so the closing bracket has to come last. "Dir:(src)" with the file "a.c" gives
        // "src/a.c".
        size_t open = line.rfind('(');
        std::string inside = line.substr(open + 1);
        if (!inside.empty()) inside.pop_back();
        dir = inside + "/";
    }
    // The names are the first system's: a drive is dropped, backslashes
    // are folders, and a relative name is in the project's folder.
    return Doc().HostPath(dir + file);
}

int CProjectView::ParseMessageLine(const std::string &line) const {
    size_t start = std::string::npos, end = std::string::npos;
    if (size_t at = line.find("\", line "); at != std::string::npos) {
        start = at + 8;
        end = line.find(": ");
    } else if (size_t at_line = line.find(" at line "); at_line != std::string::npos) {
        start = at_line + 9;
        end = line.find(" in file");
    } else {
        return -1;
    }
    // The end is searched from the start of the line, so it can lie before the number, as when the
    // line opens with "Error: ". Such a line has no number for GoToError and opens nothing.
    if (end == std::string::npos || end < start) return -1;
    std::string number = line.substr(start, end - start);
    int n = -1;
    // A number that does not read is no line.
    if (std::sscanf(number.c_str(), "%d", &n) != 1) return -1;
    return n;
}

namespace {

// Opens a file for editing: in the outside editor, or as a document of
// the application whose owner is the project.
CDocument *open_for_editing(CTAVApp &a, CProjectDoc *owner, const std::string &file) {
    // Without an owner the file opens inside the application even when the outside editor is
    // chosen. A null result thus means either that the outside editor took the file or that it
    // could not be opened.
    if (a.main_frame.use_external_editor && owner) {
        Bridge().LoadFile(file);
        return nullptr;
    }
    CDocument *doc = a.OpenDocumentFile(file);
    if (!doc) return nullptr;
    if (owner) doc->AttachToProject(owner, nullptr, nullptr);
    for (auto &f : a.main_frame.children)
        if (f->document == doc) {
            a.main_frame.ActivateChild(*f);
            break;
        }
    return doc;
}

}  // namespace

void CProjectView::GoToError() {
    CProjectDoc &d = Doc();
    CTAVApp *a = d.app();
    if (!a || m_nSelectedLine < 0 || m_nSelectedLine >= d.m_nLines) return;
    // A copy, since opening a file and pumping messages below may change the document's lines
    // while the text is still needed.
    const std::string line = d.m_Lines[size_t(m_nSelectedLine)];
    // No change of the current folder: names are made absolute here.
    if (ClassifyToolMessage(line)) {
        std::string file = ParseMessageFile(line);
        if (file.empty()) return;
        int number = ParseMessageLine(line);
        if (number == -1) return;
        if (a->main_frame.use_external_editor) {
            Bridge().LoadFile(file);
            Bridge().GotoLine(file, number, 0);
            return;
        }
        CDocument *doc = open_for_editing(*a, &d, file);
        if (!doc) return;
        Pump(10);
        // The window is looked up only after the messages have run, as they may open or close
        // windows. Without a view for the document the jump is left out.
        for (auto &f : a->main_frame.children)
            if (f->document == doc && f->view) {
                CBuildLogItem item;
                item.file = file;
                item.line = number;
                item.text = line;
                f->view->GotoMessage(item);
                break;
            }
        return;
    }
    std::vector<std::string> words;
    // Takes at most the first two words: "main.o  main.c  x" gives main.o and main.c. The casts
    // matter because isspace is undefined for negative characters.
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
        if (words.size() == 2) break;
    }
    if (words.empty()) return;
    std::string file = d.HostPath(words[0]);
    // The first word is tried as a file and then the second, so a line that starts with something
    // else can still lead to the file named after it.
    if (!FileExists(file)) {
        if (words[0] == "Command:" || words.size() < 2) return;
        file = d.HostPath(words[1]);
        if (!FileExists(file)) return;
    }
    std::string drive, dir, name, ext;
    SplitPath(file, drive, dir, name, ext);
    // The comparisons below use upper-case beginnings, so ".cpp" goes with ".C". A map file is
    // opened without the project as its owner, a project file leads to the project editor, and
    // other kinds are ignored.
    ext = UpperCase(ext);
    if (ext.rfind(".C", 0) == 0 || ext.rfind(".S", 0) == 0 || ext.rfind(".MAK", 0) == 0 || ext.rfind(".DES", 0) == 0)
        open_for_editing(*a, &d, file);
    else if (ext.rfind(".MAP", 0) == 0) open_for_editing(*a, nullptr, file);
    else if (ext.rfind(".KIV", 0) == 0) d.OnCommand(CProjectDoc::ID_EDIT_PROJECT);
}

void CProjectView::OnLButtonDblClk() {
    // The base class handles the click first, and GoToError then acts on whatever line is
    // selected.
    CStaticView::OnLButtonDblClk();
    GoToError();
}

void CProjectView::OnKeyDown(int key) {
    // Unlike the double click, this runs before the base class gets the key, so it acts on the
    // line selected when Return was pressed.
    if (key == VK_RETURN && m_nSelectedLine >= 0) GoToError();
    CStaticView::OnKeyDown(key);
}

// --- the context menu ------------------------------------------------------------------

const std::vector<MenuItem> &CProjectView::ContextMenu() {
    // Built on the first call and shared by all views, so it holds no state of a single project;
    // ContextMenuEnabled supplies that.
    static const std::vector<MenuItem> menu = {
        {0,
         "&Project",
         {{0,
           "&Options",
           {{CProjectDoc::ID_COMPILER_OPTIONS, "&Compiler..."},
            {CProjectDoc::ID_ASSEMBLER_OPTIONS, "&Assembler..."},
            {CProjectDoc::ID_LINKER_OPTIONS, "&Linker..."},
            {CProjectDoc::ID_PROJECT_OPTIONS, "&Project..."}}},
          {CProjectDoc::ID_EDIT_PROJECT, "&Edit Project..."},
          {ID_SHOW, "&Show"},
          {ID_FILE_CLOSE, "&Close"},
          {},
          {ID_SAVE_OUTPUT, "Save Project &Output..."},
          {ID_GO_TO_ERROR, "Go To Error..."},
          {},
          {ID_BUILD, "&Build"},
          {ID_FORCE_BUILD, "&Rebuild All"},
          {ID_STOP_BUILD, "&Stop Build"},
          {},
          {ID_EXECUTE, "E&xecute..."},
          {ID_DEBUG, "&Debug..."},
          {},
          {ID_UPDATE_DEPENDENCIES, "&Update All Dependencies"},
          {0, "&Dependencies"}}}};
    return menu;
}

bool CProjectView::ContextMenuEnabled(int id) const {
    const CProjectDoc &d = Doc();
    switch (id) {
    case ID_EXECUTE:
    case ID_DEBUG: return d.m_strProjectType != "ZEL Object Library" && !m_bBusy;
    case ID_BUILD:
    case ID_FORCE_BUILD:
    case ID_UPDATE_DEPENDENCIES:
    case ID_SHOW:
    case CProjectDoc::ID_COMPILER_OPTIONS:
    case CProjectDoc::ID_ASSEMBLER_OPTIONS:
    case CProjectDoc::ID_LINKER_OPTIONS:
    case CProjectDoc::ID_PROJECT_OPTIONS:
    case CProjectDoc::ID_EDIT_PROJECT:
    case ID_FILE_CLOSE:
    case CProjectDoc::ID_CLOSE_PROJECT: return !m_bBusy;
    case ID_STOP_BUILD: return m_bBusy != 0;
    case ID_GO_TO_ERROR:
        // Stricter than GoToError itself, which also opens files named by ordinary lines: the menu
        // item needs a selected line that reads as a tool message.
        return m_nSelectedLine >= 0 && m_nSelectedLine < d.m_nLines &&
               ClassifyToolMessage(d.m_Lines[size_t(m_nSelectedLine)]);
    case 0: return false;  // the Dependencies item has no command
    }
    // Commands not named above stay available even during a scan, saving the output among them.
    return true;
}

}  // namespace zel::tav
