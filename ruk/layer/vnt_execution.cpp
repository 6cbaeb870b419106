// Running and stepping, image loading, the listeners the layer registers
// with the toolbox and the refresh of every window after a stop or a load.
#include <algorithm>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/image/source_files.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/callgraph.h"
#include "dbg/run/execution.h"
#include "dbg/run/watchpoints.h"
#include "dbg/run/memory.h"
#include "dbg/run/image_load.h"
#include "ruk/layer/vnt_code.h"
#include "ruk/layer/vnt_points.h"

namespace vnt {

// Made on first use, so s.code can still be null elsewhere; code that must not create it tests
// s.code itself.
CodeState &code_state(Session &s) {
    if (!s.code) s.code = std::make_shared<CodeState>();
    return *s.code;
}

namespace {

void delete_every_breakpoint(Session &s) {
    for (ProcessorEntry &entry : s.processors) Dbg_DeleteAllBreakPoints(entry.processor);
}

// Every (content, view) pair, so that a walk survives views closing under it.
std::vector<std::pair<VntContent *, VntView *>> all_views(Session &s) {
    // The pairs are a snapshot of raw pointers and keep nothing alive. A caller whose work can
    // close windows has to ask still_there before it uses a pair.
    std::vector<std::pair<VntContent *, VntView *>> out;
    for (VntContent *c = s.contents; c; c = c->next)
        for (VntView *v = c->views; v; v = v->next) out.push_back({c, v});
    return out;
}

// The content is looked up before its view list is read, since a stale pointer must not be
// followed. The view is only compared, so a stale one is harmless here.
bool still_there(Session &s, VntContent *content, VntView *view) {
    if (!content_known(s, content)) return false;
    for (VntView *v = content->views; v; v = v->next)
        if (v == view) return true;
    return false;
}

bool is_execution_content(const Session &s, const VntContent *content) {
    for (const ProcessorEntry &entry : s.processors)
        if (entry.execution == content) return true;
    return false;
}

// Closes every window of a content (the view closes each through the layer).
void close_windows_of(Session &s, VntContent *content) {
    // Windows already asked to close. Each round picks a view whose window isn't among them, so a
    // window that stays open is asked once and the loop ends.
    std::vector<VntWindow *> sent;
    // Looked up again each round, because closing a window can take the content away with it.
    while (content_known(s, content) && content->views) {
        VntWindow *record = nullptr;
        for (VntView *v = content->views; v && !record; v = v->next)
            if (std::find(sent.begin(), sent.end(), v->window) == sent.end()) record = v->window;
        if (!record) break;  // the view kept them open
        sent.push_back(record);
        // A placeholder record is closed within the layer; other windows go through the front end,
        // whose close comes back through Vnt_CloseWindow.
        if (is_placeholder(s, record)) close_record(s, record);
        else WFE_CloseWindow(record);
    }
}

// Toolbox listener for a loaded image. It settles which image name is kept, drops breakpoints that
// belong to a differently named image, then closes and refreshes the windows. Loading the same
// name again keeps the breakpoints and refreshes unforced.
void image_loaded(ProcessorState *, void *, ImageRecord *image) {
    Session *s = session();
    if (!s || !s->running) return;
    CodeState &cs = code_state(*s);
    const ImageDescription *description = image ? Dbg_ImageDescription(image) : nullptr;
    const std::string name = description && description->name ? description->name : "";
    bool forced = false;
    // The flag, not an empty image_name, tells whether a name is held, since an image without a
    // description has the empty name. With no name held, the refresh is forced but breakpoints are
    // left alone: Vnt_LoadFileExt deletes them itself when it clears the name.
    if (!cs.name_kept) {
        cs.image_name = name;
        cs.name_kept = true;
        forced = true;
    } else if (cs.image_name != name) {
        delete_every_breakpoint(*s);
        cs.image_name = name;
        forced = true;
    }
    cs.image = image;
    // A listener before this one may have moved the pc to the entry; the
    // windows show the frame there.
    for (ProcessorEntry &entry : s->processors) Dbg_SetContextFromPC(entry.processor, Dbg_CurrentPC(entry.processor));
    close_unkept_windows(*s);
    hand_paths_to_image(*s, image);
    refresh_after_load(*s, forced);
}

void executed(ProcessorState *processor, void *, int program_state) {
    Session *s = session();
    if (!s || !s->running) return;
    // Counted so that Vnt_Execute can tell whether this listener ran during its call.
    ++code_state(*s).stops;
    refresh_after_stop(*s, processor, program_state);
}

void value_changed(ProcessorState *, void *, const ValueChange *change) {
    Session *s = session();
    if (!s || !s->running || !change) return;
    const VntValueChange c{int32_t(change->kind), 0, uint32_t(change->words[0]), uint32_t(change->words[1])};
    for (auto [content, view] : all_views(*s)) {
        // ValuesChanged on an earlier view may have closed this one, so the pair is checked before
        // view->busy is read. Busy views are passed over.
        if (!still_there(*s, content, view) || view->busy) continue;
        // The first failure is recorded and ends the walk, so later views aren't told of the
        // change.
        if (int r = view->ops->ValuesChanged(view, &c)) {
            record(r);
            return;
        }
    }
}

// Shutdown hook: the next image loaded then counts as a first one. It tests s->code so as not to
// create the state during shutdown.
void forget_kept_name(void *) {
    if (Session *s = session(); s && s->code) {
        s->code->image_name.clear();
        s->code->name_kept = false;
    }
}

// Whether the processor's execution window shows no source, or shows the
// current line with its instructions: a step then goes by instruction.
bool step_by_instruction(Session &s, size_t index) {
    VntContent *content = s.processors[index].execution;
    if (!content || content->kind != source_kind()) return true;
    CodeData *d = code_data(content);
    Interleave *il = content->views ? interleave(content->views) : nullptr;
    // Source content that lacks its code data or a first view's interleave is stepped by source
    // line.
    if (!d || !il) return false;
    // Stepping by instruction needs the current line itself to be opened; other opened lines don't
    // count.
    for (const OpenLine &o : il->lines)
        if (o.line == d->line) return true;
    return false;
}

}  // namespace

// Closes the windows of kinds not kept over a new image, sparing the processors' execution
// contents. Closing can unlink contents, so the walk starts afresh whenever the number of views
// has changed. If a window refuses to close, the number stays the same and the walk moves on to
// the next content.
void close_unkept_windows(Session &s) {
    for (bool again = true; again;) {
        again = false;
        for (VntContent *c = s.contents; c; c = c->next) {
            if (c->kind->keep_on_new_image || is_execution_content(s, c) || !c->views) continue;
            const size_t before = all_views(s).size();
            close_windows_of(s, c);
            again = all_views(s).size() != before;  // the list changed: walk again
            if (again) break;
        }
    }
}

// Brings everything in line with a new image, or with none after a failed load. The scope and
// execution windows come first, then the state hooks, then the remaining contents; the 1 given to
// hooks and StateChanged marks a load, where a stop passes 0.
void refresh_after_load(Session &s, bool forced) {
    refresh_scope(s);
    for (size_t i = 0; i < s.processors.size(); ++i) refresh_execution(s, i, forced);
    for (auto &[hook, argument] : s.state_hooks) hook(argument, 1);
    // Copied first because the loop below can close windows and so change the list; content_known
    // then skips contents that went meanwhile.
    std::vector<VntContent *> contents;
    for (VntContent *c = s.contents; c; c = c->next) contents.push_back(c);
    for (VntContent *c : contents) {
        if (!content_known(s, c)) continue;
        VntView *first = c->views;
        // A content shown first in an execution window is redrawn whatever its kind says about new
        // images; its windows are never closed here.
        if (first && first->window && first->window->kind == WT_Execution) {
            if (first->update) first->update(first->window, 0, 0);
        } else if (c->kind->keep_on_new_image) {
            if (c->kind->StateChanged) c->kind->StateChanged(c, 1);
        } else if (!is_execution_content(s, c)) {
            close_windows_of(s, c);
        }
    }
    count_watchpoints(s);
}

// Refreshes after a stop: the scope and frames first, so that the state change and the redraws
// that follow work from the new position.
void refresh_after_stop(Session &s, ProcessorState *processor, int32_t program_state) {
    refresh_scope(s);
    for (ProcessorEntry &entry : s.processors)
        if (entry.scope.get()) Dbg_CurrentFrame(entry.processor, entry.scope.get());
    state_changed(s, 0);
    for (const ProcessorEntry &entry : s.processors)
        if (entry.processor == processor) {
            // The front end is told of the processor that stopped, once; a processor not in the
            // session's list selects nothing.
            WFE_SelectProcessor(entry.kind);
            break;
        }
    code_state(s).last_program_state = program_state;
    for (size_t i = 0; i < s.processors.size(); ++i) {
        const int32_t line = refresh_execution(s, i, false);
        // Read after refresh_execution, so that if the call changes the execution content, the new
        // one is updated.
        VntContent *content = s.processors[i].execution;
        VntView *first = content ? content->views : nullptr;
        if (first && first->update) first->update(first->window, line, 0);
    }
}

// The casts to a plain function pointer hide the signatures from the compiler, so each listener's
// parameters must be kept in step with what the toolbox passes.
void register_code_listeners(Session &s) {
    code_state(s);
    Dbg_OnImageLoad(s.toolbox, reinterpret_cast<void (*)()>(image_loaded), nullptr);
    Dbg_OnExecution(s.toolbox, reinterpret_cast<void (*)()>(executed), nullptr);
    Dbg_OnPathChange(s.toolbox, reinterpret_cast<void (*)()>(path_changed), nullptr);
    s.shutdown_hooks.push_back({forget_kept_name, nullptr});
    Dbg_OnValueChange(s.toolbox, reinterpret_cast<void (*)()>(value_changed), nullptr);
}

}  // namespace vnt

