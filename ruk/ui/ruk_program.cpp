/*
 * Joins the application core to its Qt front end. The core calls out through tables of callbacks
 * (seams), and this code fills them with lambdas that reach the frame, the main window, the splash
 * and the dialogs. The constructor fills the tables; Start then runs the core's start-up, where
 * create_main_frame builds the frame and the window, and Finish collects the exit status after the
 * event loop. Lambdas that may run before the frame exists test it first. Closing depends on the
 * event pump: inside one of its passes the close is put off and a timer retries it.
 */
#include "ruk/ui/ruk_program.h"

#include <QApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>

#include "dbg/run/execution.h"
#include "dbg/target/qev.h"
#include "gui/core/small_dialogs.h"
#include "platform/dynlib.h"
#include "platform/help.h"
#include "ruk/core/frame_layout.h"
#include "ruk/core/input_dialogs.h"
#include "ruk/core/ossia_dialogs.h"
#include "ruk/core/extensions.h"
#include "ruk/core/point_commands.h"
#include "ruk/core/search_commands.h"
#include "ruk/core/config_commands.h"
#include "ruk/core/target_page.h"
#include "ruk/core/static_view.h"
#include "ruk/core/window_opening.h"
#include "ruk/layer/vnt.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/ui/config_sheet_dialog.h"
#include "ruk/ui/file_fields_dialog.h"
#include "ruk/ui/search_dialog.h"
#include "ruk/ui/item_views.h"

namespace zel::ruk {

// Both lambdas look up window and frame at the moment of the call, because neither exists until
// create_main_frame has run.
RukProgram::RukProgram(const std::string &profile_folder, const std::string &program_path)
    : ui([this]() -> QWidget * { return window; },
         [this](const std::string &t) {
             if (frame) frame->SetStatusText(t);
         }),
      app(ui, profile_folder, program_path) {
    app.toolkit_name = std::string("Qt V") + qVersion();
    env.app = &app;
    env.ui = &ui;
    env.calls.report_error = [this](int code, const std::string &caption) {
        app.front_end.ReportWindowLayerError(code, caption);
    };
    env.calls.edit_breakpoint = [this](VntWindow *r, int32_t line, int32_t column) {
        VntLineRef position{r, line, column};
        return frame ? frame->points->EditBreakpointDialog(position) : kNotImplemented;
    };
    // The column is dropped here: a watchpoint is edited by its line alone. Without a frame the
    // answer is kNotImplemented, as for breakpoints.
    env.calls.edit_watchpoint = [this](VntWindow *r, int32_t line, int32_t) {
        return frame ? frame->points->EditWatchpointDialog(r, line) : kNotImplemented;
    };
    env.calls.edit_ossia = [](LineView &view) { return EditOssiaLine(view); };
    // A double click on an expression edits it as Edit Expression does.
    env.calls.edit_expression = [this](LineView &) {
        if (frame && frame->windows) frame->windows->EditExpression();
        return 0;
    };
    // A negative count is raised to 0 before the unsigned conversion, so -3 opens the dialog at 0
    // instead of at a huge number. The caller's bits change only when the dialog ends with OK.
    env.calls.q_notation = [this](int &bits) {
        CQNotationDlg dlg(ui);
        dlg.fraction_bits = unsigned(std::max(0, bits));
        dlg.help = [this](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); };
        if (ui.RunDialog(dlg) != gui::IDOK) return false;
        bits = int(dlg.fraction_bits);
        return true;
    };
    // The seams must be filled before Start, since InitInstance works through them. The pump is
    // registered by plain pointer, so the destructor has to take it back.
    Wire();
    SetEventPump(&pump);
    // Started by EndWhenIdle. A tick that arrives inside a pump pass does nothing and leaves the
    // timer running, so the close is tried again at the next one. The timer stops before the close
    // so that the close is not asked for twice.
    QObject::connect(&end_timer_, &QTimer::timeout, [this] {
        if (pump.Inside()) return;
        end_timer_.stop();
        if (window) window->close();
    });
}

