// The project document's builds: the commands, the one build routine, the
// worker that runs the engine while the window stays alive, the message
// sink and error navigation.
#include <cstdio>
#include <new>
#include <strings.h>
#include <thread>

#include "gui/core/helpers.h"
#include "project/kiv_build.h"
#include "projman/core/app.h"
#include "projman/core/build_log.h"
#include "projman/core/project_dialogs.h"
#include "projman/core/project_doc.h"
#include "projman/core/project_frame.h"
#include "projman/core/project_view.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";
// Indexed by severity, so callers test for at most 5 before indexing. Slot 0 is blank because a
// message of severity 0 gets no severity in its box.
const char *const kSeverityNames[6] = {"", "Info", "Warning", "Error", "Serious error", "Fatal error"};

// The document whose build runs on this thread: the sink's boxes go
// through it when there is no log.
thread_local CKIVProjectDoc *sink_doc = nullptr;

// A box of the sink, shown by the window's thread.
int SinkBox(const std::string &text) {
    CKIVProjectDoc *d = sink_doc;
    // Outside CallEngineBuild no document is registered for this thread, so the global application
    // stands in. With no application at all the box counts as confirmed.
    CTAVApp *a = d ? d->app() : TheApp();
    if (!a) return IDOK;
    auto show = [a, text] { return a->ui.MessageBox(text, kAppName, MB_OK); };
    // During a threaded build this blocks the worker until the window's thread has shown the box
    // and returned the answer. Without a channel the build runs on the calling thread itself, and
    // the box can be shown directly.
    if (d && d->channel) return d->channel->Call(show);
    return show();
}

// Keeps the window alive for a moment (the log repaints).
void Pause(UiServices &ui, int ms) {
    uint64_t until = ui.TickCount() + uint64_t(ms);
    // The pass limit ends the loop after 1000 pumps even if the tick count has not moved far
    // enough.
    int passes = 0;
    do ui.Pump(false);
    while (ui.TickCount() < until && ++passes < 1000);
}

// Looks the variant up again by name in the given project, so an entry that belongs to another
// project still yields this project's bits. A result of 0 is ambiguous, which is why callers read
// found and leave build_variants alone when it is false.
uint32_t variant_bits(kiv_project *p, kiv_entry *v, bool *found = nullptr) {
    kiv_entry *e = v && p ? kiv_find(p, kiv_name(v), KIV_VARIANT) : nullptr;
    if (found) *found = e != nullptr;
    return e ? kiv_entry_variants(e) : 0;
}

}  // namespace

// --- the channel -------------------------------------------------------------

void CBuildChannel::Post(std::function<void()> work) {
    {
        // A worker far ahead of the window waits for it.
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [&] { return work_.size() < kMaxQueued; });
        work_.push_back(std::move(work));
    }
    // The window layer drains on its own clock; only the core's wait is
    // woken for every hand-over.
    cv_.notify_all();
}

// Runs work on the serving thread and returns its result. The closure refers to locals of this
// frame, which stays valid because the function does not return before answered is set. Calling it
// from the serving thread itself would wait forever.
int CBuildChannel::Call(std::function<int()> work) {
    std::mutex m;
    std::condition_variable done;
    bool answered = false;
    int answer = 0;
    Post([&] {
        int r = work();
        // The lock is held through the notification. Otherwise the waiting caller could see
        // answered, return and destroy the mutex and the condition variable while they are still
        // in use here.
        std::lock_guard<std::mutex> lock(m);
        answer = r;
        answered = true;
        done.notify_all();
    });
    if (wake) wake();
    std::unique_lock<std::mutex> lock(m);
    done.wait(lock, [&] { return answered; });
    return answer;
}

// The worker's last call. The queue may still hold work at this point, so done_ alone does not end
// the build: Serve reports the end once the queue is empty as well.
void CBuildChannel::Finish() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        done_ = true;
    }
    cv_.notify_all();
    if (wake) wake();
}