using namespace vnt;

int Vnt_Execute(int32_t processor_index, int32_t kind, int32_t *out_state) {
    return guarded([&](Session &s) {
        // Cleared so that the value returned at the end holds just what was recorded during this
        // run, for instance by value_changed.
        layer().last_error = 0;
        if (processor_index < 0 || size_t(processor_index) >= s.processors.size()) return int(WErrMess_WindowInvalid);
        const size_t index = size_t(processor_index);
        ProcessorState *p = s.processors[index].processor;
        CodeState &cs = code_state(s);
        int state = 0, r;
        const uint32_t stops = cs.stops;
        switch (kind) {
        case VntExec_Go: r = Dbg_Go(p, &state); break;
        case VntExec_Step:
        case VntExec_StepIn: {
            uint32_t flags = kind == VntExec_StepIn ? uint32_t(Run_IntoCalls) : 0u;
            // The flags combine: a step into calls with no source shown carries both Run_IntoCalls
            // and Run_Instructions.
            if (step_by_instruction(s, index)) flags |= Run_Instructions;
            r = Dbg_Step(p, 1, flags, &state);
            break;
        }
        case VntExec_StepOut: r = Dbg_StepOut(p, &state); break;
        default: return int(WErrMess_NotImplemented);
        }
        if (r) return translate(r);
        // If stops went from 4 to 5 during the call, the executed listener has stored the program
        // state, and that one is reported; otherwise the state from the toolbox call stands.
        if (out_state) *out_state = cs.stops != stops ? cs.last_program_state : state;
        return layer().last_error;
    });
}