// The order matters. The pump is unregistered while it still exists, and the extensions let go of
// the frame and the port before the port is freed. The splash may be a child of the window, so it
// goes first; its QPointer is null if it has already gone, and deleting null does nothing. The
// window holds a reference to the frame, which is freed only afterwards with the other members.
RukProgram::~RukProgram() {
    SetEventPump(nullptr);
    app.extensions->AttachMainFrame(nullptr, nullptr);
    extension_port.reset();
    delete splash.data();
    delete window;
}

void RukProgram::Wire() {
    AppSeams &s = app.seams;
    // The frame comes first because the window is built over a reference to it. WireRun needs
    // both, as it makes its timer a child of the window, and the extension port needs the finished
    // window.
    s.create_main_frame = [this] {
        frame = std::make_unique<CMainFrame>(app);
        env.frame = frame.get();
        frame->queries.select_processor = [](int kind) { return Vnt_SelectProcessor(kind); };
        frame->queries.capabilities = [] { return Vnt_Capabilities(); };
        frame->queries.toolbox_running = [this] { return app.layer_started; };
        // The count stays 0 until the layer has started; Vnt_BreakCount is not called before that.
        frame->queries.break_count = [this] {
            int32_t n = 0;
            if (app.layer_started) Vnt_BreakCount(&n);
            return int(n);
        };
        frame->queries.can_execute = [] {
            ProcessorState *state = Vnt_ToolboxState();
            return state && Dbg_CanExecute(state) != 0;
        };
        window = new RukMainWindow(app, *frame, host, env);
        // Closing must only hide the window: this class deletes it itself, and main still asks
        // isVisible after the close.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // False means no pass is under way and the close may go ahead. True means it does not
        // happen now: after No the program simply carries on, after Yes EndWhenIdle closes the
        // window later. The question is skipped when ending_ is set, because RequestEnd has
        // already decided.
        window->close_deferred = [this] {
            if (!pump.Inside()) return false;
            if (!ending_ && ui.MessageBox("The Debugger is currently executing a program, do you really want to quit?",
                                          "Program Executing",
                                          gui::MB_YESNO | gui::MB_ICONEXCLAMATION) != gui::IDYES)
                return true;
            EndWhenIdle();
            return true;
        };
        WireRun();
        extension_port = std::make_unique<QtExtensionPort>(*window, *app.extensions);
        app.extensions->AttachMainFrame(frame.get(), extension_port.get());
        BindItemViews(*this);
        return true;
    };
    // A saved rectangle counts only if it has a positive width and height: left 100, right 900,
    // top 50, bottom 650 gives a window of 800 by 600, while four zeros fall back to SizeToScreen.
    // The geometry is set before showing, so a maximised window has a normal size to return to.
    s.show_main_window = [this](const WindowSettings &w) {
        const Rect &r = w.placement.normal;
        if (r.right - r.left > 0 && r.bottom - r.top > 0) window->setGeometry(r.left, r.top, r.right - r.left,
                                                                              r.bottom - r.top);
        else window->SizeToScreen();
        if (w.placement.show == gui::WindowPlacement::SW_SHOWMAXIMIZED) window->showMaximized();
        else window->show();
        frame->OnSetFocus();
    };
    s.main_window_minimised = [this] { return window->isMinimized(); };
    s.update_main_window = [this] { window->update(); };
    // The window is built from what the earlier steps leave behind, the pixmap in the resources
    // and the texts and source rectangle in the model, so it comes last. When CreateSplash fails,
    // splash stays null and show_splash does nothing.
    s.create_splash = [this] {
        splash_resources = std::make_unique<QtSplashResources>(app.program_directory);
        splash_model = std::make_unique<CSplashDlg>(ui, *splash_resources);
        if (!splash_model->CreateSplash()) return false;
        splash_model->OnInitDialog(app.branding.get());
        splash = new SplashWindow(*splash_model, splash_resources->pixmap, window);
        splash->clicked = [this] { CSplashDlg::OnImageClicked(app); };
        return true;
    };
    s.show_splash = [this] {
        if (!splash) return;
        // Showing may run the event loop; a removal asked for meanwhile
        // waits until the window is out of its show.
        showing_splash_ = true;
        splash->show();
        // Paints at once, without waiting for the event loop, which start-up may not reach for
        // some time.
        splash->repaint();
        showing_splash_ = false;
        if (splash_removal_pending_) {
            splash_removal_pending_ = false;
            delete splash.data();
            splash = nullptr;
        }
    };
    // During show_splash the window is still in use on the call stack, so only a flag is set and
    // show_splash does the deletion itself.
    s.destroy_splash = [this] {
        if (showing_splash_) {
            splash_removal_pending_ = true;
            return;
        }
        delete splash.data();
        splash = nullptr;
    };
    // The Target page's driver check; the main frame's description list
    // follows the names that pass.
    s.validate_driver = [this](const std::string &name) {
        std::string description;
        if (!CheckQevDriver(ui, app.program_directory, name, description)) return false;
        app.driver_descriptions.push_back(description);
        return true;
    };
    s.run_configuration_sheet = [this](int restart) {
        return frame ? frame->config->RunConfigurationSheet(restart) : kNotImplemented;
    };
    s.load_image_file = [this](const std::string &image, const std::string &args, int flags) {
        return frame ? frame->LoadImageFile(image, args, flags) : kNotImplemented;
    };
    s.execute = [this] {
        if (frame) frame->Execute(0);
    };
    s.open_recent_image = [this](int id) { return frame ? frame->OpenRecentImage(id) : kNotImplemented; };
    s.update_system_clock = [this](int reset) {
        if (frame) frame->UpdateSystemClock(reset);
    };
    s.after_commands = [this](uint32_t stops) {
        if (frame) frame->AfterCommands(stops);
    };
    s.report_layer_error = [this](int code, const std::string &caption) {
        app.front_end.ReportWindowLayerError(code, caption);
    };
    s.report_toolbox_error = [this](int code, const std::string &caption) {
        app.front_end.ReportToolboxError(code, caption);
    };
    s.activate_execution_window = [this] {
        if (frame && frame->window.activate_execution_window) frame->window.activate_execution_window(0);
    };
    s.select_processor_context = [this](int c) {
        if (frame) frame->SelectProcessorContext(c);
    };
    s.create_window = [this](const WindowRequest &r) -> LineViewPort * { return window->CreateStandard(r); };
    // The cast is unchecked: the port handed in must be a LineView. The same holds for the
    // placement and closable seams below.
    s.close_window = [this](LineViewPort *v) { window->CloseWindowOf(static_cast<LineView *>(v)); };
    s.window_placement = [this](LineViewPort *v, Placement &p) {
        return window->PlacementOf(static_cast<LineView *>(v), p);
    };
    s.make_closable = [this](LineViewPort *v) { window->MakeClosable(static_cast<LineView *>(v)); };
    s.main_client_size = [this] {
        QSize a = window->mdi()->viewport()->size();
        return std::pair<int, int>{a.width(), a.height()};
    };
    s.main_window_handle = [this]() -> void * { return window; };
    // The zero timer lets the current handler return before the window closes. With the window as
    // its context, the call is dropped if the window is deleted first.
    s.post_close = [this] { QTimer::singleShot(0, window, [this] { window->close(); }); };
    s.focus_main_frame = [this] {
        window->activateWindow();
        frame->OnSetFocus();
    };
    s.show_ossia_tools = [this](bool) { frame->ShowOssiaTools(); };
    s.set_processors_menu = [this](bool inserted) { window->SetProcessorsMenu(inserted); };
    s.set_status_pane = [this](const std::string &t) {
        frame->status[1] = t;
        if (frame->window.bars_changed) frame->window.bars_changed();
    };
    s.shut_down_frame = [this] { frame->ShutDownFrame(); };
    // The address keeps its 32 bits in the signed argument: 0x80000000 arrives as -2147483648. The
    // window is opened through KeepReopened so that Start can bring it forward again.
    s.open_debug_window = [this](int kind, const std::string &title, bool two_pane, uint32_t address) {
        if (frame)
            KeepReopened([&] { frame->windows->OpenDebugWindow(kind, title, two_pane, int32_t(address), nullptr); });
    };
    s.open_registers_window = [this](const std::string &name, int mode) {
        if (frame) KeepReopened([&] { frame->windows->OpenRegistersWindow(name, mode); });
    };
    s.open_ossia_regs_window = [this](const std::string &name, int group) {
        if (frame) KeepReopened([&] { frame->windows->OpenOssiaRegsWindow(name, group); });
    };
    // Unlike the application's seam above, this one bypasses KeepReopened, so its windows are not
    // noted for reactivation, and it can pass a content object along.
    app.front_end.seams.open_debug_window = [this](int kind, const std::string &title, bool two_pane,
                                                   int32_t argument, VntContent *content) {
        if (frame) frame->windows->OpenDebugWindow(kind, title, two_pane, argument, content);
    };
    s.refresh_commands = [this] {
        if (window) window->RefreshCommands();
    };
    s.show_about = [this](const AboutTexts &a) {
        ui.MessageBox(a.title + "\n" + a.version + "\n" + a.credits + "\n" + a.build, "About ZEL Debugger",
                      gui::MB_OK | gui::MB_ICONINFORMATION);
    };
    app.front_end.seams.set_status_text = [this](const std::string &t) {
        if (frame) frame->SetStatusText(t);
    };
    app.front_end.seams.refresh_command_states = [this] {
        if (window) window->RefreshCommands();
    };
    app.front_end.seams.select_processor_context = [this](int c) {
        if (frame) frame->SelectProcessorContext(c);
    };
    // One call serves the waiting events in a single pass, not just one key. A call made from
    // inside a pass returns at once.
    app.front_end.seams.dispatch_one_key = [this] { pump.Pass(); };
}