// Runs up to most queued items on the calling thread and returns true when Finish has been called
// and nothing is left. With 10 items queued and most at 4, four run, six stay in order, and the
// result is false.
bool CBuildChannel::Serve(size_t most) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (work_.size() <= most) {
            batch.swap(work_);
        } else {
            for (size_t i = 0; i < most; ++i) {
                batch.push_back(std::move(work_.front()));
                work_.pop_front();
            }
        }
    }
    // The batch is out of the queue by now, so posters blocked on a full queue can go on. The
    // items run without the lock, which lets them, or the worker meanwhile, use the channel again.
    room_.notify_all();
    for (auto &w : batch) w();
    std::lock_guard<std::mutex> lock(mu_);
    return done_ && work_.empty();
}

// Returns true when there is work or the worker has finished, false when ms milliseconds passed
// with neither. RunBuild uses the false case to refresh the progress display.
bool CBuildChannel::WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_ || !work_.empty(); });
}

// --- the sink ----------------------------------------------------------------

namespace {

// A value of -1 means the field is absent and gives an empty string; 12 with the name "line" gives
// " line = 12".
std::string size_field(int32_t value, const char *name) {
    return value == -1 ? "" : " " + std::string(name) + " = " + std::to_string(value);
}

int ShowBuildMessageBox(const kiv_message &m) {
    std::string text = std::string(m.tool ? m.tool : "TAV for Windows") + ":";
    if (m.file) text += std::string(" \"") + m.file + "\"";
    text += size_field(m.line, "line");
    if (m.severity != 0 && m.severity <= 5) text += std::string(" (") + kSeverityNames[m.severity] + ")";
    text += std::string(" ") + (m.text ? m.text : "") + "\n";
    SinkBox(text);
    // The result goes back to the engine as the sink's answer, in the place where a build with a
    // log returns stop_requested. Serious and fatal errors give 1, milder messages 0.
    return m.severity == 4 || m.severity == 5 ? 1 : 0;
}

}  // namespace

// The callback handed to kiv_build. The user pointer is the log view, or null when the document
// has none, and then messages appear as boxes. It runs on whichever thread called kiv_build, so
// what touches the window has to go through SinkBox or the log's own hand-over.
extern "C" int32_t BuildMessageSink(void *user, int32_t code, const void *record) {
    auto *log = static_cast<CBuildLogView *>(user);
    switch (code) {
    case kiv_msg_poll:
    case kiv_msg_progress: return log ? log->PollStop() : 0;
    case kiv_msg_message: {
        auto *m = static_cast<const kiv_message *>(record);
        if (!m) return 0;
        return log ? log->AddMessage(m) : ShowBuildMessageBox(*m);
    }
    case kiv_msg_dependency: {
        auto *d = static_cast<const kiv_dependency_record *>(record);
        if (d)
            SinkBox(std::string("TAV for Windows: ") + (d->object ? d->object : "") + " depends on " +
                    (d->source ? d->source : "") + "\n");
        return 0;
    }
    case kiv_msg_sizes: {
        auto *s = static_cast<const kiv_size_report *>(record);
        if (s)
            SinkBox(std::string("TAV for Windows: \"") + (s->name ? s->name : "") + "\" (" +
                    (s->detail ? s->detail : "") + ")" + kiv_size_fields(*s) + "\n");
        return 0;
    }
    default: SinkBox("TAV for Windows: unknown message code " + std::to_string(code) + "\n"); return log ? -1 : 1;
    }
}

// --- the document's builds ---------------------------------------------------------

CBuildLogView *CKIVProjectDoc::FindBuildLogView() const {
    CTAVApp *a = app();
    if (!a) return nullptr;
    for (auto &f : a->main_frame.children)
        if (f->document == this)
            if (auto *p = dynamic_cast<CProjectMDIChildWnd *>(f.get()); p && p->log_view) return p->log_view.get();
    return nullptr;
}