// Runs to a line by way of a temporary breakpoint. The point is set on the processor of the line's
// content, while the run uses processor_index.
int Vnt_ExecuteToLine(int32_t processor_index, const VntLineRef *line, int32_t *out_state) {
    Session *s = session();
    if (!s || !s->running || s->reset_pending) return record(WErrMess_NotRestarted);
    VntView *view = line ? find_view(*s, line->window) : nullptr;
    if (!view) return record(WErrMess_WindowInvalid);
    BreakPosition position{};
    VntBreakGroup *group = nullptr;
    if (int r = view->ops->LinePosition(view, line, &position, &group)) return record(r);
    ProcessorState *p = content_processor(*s, view->content);
    BreakPointPublic status{};
    // Status 0 means a breakpoint is there already, so the run needs no temporary one; deleting at
    // the end would otherwise remove the user's own point.
    if (Dbg_BreakPointStatus(p, &position, &status) == 0) return Vnt_Execute(processor_index, VntExec_Go, out_state);
    CodeState &cs = code_state(*s);
    // Marked before the point is set and unmarked only after it is deleted, so the mark covers the
    // whole run; a failed set takes it back.
    cs.temporary_mark = true;
    cs.temporary_address = position.address;
    if (int r = Dbg_SetBreakPointAuto(p, &position, 1, nullptr, nullptr, 0)) {
        cs.temporary_mark = false;
        return record(translate(r));
    }
    const int run = Vnt_Execute(processor_index, VntExec_Go, out_state);
    // Fetched again because the session can end during the run; there is then nothing left to
    // clean up.
    s = session();
    if (!s) return run;
    // Deleted even when the run failed. The run's error is returned in preference to one from the
    // deletion.
    const int deleted = Dbg_DeleteBreakPoint(p, &position);
    code_state(*s).temporary_mark = false;
    // A stop on the temporary point is reported as a finished step. A stop at another address, on
    // a breakpoint of the user's, remains PS_Breakpoint.
    if (out_state && *out_state == PS_Breakpoint && processor_index >= 0 &&
        size_t(processor_index) < s->processors.size()) {
        CodeData *d = code_data(s->processors[size_t(processor_index)].execution);
        if (d && d->address == position.address) *out_state = PS_StepDone;
    }
    // The temporary point is gone from every view's marks.
    for (VntContent *c = s->contents; c; c = c->next)
        if (code_data(c))
            for (VntView *v = c->views; v; v = v->next) rebuild_marks(*s, v);
    if (run) return run;
    return record(translate(deleted));
}