// Fills the frame's run, layout, configuration and search callbacks. It is called from
// create_main_frame once frame and window both exist, since it dereferences the one and parents
// the timer to the other.
void RukProgram::WireRun() {
    RunSeams &r = frame->run;
    // As a child of the window the timer is deleted with it. It ticks twice a second, but only
    // between run_timer(true) and run_timer(false).
    run_timer = new QTimer(window);
    run_timer->setInterval(500);
    QObject::connect(run_timer, &QTimer::timeout, window, [this] {
        if (frame) frame->OnTimer(10);
    });
    r.run_timer = [this](bool on) {
        if (on) run_timer->start();
        else run_timer->stop();
    };
    // The console's own clearing keeps its open last line.
    r.clear_console = [this] {
        if (auto *v = dynamic_cast<CStaticView *>(host.console.single)) v->ClearLines();
    };
    // The host document and the standard windows' documents take the
    // image as their title.
    r.retitle_documents = [this](const std::string &path) {
        host.title = path;
        // The five documents get the new title before the layout is told, so that it finds them
        // already changed.
        for (CStaticDoc *d : {&host.execution, &host.console, &host.qev_log, &host.command, &host.ossia_execution})
            d->title = path;
        if (frame) frame->layout->RetitleWindowDocuments();
    };
    r.clear_interleave = [this] {
        if (auto *v = dynamic_cast<LineView *>(app.execution_view)) v->Holder().interleave = false;
    };
    r.change_directory = [](const std::string &path) {
        // Takes the folder of the file, not the file: /work/images/a.out makes /work/images the
        // current directory.
        QDir::setCurrent(QFileInfo(QString::fromStdString(path)).absolutePath());
    };
    frame->choose_file_fields = [this](FileFieldsDialog &d) {
        return RunFileFieldsDialog(d, window, [this](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); });
    };
    clocks = std::make_unique<ClockWindows>(window);
    frame->layout->show_clock = [this](CSystemClockDlg &d) { clocks->Show(d); };
    frame->layout->close_clock = [this](CSystemClockDlg &d) { clocks->Close(d); };
    frame->config->run_sheet = [this](CDebugConfig &sheet) { return RunConfigSheet(sheet, window); };
    // The same one-line input dialogs as the debugger windows ask with.
    frame->input_text = [this](const std::string &caption, const std::string &prompt, std::string &text) {
        return AskInputText(ui, caption, prompt, text, [this](unsigned topic) { app.ShowHelp(topic, HELP_CONTEXT); });
    };
    frame->search->run_search_dialog = [this](CSearchDlg &d) { return RunSearchDialog(d, window); };
}