CBuildProgressCtrl *CKIVProjectDoc::GetProgressCtrl() const {
    CTAVApp *a = app();
    if (!a) return nullptr;
    for (auto &f : a->main_frame.children)
        if (f->document == this) {
            // The search ends at the document's first frame even if that is not a project frame,
            // unlike FindBuildLogView, which goes on to later frames.
            auto *p = dynamic_cast<CProjectMDIChildWnd *>(f.get());
            return p ? &p->progress : nullptr;
        }
    return nullptr;
}

// Reached from the engine through the sink's poll and progress codes, on the worker's thread in a
// threaded build. It moves the progress on and passes back the stop request.
int CKIVProjectDoc::PollBuildStop() {
    if (progress_for_build) progress_for_build->Advance();
    return stop_requested;
}

void CKIVProjectDoc::AddLogText(const std::string &text, CBuildLogView *log) {
    // No tool, no file, severity 0, and the values that FormatMessageLine reads as no column, no
    // line and no third number. The row therefore shows the bare text without a label and adds
    // nothing to the warning and error counts.
    kiv_message m{nullptr, nullptr, text.c_str(), 0, 0xFFFF, -1, -1};
    BuildMessageSink(log, kiv_msg_message, &m);
}

int CKIVProjectDoc::RefreshBuildStates() {
    if (!project) return -1;
    // A pass over every variant bit with kiv_build_record_states as the sole flag and no sink, so
    // it reports no messages to the log.
    return kiv_build(project, kiv_find_target(project, "build_target"), 0xFFFFFFFFu, kiv_build_record_states, nullptr,
                     nullptr);
}

// DoBuild calls this before the engine starts, so the facts describe the project as it was at that
// moment.
void CKIVProjectDoc::TakeBuildFacts() {
    facts.buildable = HasBuildableFiles();
    facts.execute = project && kiv_find_target(project, "execute_target");
    facts.debug = project && kiv_find_target(project, "debug_target");
}

// Appends linked projects depth first, a project before its own links. One that is reached by two
// routes is appended twice.
void CKIVProjectDoc::CollectSubProjects(std::vector<CKIVProjectDoc *> &out) {
    for (auto &[key, d] : links)
        if (auto *sub = dynamic_cast<CKIVProjectDoc *>(d)) {
            out.push_back(sub);
            sub->CollectSubProjects(out);
        }
}

bool CKIVProjectDoc::SaveLinkedDocuments() {
    CTAVApp *a = app();
    sub_projects.clear();
    std::vector<CDocument *> docs;
    for (auto &[key, d] : links) docs.push_back(d);
    for (CDocument *d : docs) {
        bool valid = false;
        // A link can hold a pointer to a document that has since been closed. The pointer is
        // compared with the open documents and not followed until one of them matches.
        if (a)
            for (auto &t : a->templates)
                for (auto &x : t->documents) valid = valid || x.get() == d;
        if (!valid) continue;
        if (!d->SaveModified()) return false;
        if (auto *sub = dynamic_cast<CKIVProjectDoc *>(d)) {
            // Here the deeper projects come before the one that links them: if this project links
            // B and B links C, the list becomes C, B.
            sub->CollectSubProjects(sub_projects);
            sub_projects.push_back(sub);
        }
    }
    // The nested calls rebuild such lists themselves, so the walk uses a copy and the member is
    // set again from it afterwards. A refused save stops the whole chain with false, and DoBuild
    // then does not start.
    std::vector<CKIVProjectDoc *> subs = sub_projects;
    for (CKIVProjectDoc *s : subs)
        if (!s->SaveLinkedDocuments()) return false;
    sub_projects = subs;
    return true;
}

void CKIVProjectDoc::ReloadChangedSubProjects() {
    CTAVApp *a = app();
    for (CKIVProjectDoc *s : sub_projects)
        if (a && a->IsProjectOpen(s)) s->ReloadIfChangedOnDisk();
}