// Loads an image, or its symbols alone. Success stores neither name nor image here: image_loaded
// does that. After most failures the windows are refreshed without an image, and the message is
// recorded with the file name.
int Vnt_LoadFileExt(const char *file_name, int call_graph, int symbols_only) {
    Session *s = session();
    if (!s || !s->running || s->reset_pending) return record(WErrMess_NotRestarted);
    if (!file_name) return record(WErrMess_BadFileName);
    CodeState &cs = code_state(*s);
    const std::string file = file_name;
    ImageRecord *image = nullptr;
    if (symbols_only) {
        const bool had_name = cs.name_kept;
        bool dropped = false;
        if (cs.name_kept && cs.image_name != file) {
            delete_every_breakpoint(*s);
            cs.name_kept = false;
            cs.image_name.clear();
            dropped = true;
        }
        close_unkept_windows(*s);
        // With "a" kept, reading "b" closes the old image, as does reading with no name kept;
        // reading "a" again leaves it open.
        if ((dropped || !had_name) && cs.image) {
            Dbg_CloseImage(s->toolbox, &cs.image);
            cs.image = nullptr;
        }
        const int r = Dbg_ReadSymbols(s->toolbox, file_name, &image);
        if (r == 0) return 0;
        // Corrupt debug tables return early: cs.image isn't cleared and no refresh is made here.
        if (r == ErrMess_DbgTable_Corrupt) return record(translate(r));
        cs.image = nullptr;
        refresh_after_load(*s, false);
        return record_about(file, translate(r));
    }
    int warning = 0;
    // The file is compared with the loaded image only when the name is the same. A newer file
    // gives a warning, not a failure: the load goes on, and the code is returned if it succeeds.
    if (cs.name_kept && cs.image_name == file &&
        Dbg_ImageFileChanged(s->toolbox, cs.image, file_name) == ErrMess_FileNewerThanImage)
        warning = record(WErrMess_FileNewerThanImage);
    bool dropped = false;
    // The warning also counts as a change of image, so breakpoints go even though the name is the
    // same.
    if (!cs.name_kept || cs.image_name != file || warning) {
        delete_every_breakpoint(*s);
        cs.name_kept = false;
        cs.image_name.clear();
        if (cs.image) Dbg_CloseImage(s->toolbox, &cs.image);
        cs.image = nullptr;
        dropped = true;
    }
    close_unkept_windows(*s);
    const int r = call_graph ? Dbg_LoadImageCallGraph(s->toolbox, file_name, &image)
                             : Dbg_LoadImage(s->toolbox, file_name, &image);
    if (r == 0) return warning;
    if (r == 200 || r == 201 || r == ErrMess_DbgTable_Corrupt) return record(translate(r));
    cs.image = nullptr;
    refresh_after_load(*s, dropped);
    return record_about(file, translate(r));
}

int Vnt_RefreshAfterLoad(int forced) {
    return guarded([&](Session &s) {
        refresh_after_load(s, forced != 0);
        return 0;
    });
}

int Vnt_RefreshAfterStop(ProcessorState *processor, int32_t program_state) {
    return guarded([&](Session &s) {
        refresh_after_stop(s, processor, program_state);
        return 0;
    });
}

// A hook is known by function and argument together: the same function with two arguments is
// called twice, while adding the same pair again changes nothing. A null hook is ignored with 0.
int Vnt_AddStateHook(VntStateHook hook, void *argument) {
    Session *s = session();
    if (!s || !s->running) return record(WErrMess_NotRestarted);
    if (!hook) return 0;
    for (const auto &[h, a] : s->state_hooks)
        if (h == hook && a == argument) return 0;
    s->state_hooks.push_back({hook, argument});
    return 0;
}

// Unlike adding, this works while the session isn't running, so hooks can be taken out during
// shutdown. A pair that isn't there also gives 0.
int Vnt_RemoveStateHook(VntStateHook hook, void *argument) {
    Session *s = session();
    if (!s) return record(WErrMess_NotRestarted);
    std::erase_if(s->state_hooks, [&](const auto &p) { return p.first == hook && p.second == argument; });
    return 0;
}

int32_t Vnt_LastProgramState() {
    Session *s = session();
    return s && s->code ? s->code->last_program_state : 0;
}