// Walks the given words with a second index into those the toolkit left, relying on both lists
// having the same order. Given "a.out -session s1 -v" with "a.out -v" left, a.out matches,
// -session and s1 are put back, and -v matches, so the full line returns. A word that neither
// matches nor belongs to -session was a toolkit option and is dropped.
std::vector<std::string> ProgramWords(const std::vector<std::string> &given, const std::vector<std::string> &left) {
    std::vector<std::string> words;
    size_t next = 0;  // the next word the toolkit left
    for (size_t i = 0; i < given.size(); ++i) {
        if (next < left.size() && given[i] == left[next]) {
            words.push_back(left[next++]);
        } else if (given[i] == "-session" || given[i] == "--session") {
            words.push_back("-session");
            // The following word is the session's name unless it is the next one the toolkit left.
            // For "-session -v" with -v left, -session stands without a name and -v is handled by
            // the next turn. The ++i skips a name that was taken.
            if (i + 1 < given.size() && !(next < left.size() && given[i + 1] == left[next]))
                words.push_back(given[++i]);
        } else if (given[i].rfind("-session=", 0) == 0 || given[i].rfind("--session=", 0) == 0) {
            // Splits the joined form, so --session=work becomes the two words -session and work.
            words.push_back("-session");
            words.push_back(given[i].substr(given[i].find('=') + 1));
        }
    }
    return words;
}