// Picks what to build, in order of precedence: the variant passed in, then the variants selected
// in the tree, then the tree's current one. Without a tree the project is built with the variant
// bits already set.
void CKIVProjectDoc::BuildSelection(kiv_entry *v) {
    if (!tree) {
        build_flags |= kiv_build_diagnostics;
        clear_log = 1;
        DoBuild("Build ????");
        return;
    }
    if (v) return BuildVariant(v);
    std::string names = tree->GetSelectedVariantNames();
    if (!names.empty()) return BuildVariants(names);
    if (kiv_entry *cur = tree->GetCurrentVariant()) BuildVariant(cur);
}

void CKIVProjectDoc::ForceBuild(kiv_entry *v) {
    // build_flags outlives a single build. The flag is raised around the whole selection, so it
    // covers several variants in a row, and is taken down again so that the next ordinary build is
    // not forced.
    build_flags |= kiv_build_force;
    BuildSelection(v);
    build_flags &= ~uint32_t(kiv_build_force);
}

void CKIVProjectDoc::BuildVariant(kiv_entry *v) {
    if (!v) return;
    uint32_t saved = build_variants;
    std::string name = kiv_name(v);
    bool found;
    uint32_t bits = variant_bits(project, v, &found);
    // A variant unknown to this project leaves the present bits in force; a 0 from the failed
    // lookup must not replace them.
    if (found) build_variants = bits;
    build_flags |= kiv_build_diagnostics;
    clear_log = 1;
    DoBuild("Build " + name + " variant");
    build_variants = saved;
}

// Builds a list of names separated by '>', one DoBuild for each name found in the project. "A>B"
// gives A with the rest "B", then B with nothing left; a closing '>' does no harm, and empty or
// unknown names are skipped.
void CKIVProjectDoc::BuildVariants(const std::string &names) {
    kiv_entry *saved_target = build_target;
    uint32_t saved_variants = build_variants;
    // Set once, before the loop. DoBuild resets it when it clears the log, so the later variants
    // add their messages below those of the first.
    clear_log = 1;
    std::string rest = names;
    while (!rest.empty()) {
        size_t gt = rest.find('>');
        std::string name = rest.substr(0, gt);
        rest = gt == std::string::npos ? "" : rest.substr(gt + 1);
        if (name.empty() || !project) continue;
        kiv_entry *v = kiv_find(project, name.c_str(), KIV_VARIANT);
        if (!v) continue;
        // With no target set, CallEngineBuild falls back to the project's "build_target".
        build_target = nullptr;
        build_variants = kiv_entry_variants(v);
        build_flags |= kiv_build_diagnostics;
        DoBuild("Build " + name + " variant");
    }
    build_target = saved_target;
    build_variants = saved_variants;
}

void CKIVProjectDoc::ExecuteOrDebug(kiv_entry *v, const char *target, const char *verb) {
    if (!project) return;
    kiv_entry *saved_target = build_target;
    uint32_t saved_variants = build_variants;
    build_target = kiv_find_target(project, target);
    std::string part;
    if (tree) {
        kiv_entry *var = v ? v : tree->GetCurrentVariant();
        if (var) {
            bool found;
            uint32_t bits = variant_bits(project, var, &found);
            if (found) build_variants = bits;
            part = std::string(" \"") + kiv_name(var) + "\" ";
        }
    }
    build_flags &= ~uint32_t(kiv_build_diagnostics);
    // This bit is a request to DoBuild, not an option for the engine: DoBuild removes it, checks
    // whether the project output is current and asks the user if it is not.
    build_flags |= 0x800;
    clear_log = 1;
    // One blank on each side of the quoted name, as the title reads.
    DoBuild(std::string(verb) + (part.empty() ? " " : part) + "variant");
    build_target = saved_target;
    build_variants = saved_variants;
}

