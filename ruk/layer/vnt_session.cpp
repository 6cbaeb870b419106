// Start-up and shut-down of the layer, the entry convention, the reset
// and communication-failure handlers handed to the toolbox, the error
// translation and the last error.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <new>

#include "dbg/run/image_load.h"
#include "dbg/target/config_data.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/run/memory_map.h"
#include "dbg/image/source_files.h"
#include "dbg/target/procmod.h"
#include "dbg/target/toolbox.h"
#include "dbg/image/type_records.h"
#include "dbg/cmd/interpreter.h"
#include "dbg/toolbox_start.h"
#include "ruk/layer/vnt_points.h"
#include "ruk/layer/vnt_value_kinds.h"
#include "ruk/layer/vnt_state.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"

namespace vnt {

// The function-local static is built on first use, so callers need no start-up order. The last
// error lives here and not in the session, which lets Vnt_Finalise record its answer after the
// session is gone.
Layer &layer() {
    static Layer instance;
    return instance;
}

// The processor is kept beside the frame because Dbg_FreeFrame needs both. A null frame becomes
// bad_alloc, so a constructed Frame holds a frame until it is released or moved from.
Frame::Frame(ProcessorState *processor) : processor_(processor), frame_(Dbg_NewFrame(processor)) {
    if (!frame_) throw std::bad_alloc();
}

// Releases the frame held so far, then takes the other's and leaves it null, so one frame is never
// freed twice. Without the self test, release() would free the very frame that is to be kept.
Frame &Frame::operator=(Frame &&other) noexcept {
    if (this != &other) {
        release();
        processor_ = std::exchange(other.processor_, nullptr);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

// Can be called again at no cost: the null left behind skips the free. It must run while the
// toolbox is still up, which is why teardown calls it before Dbg_Finalise.
void Frame::release() {
    if (frame_) Dbg_FreeFrame(processor_, frame_);
    frame_ = nullptr;
    processor_ = nullptr;
}

namespace {

// The toolbox's communication-failure callback: the view decides.
int32_t comms_failure(uintptr_t word1, int32_t code, uintptr_t word3) {
    return WFE_TargetCommsFailure(word1, code, word3);
}

int host_print(const QEVHostOSInterface *host, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int answer = host->DebugPrint(host->DebugArg, format, args);
    va_end(args);
    return answer;
}

// Applied by the toolbox to every target answer. A reset (1) during an
// entry reopens the target and unwinds to the entry.
int reset_handler(int code) {
    Session *s = session();
    // Outside an entry there is no catch to unwind to, so the code goes back to the toolbox as it
    // came. That also covers Dbg_Initialise, which runs before build_session sets in_layer.
    if (!s || !s->in_layer || code != QEVError_Reset) return code;
    // After Vnt_RequestReset the reset was asked for: the host is not reset and the agent not
    // reopened here, only the entry is left.
    if (!s->reset_pending) {
        // Reopening can itself answer a reset, so host reset and reopen are repeated until it
        // answers something else. Any other code, a failure included, ends the loop and the entry
        // is still unwound.
        do {
            if (s->host && s->host->Reset) s->host->Reset(s->host->ResetArg);
            else if (s->host && s->host->DebugPrint) host_print(s->host, "QEV Reset\n");
        } while (Dbg_ReopenAgent(s->toolbox, QEVOpen_ColdReset) == QEVError_Reset);
    }
    // Caught in guarded, build_session, Vnt_Initialise and Vnt_Finalise, which answer
    // WErrMess_QEVReset or, for the two start-up variables, carry on.
    throw TargetReset{};
}

int count_processor(ProcessorState *, ProcessorState *, void *argument) {
    ++*static_cast<size_t *>(argument);
    return 0;
}

int add_processor(ProcessorState *, ProcessorState *processor, void *argument) {
    auto &table = *static_cast<std::vector<ProcessorEntry> *>(argument);
    ProcessorEntry entry;
    entry.processor = processor;
    const char *name = Dbg_ProcessorName(processor);
    // Only the first letter counts, in either case: "zx" gives 'Z' and so VntProc_Main. A null
    // name gives 0 and ends as VntProc_Other. The cast keeps a negative char out of toupper, where
    // it would be undefined.
    const int first = name ? std::toupper(static_cast<unsigned char>(name[0])) : 0;
    entry.kind = first == 'Z' ? VntProc_Main : first == 'O' ? VntProc_Ossia : VntProc_Other;
    table.push_back(std::move(entry));
    return 0;
}

// The part of the start-up that needs a started toolbox; answers the
// first failure of an execution view, else 0.
int build_session(Session &s, VntInitParams &params) {
    size_t count = 0;
    // Two walks over the same processors: the first counts, so that the table is reserved once
    // before the second fills it.
    Dbg_ForEachProcessor(s.toolbox, count_processor, &count);
    s.processors.reserve(count);
    Dbg_ForEachProcessor(s.toolbox, add_processor, &s.processors);
    // Everything below relies on at least one entry; front() on an empty table would be undefined.
    if (s.processors.empty()) return WErrMess_OutOfHeap;
    // A target whose one Zel processor carries a name of its own (the
    // gateway names it after the emulated core) still has a main processor.
    if (std::none_of(s.processors.begin(), s.processors.end(),
                     [](const ProcessorEntry &e) { return e.kind == VntProc_Main; })) {
        for (ProcessorEntry &e : s.processors)
            if (e.processor->kind_tag == Dbg_KindZel) {
                e.kind = VntProc_Main;
                break;
            }
    }
    // The first processor the toolbox lists, which need not be the one marked VntProc_Main.
    s.current = s.processors.front().processor;

    const char *byte_sex = s.config ? zel::toolconf_lookup(s.config, "BYTESEX") : nullptr;
    // Big-endian is the default: a missing configuration, a missing BYTESEX or a value with
    // another first letter all give true.
    s.big_endian = !(byte_sex && byte_sex[0] == 'L');

    // Each temporary is moved into its place. If the toolbox has no frame to give, the constructor
    // throws and Vnt_Initialise answers WErrMess_OutOfHeap.
    s.scope = Frame(s.toolbox);
    for (ProcessorEntry &entry : s.processors) entry.scope = Frame(entry.processor);
    s.walk_frame = Frame(s.toolbox);
    s.stack_frame = Frame(s.toolbox);
    s.variable_image = Dbg_CreateImage(s.toolbox, "$");
    if (!s.variable_image) return WErrMess_OutOfHeap;
    start_points(s);
    start_variables(s);

    // From here a target reset unwinds to the start-up.
    s.in_layer = true;
    s.reset_pending = false;
    // The two assignments have a try of their own each, so a reset during the first does not skip
    // the second. This one's answer is not looked at: a failure does not stop the start-up.
    try {
        ValueRecord vector_catch{};
        vector_catch.type = TypeWord{TypeKind_Base, 0, BaseType_UnsignedInt};
        vector_catch.value[0] = 315;
        assign_variable(s, "$vector_catch", vector_catch);
    } catch (const TargetReset &) {}
    try {
        // An empty line leaves $cmdline alone. A failure becomes the last error, but the start-up
        // goes on and its own answer is not changed by it.
        if (!params.argument_line.empty())
            record(assign_variable(s, "$cmdline", string_value(params.argument_line.c_str())));
    } catch (const TargetReset &) {}
    // Not before this point: the value made by string_value only points into this string while
    // assign_variable works on it.
    params.argument_line.clear();
    params.argument_line.shrink_to_fit();

    register_code_listeners(s);
    Dbg_NoOpHook(nullptr);
    const unsigned long cache = s.config ? zel::toolconf_get_unsigned(s.config, "SOURCEFILECACHESIZE", 0) : 0;
    const int close_files = s.config ? zel::toolconf_get_bool(s.config, "CLOSESOURCEFILES", 1) : 1;
    Dbg_SetSourceCache(s.toolbox, uint32_t(cache), close_files);

    int view_failure = 0;
    // A failing view does not keep the others from being made; only the first failure is answered.
    // With answers 0, A, B the result is A.
    for (size_t i = 0; i < s.processors.size(); ++i) {
        int r = make_execution_content(s, i);
        if (r && !view_failure) view_failure = r;
    }
    return view_failure;
}

}  // namespace

// Takes the session apart from the outside in: views, their contents, frames, then the toolbox.
// Callbacks may throw without stopping it. A second call finds empty lists and toolbox_started
// false, so Dbg_Finalise is not run twice.
void Session::teardown(int target_dead) {
    in_layer = false;  // nothing below unwinds to an entry
    while (VntContent *content = contents) {
        while (VntView *view = content->views) {
            // The view leaves the list before its callback runs, so a walk from there cannot meet
            // it. The unique_ptr frees it only at the end of the round, since view->window is
            // still read after DetachView.
            content->views = view->next;
            std::unique_ptr<VntView> owned(view);
            try {
                if (view->ops && view->ops->DetachView) view->ops->DetachView(view);
            } catch (...) {  // nothing can be told any more
            }
            // The window record is not freed here, so its pointers to the view and content about
            // to go are set to null.
            if (VntWindow *record = view->window) {
                free_marks(*this, record);
                record->view = nullptr;
                record->content = nullptr;
            }
        }
        contents = content->next;
        std::unique_ptr<VntContent> owned(content);
        try {
            if (content->kind && content->kind->Destroy) content->kind->Destroy(content);
        } catch (...) {}
    }
    placeholders.clear();
    // Frames go back before Dbg_Finalise, while their processors still exist.
    for (ProcessorEntry &entry : processors) entry.scope.release();
    scope.release();
    walk_frame.release();
    stack_frame.release();
    // The flag is set as soon as Dbg_Initialise hands out a toolbox, even with an error code, so a
    // failed start is finalised too.
    if (toolbox_started) Dbg_Finalise(toolbox, target_dead, comms_failure);
    toolbox_started = false;
    processors.clear();
    toolbox = nullptr;
    current = nullptr;
}

// Success changes nothing: a 0 does not clear an earlier error. Texts belong to subject_code:
// after record_about(file, E), record(E) keeps the file name, while another non-zero code drops
// it.
int record(int code) {
    Layer &l = layer();
    if (code) {
        l.last_error = code;
        // The entry that answers the same code keeps what its work said.
        if (code != l.subject_code) {
            l.error_subject.clear();
            l.error_detail.clear();
            l.subject_code = 0;
        }
    }
    return code;
}

// The text given here replaces the code's message in Vnt_ErrorText, whereas the file of
// record_about is put before it.
int record_detail(const std::string &text, int code) {
    Layer &l = layer();
    if (code) {
        l.last_error = l.subject_code = code;
        l.error_subject.clear();
        l.error_detail = text;
    }
    return code;
}

int record_about(const std::string &file, int code) {
    Layer &l = layer();
    if (code) {
        l.last_error = l.subject_code = code;
        l.error_subject = file;
        l.error_detail.clear();
    }
    return code;
}

// Not a pure mapping: ErrMess_ProgramStopped also refreshes the scope, tells the state hooks and
// contents, and refreshes each processor's execution view. Codes without a case pass through
// unchanged.
int translate(int code) {
    switch (code) {
    case ErrMess_OutOfStore: return WErrMess_OutOfHeap;
    case ErrMess_NoSuchPath: return WErrMess_NoSuchPath;
    case ErrMess_FileNewerThanImage: return WErrMess_FileNewerThanImage;
    case ErrMess_ProgramStopped:
        if (Session *s = session()) {
            // Keeps the toolbox's own code as the last error: 4113 is below 8192, so Vnt_ErrorText
            // asks Dbg_ErrorText for its text. guarded therefore does not record the 8200 that is
            // answered.
            layer().last_error = ErrMess_ProgramStopped;
            refresh_scope(*s);
            state_changed(*s, 0);
            for (size_t i = 0; i < s->processors.size(); ++i) refresh_execution(*s, i, false);
        }
        return WErrMess_ProgramStopped;
    default: return code;
    }
}

// Runs work as a layer entry and turns a target reset or lack of memory into an answer. It refuses
// before the start-up is complete and while a requested reset is pending. With quiet, those
// refusals and resets stay out of the last error; other failures are still recorded.
int guarded(const std::function<int(Session &)> &work, bool quiet) {
    Session *s = session();
    if (!s || !s->running || s->reset_pending) return quiet ? WErrMess_NotRestarted : record(WErrMess_NotRestarted);
    // Entries can nest. Restoring the old value keeps in_layer true when an inner entry returns,
    // so a later reset still unwinds the outer one. A reset inside the inner entry reaches the
    // outer work as an answer, not as an exception.
    const bool outer = s->in_layer;
    s->in_layer = true;
    int answer;
    try {
        answer = work(*s);
    } catch (const TargetReset &) {
        answer = WErrMess_QEVReset;
    } catch (const std::bad_alloc &) {
        answer = WErrMess_OutOfHeap;
    }
    s->in_layer = outer;
    if (quiet && answer == WErrMess_QEVReset) return answer;
    // 8200 leaves the toolbox's 4113 as the last error.
    if (answer != WErrMess_ProgramStopped) record(answer);
    return answer;
}

void refresh_scope(Session &s) {
    if (s.toolbox && s.scope.get()) Dbg_CurrentFrame(s.toolbox, s.scope.get());
}

// Hooks run before the contents. Every content is told even after one has failed, and the first
// failure is answered.
int state_changed(Session &s, int32_t reason) {
    for (auto &[hook, argument] : s.state_hooks) hook(argument, reason);
    int first = 0;
    for (VntContent *content = s.contents, *next; content; content = next) {
        // Taken before the call, so a content may go away in its own StateChanged.
        next = content->next;
        int r = content->kind->StateChanged ? content->kind->StateChanged(content, reason) : 0;
        if (r && !first) first = r;
    }
    return first;
}

ValueRecord string_value(const char *text) {
    ValueRecord value{};
    value.type = TypeWord{TypeKind_Base, 0, BaseType_String};
    // Stores the pointer itself, not the characters, so the text must outlive the record's use.
    std::memcpy(value.value, &text, sizeof text);
    return value;
}

// Evaluates the name to a destination, then stores the value there. The name is cut to 31
// characters, the zeroed array supplying the terminator. The scope is refreshed first because the
// name is looked up in the current frame.
int assign_variable(Session &s, const char *name, const ValueRecord &value) {
    char variable[32] = {};
    std::strncpy(variable, name ? name : "", sizeof variable - 1);
    refresh_scope(s);
    ValueDescriptor destination{};
    if (int r = Dbg_EvaluateString(s.toolbox, s.scope.get(), variable, 0, &destination)) return translate(r);
    ValueDescriptor source{};
    Dbg_ValueToConstant(&source, &value);
    return translate(Dbg_StoreValue(s.toolbox, &destination, &source));
}

}  // namespace vnt

using namespace vnt;

// A non-zero answer does not always mean that no session runs: after ErrMess_InitialiseError or a
// failed execution view the layer is running, and the code is still answered.
int Vnt_Initialise(VntInitParams *params, const QEVHostOSInterface *host) {
    Layer &l = layer();
    // What a failed start left is taken down first; a running layer is
    // finished before it is started again.
    if (l.session && !l.session->running) l.session.reset();
    if (l.session || !params) return record(WErrMess_Spare);
    l.session = std::make_unique<Session>();
    Session &s = *l.session;
    // Only the pointer is kept, and reset_handler uses it later, so the host interface must
    // outlive the session.
    s.host = host;
    s.config = params->config;
    ProcessorState *toolbox = nullptr;
    int result = Dbg_Initialise(params->config, host, reset_handler, params->vector, &toolbox, comms_failure);
    s.toolbox = toolbox;
    s.toolbox_started = toolbox != nullptr;
    const bool usable = result == 0 || result == ErrMess_InitialiseError;
    if (usable && !params->corvex_name.empty()) {
        uint32_t match = 0, version = 0, chosen = 0;
        const char *text = params->corvex_version.empty() ? "any" : params->corvex_version.c_str();
        int r = Dbg_ParseConfigVersion(text, &match, &version);
        // A failed version parse skips the selection, and either failure replaces result, an
        // earlier ErrMess_InitialiseError included.
        if (r == 0) r = Dbg_SelectConfig(toolbox, 0, params->corvex_name.c_str(), version, match, &chosen);
        if (r) result = r;
    }
    if (result != 0 && result != ErrMess_InitialiseError) return record(translate(result));

    int view_failure;
    try {
        view_failure = build_session(s, *params);
        // Reached only when build_session returns. After an exception it stays false, so guarded
        // refuses work and the next Vnt_Initialise drops this session.
        s.running = true;
    } catch (const TargetReset &) {
        view_failure = WErrMess_QEVReset;
    } catch (const std::bad_alloc &) {
        view_failure = WErrMess_OutOfHeap;
    }
    s.in_layer = false;
    if (view_failure) return record(view_failure);
    return result ? record(translate(result)) : 0;
}

int Vnt_Finalise(int keep_breakpoints) {
    Layer &l = layer();
    Session *s = l.session.get();
    if (!s) return record(WErrMess_NotRestarted);
    // Not from inside a layer call: the caller's frames still use the session.
    if (s->in_layer) return record(WErrMess_Spare);
    // With a reset pending, the toolbox is not made to delete breakpoints. The pending mark is
    // then cleared, as guarded would otherwise refuse the calls that hooks and closing windows
    // make.
    if (s->reset_pending) keep_breakpoints = 1;
    s->reset_pending = false;
    s->in_layer = true;
    int answer = 0;
    try {
        // Last registered runs first. Each hook is taken off before its call, so it runs once even
        // if it throws, and a hook added meanwhile is run too.
        while (!s->shutdown_hooks.empty()) {
            auto [hook, argument] = s->shutdown_hooks.back();
            s->shutdown_hooks.pop_back();
            hook(argument);
        }
        // Every window once, in content order; the walk starts again after
        // each close, which may have taken other windows with it.
        std::vector<VntWindow *> sent;
        // The list of sent windows ends the loop even if a window stays open after its close. With
        // A and B, the rounds find A, then B, then nothing.
        for (;;) {
            VntWindow *record = nullptr;
            for (VntContent *content = s->contents; content && !record; content = content->next)
                for (VntView *view = content->views; view && !record; view = view->next)
                    if (std::find(sent.begin(), sent.end(), view->window) == sent.end()) record = view->window;
            if (!record) break;
            sent.push_back(record);
            // The view never saw the placeholders: the layer closes them itself.
            if (is_placeholder(*s, record)) close_record(*s, record);
            else WFE_CloseWindow(record);
        }
        // Cleared first, so no state hook can be called during the teardown.
        s->state_hooks.clear();
        // Flag 0: the toolbox deletes every breakpoint first.
        s->teardown(keep_breakpoints);
    } catch (const TargetReset &) {
        answer = WErrMess_QEVReset;
    } catch (const std::bad_alloc &) {
        answer = WErrMess_OutOfHeap;
    }
    l.session.reset();  // whatever the walk left
    return record(answer);
}

int Vnt_RequestReset() {
    Session *s = session();
    if (!s) return record(WErrMess_NotRestarted);
    // Set before the toolbox call, so that a reset seen from then on is taken as the requested
    // one. guarded answers WErrMess_NotRestarted until Vnt_Finalise and a new start.
    s->reset_pending = true;
    return record(translate(Dbg_RequestReset(s->toolbox)));
}

// Builds the text in the layer's own buffer and leaves the error in place. The next call
// overwrites the buffer, so a caller that keeps the text must copy it.
const char *Vnt_ErrorText() {
    Layer &l = layer();
    const int code = l.last_error;
    l.error_text[0] = 0;
    if (code < 8192) {
        TextBuffer buffer{l.error_text, sizeof l.error_text, 0, nullptr, 0};
        Dbg_ErrorText(Vnt_ToolboxState(), code, &buffer);
    } else if (const char *tag = Vnt_ErrorTag(code)) {
        std::snprintf(l.error_text, sizeof l.error_text, "%s", zel::msg_lookup(tag));
    } else {
        zel::msg_snprintf(l.error_text, sizeof l.error_text, "WErrMess_Unexpected", long(code));
    }
    if (code != 0 && code == l.subject_code && !l.error_detail.empty()) {
        std::snprintf(l.error_text, sizeof l.error_text, "%s", l.error_detail.c_str());
    } else if (code != 0 && code == l.subject_code && !l.error_subject.empty()) {
        // Copied out first, because snprintf must not read from the buffer it writes. Subject
        // "a.x" and message "not found" give "a.x: not found".
        const std::string reason = l.error_text;
        std::snprintf(l.error_text, sizeof l.error_text, "%s: %s", l.error_subject.c_str(), reason.c_str());
    }
    return l.error_text;
}

// Reading consumes the error, even when the span is unusable. The text survives the clearing
// because it stands in error_text, which is not touched.
int Vnt_LastError(VntTextSpan *span) {
    const char *text = Vnt_ErrorText();
    layer().last_error = layer().subject_code = 0;
    layer().error_subject.clear();
    layer().error_detail.clear();
    if (!span || !span->start || !span->end || span->end - span->start <= 1) return WErrMess_Truncated;
    const size_t room = size_t(span->end - span->start);
    const size_t n = std::strlen(text);
    // One byte is kept for the terminator: with room 8, a text of 10 gives 7 characters and
    // WErrMess_Truncated, while a text of 7 fits whole.
    const size_t copied = n < room ? n : room - 1;
    std::memcpy(span->start, text, copied);
    span->start[copied] = 0;
    span->length = copied;
    // Points at the last character, not at the terminator; null for an empty text.
    span->last = copied ? span->start + copied - 1 : nullptr;
    return copied == n ? 0 : WErrMess_Truncated;
}

ProcessorState *Vnt_ToolboxState() {
    Session *s = session();
    return s ? s->toolbox : nullptr;
}

// Puts the layer back to its unused state, front end included. The shutdown hooks and the window
// walk belong to Vnt_Finalise and are not run from here.
void Vnt_ResetSingleInstanceState() {
    Layer &l = layer();
    l.session.reset();
    l.front_end = nullptr;
    l.last_error = l.subject_code = 0;
    l.error_subject.clear();
    l.error_detail.clear();
    l.error_text[0] = 0;
}