// The open call returns no window, so the new ones are found by comparing the area's list before
// and after. Outside Start the windows are opened but not recorded.
void RukProgram::KeepReopened(const std::function<void()> &open) {
    const QList<QMdiSubWindow *> before = window ? window->mdi()->subWindowList() : QList<QMdiSubWindow *>();
    open();
    if (!window || !starting_) return;
    for (QMdiSubWindow *w : window->mdi()->subWindowList())
        if (!before.contains(w)) reopened_.emplace_back(w);
}

// starting_ is set just around InitInstance, so that KeepReopened records the session's windows
// and not those opened later. The list holds QPointers: a window closed meanwhile reads as null
// and is skipped, as are hidden and minimised ones.
int RukProgram::Start(const std::vector<std::string> &words) {
    starting_ = true;
    int r = app.InitInstance(words);
    starting_ = false;
    // The start-up brings the execution window forward after the session's
    // windows came back: they go on top again, in the order they reopened
    // (the area keeps its active window on top, so they are activated).
    for (QPointer<QMdiSubWindow> &w : reopened_)
        if (w && w->isVisible() && !w->isMinimized()) window->mdi()->setActiveSubWindow(w);
    reopened_.clear();
    return r;
}

// ending_ is set first so that close_deferred does not ask its question. Inside a pass, or before
// there is a window, the request goes to EndWhenIdle instead of closing directly.
void RukProgram::RequestEnd() {
    ending_ = true;
    if (!pump.Inside() && window) window->close();
    else EndWhenIdle();
}

// The application is told first, so that work under way can stop; the timer then looks every 20 ms
// whether the pump is out of its pass. Without a window there is nothing to close and only the
// application hears of it.
void RukProgram::EndWhenIdle() {
    app.RequestEnd();
    if (window) end_timer_.start(20);
}

// ExitInstance runs in either case, for its work as well as its status; a frame with end_program
// set then turns the status into 0.
int RukProgram::Finish() {
    int status = app.ExitInstance();
    if (frame && frame->end_program) status = 0;
    return status;
}

}  // namespace zel::ruk