void CKIVProjectDoc::Execute(kiv_entry *v) { ExecuteOrDebug(v, "execute_target", "Execute"); }
void CKIVProjectDoc::Debug(kiv_entry *v) { ExecuteOrDebug(v, "debug_target", "Debug"); }

// Builds the output of a single file. The file may come as an entry or as the path p, which is
// looked up when the entry is null; if neither names a file of the project, nothing happens.
void CKIVProjectDoc::PerformBuildStep(const std::string &p, kiv_entry *file, kiv_entry *v) {
    CTAVApp *a = app();
    if (!project || !a) return;
    if (!file) file = FindFileEntry(p);
    if (!file) return;
    kiv_entry *saved_target = build_target;
    uint32_t saved_variants = build_variants;
    build_target = kiv_file_output(file);
    std::string part;
    if (v) {
        bool found;
        uint32_t bits = variant_bits(project, v, &found);
        if (found) build_variants = bits;
        part = std::string(" \"") + kiv_name(v) + "\" ";
    }
    // The step runs even if its output is up to date. The force bit is removed below, the
    // single-step bit by DoBuild after the run.
    build_flags |= kiv_build_force | kiv_build_single_step;
    if (a->option_word & 0x200) build_flags |= kiv_build_echo | kiv_build_diagnostics;
    else build_flags &= ~uint32_t(kiv_build_echo);
    if (a->option_word & 0x100) build_flags |= kiv_build_subprojects_built;
    else build_flags &= ~uint32_t(kiv_build_subprojects_built);
    clear_log = 1;
    kiv_entry *tool = kiv_file_tool(file);
    // For a tool "cc", a file "main.c" and a variant "Debug" the title reads: cc main.c "Debug".
    std::string title = (tool ? std::string(kiv_name(tool)) + " " : "") + GetFileNameAndExt(kiv_name(file)) + part;
    build_flags |= kiv_build_diagnostics;
    DoBuild(title);
    build_flags &= ~uint32_t(kiv_build_force);
    build_target = saved_target;
    build_variants = saved_variants;
}

// The common path of the build commands. It saves the linked documents, asks about stale output if
// told to, sets the flags, prepares the log and the progress, runs the engine, then refreshes
// views and sub-projects. It returns only when the build is over, though the window stays
// responsive meanwhile in a threaded build.
void CKIVProjectDoc::DoBuild(std::string title) {
    CTAVApp *a = app();
    if (!a || !project) return;
    if (!SaveLinkedDocuments()) return;
    if (build_flags & 0x800) {
        build_flags &= ~uint32_t(0x800);
        int r = kiv_check_target(project, kiv_find_target(project, "build_target"), build_variants);
        if (r > 0) {
            int answer = a->ui.MessageBox(std::string("The project output is ") +
                                              (r == 1 ? "out of date" : "older than the project's settings") +
                                              ". Do you want to rebuild it?",
                                          kAppName, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL) return;
            // No means going on without the rebuild: the target asked for is run as a single step.
            // The bit holds for this run and is removed after RunBuild.
            if (answer == IDNO) build_flags |= kiv_build_single_step;
        }
    }
    TakeBuildFacts();
    build_running = 1;
    stop_requested = 0;
    error_navigation = 0;
    out_of_memory = 0;
    build_title = title;
    a->build_in_progress = 1;
    // However the build ends, the flags come down.
    struct Done {
        CKIVProjectDoc &d;
        CTAVApp &a;
        ~Done() {
            // The control is looked up afresh, since this runs at the very end, when the frame may
            // no longer be the one the build began with.
            if (CBuildProgressCtrl *p = d.GetProgressCtrl()) p->Show(false);
            d.build_running = 0;
            a.build_in_progress = 0;
            d.progress_for_build = nullptr;
        }
    } done{*this, *a};

    CChildFrame *first = nullptr;
    for (auto &f : a->main_frame.children)
        if (f->document == this) first = f.get();
    if (auto *frame = dynamic_cast<CProjectMDIChildWnd *>(first); frame && !frame->hidden) frame->ShowBuildLog();

    // Each option is both set and cleared, because build_flags keeps its value between builds and
    // an option switched off since the last one must not linger.
    if (a->option_word & 0x10) build_flags |= kiv_build_keep_going;
    else build_flags &= ~uint32_t(kiv_build_keep_going);
    if (a->option_word & 0x200) build_flags |= kiv_build_echo | kiv_build_diagnostics;
    else build_flags &= ~uint32_t(kiv_build_echo);
    if (a->option_word & 0x100) build_flags |= kiv_build_subprojects_built;
    else build_flags &= ~uint32_t(kiv_build_subprojects_built);

    CBuildProgressCtrl *progress = GetProgressCtrl();
    if (progress) {
        progress->Show(true);
        progress->SetPos(0);
        progress->spare = 10;  // the step
    }
    progress_for_build = progress;

    CBuildLogView *log = FindBuildLogView();
    if (log) {
        a->OnIdle(0);
        if (clear_log) {
            log->ClearMessages();
            clear_log = 0;
        } else {
            log->ResetMessageCounts();
            // A single blank makes an empty row between two builds. An empty string would not do,
            // because AddMessage adds no row for an empty line.
            AddLogText(" ", log);
        }
        if (!title.empty()) {
            std::string shown = title;
            if (build_flags & kiv_build_force) {
                shown += "(Force Build)";
                if (a->option_word & 0x40) build_flags |= kiv_build_force_sub;
                else build_flags &= ~uint32_t(kiv_build_force_sub);
            }
            AddLogText("     ------ " + shown + " ------", log);
        }
        Pause(a->ui, 50);
    }
    a->OnIdle(0);
    RunBuild();
    build_flags &= ~uint32_t(kiv_build_single_step);
    UpdateAllViews(0);
    ReloadChangedSubProjects();
    if (!stop_requested && !out_of_memory) {
        if (progress) {
            progress->SetRange(0, 100);
            progress->SetPos(100);
        }
        // The totals are written for builds of the project's own target. Running, debugging or
        // building one file sets another target and ends without them.
        bool other_target = build_target && build_target != kiv_find_target(project, "build_target");
        if (!other_target && (log = FindBuildLogView())) {
            char text[64];
            std::snprintf(text, sizeof text, "%d Warnings, %d Errors", log->GetWarningCount(), log->GetErrorCount());
            AddLogText(text, log);
        }
        Pause(a->ui, 20);
    }
}

// Runs the engine on a worker while this thread serves the channel, or directly on this thread
// when the profile turns MultiThread off or the platform value is 1. Without a channel, messages
// and boxes are handled in place.
void CKIVProjectDoc::RunBuild() {
    CTAVApp *a = app();
    if (!a) return;
    log_for_build = FindBuildLogView();
    std::string mode = a->profile.get_string("Build options", "MultiThread", "ON");
    if (mode != "ON" || GetWindowsPlatform() == 1) {
        CallEngineBuild();
        return;
    }
    CBuildChannel ch;
    // The channel lives on this stack frame. The pointer is set before the worker starts and
    // cleared after it has been joined, so the sink sees it for the worker's whole life.
    channel = &ch;
    FrameHost *host = a->main_frame.host;
    if (host) ch.wake = host->BuildWaker();
    std::thread worker([this, &ch] {
        CallEngineBuild();
        ch.Finish();
    });
    auto tick = [this] {
        if (progress_for_build) progress_for_build->Refresh();
    };
    // A host with a wait loop of its own serves the channel there. If it declines, or there is no
    // host, this loop serves, and refreshes the progress after 300 ms without news.
    if (!host || !host->RunBuildWait(ch, tick))
        for (;;) {
            bool woke = ch.WaitFor(300);
            // Leaving earlier would be fatal: a worker blocked in Post or Call needs this thread
            // to serve it, and the join below would then not return.
            if (ch.Serve()) break;
            if (!woke) tick();
        }
    worker.join();
    ch.Serve();
    channel = nullptr;
    if (out_of_memory) a->ui.MessageBox("Fatal Error : Out Of Memory!", kAppName, MB_OK | MB_ICONSTOP);
}

int CKIVProjectDoc::CallEngineBuild() {
    sink_doc = this;
    kiv_entry *target = build_target ? build_target : kiv_find_target(project, "build_target");
    int r = -1;
    // On the worker an exception that left this function would end the process. The two
    // out-of-memory exceptions become a flag, which RunBuild reports after the join; the result
    // stays -1.
    try {
        r = kiv_build(project, target, build_variants, build_flags, BuildMessageSink, log_for_build);
    } catch (const OutOfMemory &) {
        out_of_memory = 1;
    } catch (const std::bad_alloc &) {
        out_of_memory = 1;
    }
    sink_doc = nullptr;
    // build_running comes down in DoBuild, once the window thread has shown
    // the last rows the worker queued: they still belong to the build.
    engine_result = r;
    return r;
}

// Answers true only when no build is running. The first attempt offers to stop the build, a later
// one offers to wait. Even a refusal to wait returns false: the frame is merely hidden and
// close_after_build is set, because the worker still uses the document.
bool CKIVProjectDoc::CanCloseFrame(CChildFrame &frame) {
    CTAVApp *a = app();
    if (!build_running || !a) return true;
    if (!stop_requested) {
        if (a->ui.MessageBox(
                "You have requested to close the window, but\n" + build_title + " is in progress.\n\nStop build?",
                kAppName, MB_YESNO | MB_ICONQUESTION) == IDYES)
            StopBuild();
        return false;
    }
    if (a->ui.MessageBox("You have requested to close the window, and\n" + build_title +
                             " is still in progress even though a stop requesthas been issued.\n\nWait a bit "
                             "longer?\nIf you answer NO, this program may not fail gracefully.",
                         kAppName, MB_YESNO | MB_ICONQUESTION) == IDYES)
        return false;
    // The frame goes at once; the document once the worker has ended.
    if (auto *p = dynamic_cast<CProjectMDIChildWnd *>(&frame)) p->hidden = true;
    if (a->main_frame.host) a->main_frame.host->HideChild(frame);
    close_after_build = 1;
    return false;
}

void CKIVProjectDoc::ShowMessageSource(int kind) {
    CTAVApp *a = app();
    CBuildLogView *log = FindBuildLogView();
    // CountMessage raises error_navigation once a message reaches the threshold. Kind 1, the row
    // the user opened, works without it.
    if ((!error_navigation && kind != 1) || !log || !a) return;
    const CBuildLogItem *m = log->SelectMessage(kind);
    if (!m || m->file.empty()) {
        a->ui.SetStatusText("");
        a->OpenDocumentFile(path);
        return;
    }
    std::string file = m->file;
    // A copy, because m points into the log's rows and would dangle if they changed while the file
    // is being opened.
    CBuildLogItem item = *m;
    CDocument *doc = OpenLinkedFile(file, nullptr, nullptr);
    if (doc)
        for (auto &f : a->main_frame.children)
            if (f->document == doc && f->view) {
                f->view->GotoMessage(item);
                break;
            }
}

void CKIVProjectDoc::OnBuildVariantsCommand() {
    CTAVApp *a = app();
    if (!a) return;
    CBuildVariantsDlg dlg(*a, VariantNames());
    if (a->ui.RunDialog(dlg) != IDOK) return;
    if (dlg.force) build_flags |= kiv_build_force;
    BuildVariants(dlg.chosen);
    if (dlg.force) build_flags &= ~uint32_t(kiv_build_force);
}

}  // namespace zel::tav
