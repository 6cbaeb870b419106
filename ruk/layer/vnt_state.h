// The layer's state behind the entry points, for the layer's own files:
// the one session from Vnt_Initialise to Vnt_Finalise, the entry guard,
// the error translation, and the helpers the kinds share.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbg/target/dbg_types.h"
#include "dbg/run/values.h"
#include "dbg/toolbox_start.h"
#include "ruk/layer/vnt.h"

struct ImageRecord;

namespace vnt {

struct CodeState;  // vnt_code.h

// Thrown by the reset handler: the target reset during an entry, which
// answers 8201.
struct TargetReset {};

// A toolbox frame record, freed with the processor it was made for.
class Frame {
  public:
    Frame() = default;
    explicit Frame(ProcessorState *processor);  // std::bad_alloc when none can be had
    ~Frame() { release(); }
    Frame(Frame &&other) noexcept { *this = std::move(other); }
    Frame &operator=(Frame &&other) noexcept;
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    FrameRecord *get() const { return frame_; }
    void release();

  private:
    ProcessorState *processor_ = nullptr;
    FrameRecord *frame_ = nullptr;
};

// One target module of the processor table.
struct ProcessorEntry {
    ProcessorState *processor = nullptr;
    int32_t kind = VntProc_Other;
    VntContent *execution = nullptr;  // the content of its execution window
    Frame scope;                      // refreshed before each use
};

struct PointsState;

typedef void (*ShutdownHook)(void *argument);
typedef void (*StateHook)(void *argument, int32_t reason);

// Everything one start of the layer holds.
struct Session {
    ProcessorState *toolbox = nullptr;  // the first module's state
    bool toolbox_started = false;       // Dbg_Finalise still to run
    const QEVHostOSInterface *host = nullptr;
    zel::toolconf_table *config = nullptr;
    std::vector<ProcessorEntry> processors;
    ProcessorState *current = nullptr;
    bool big_endian = false;
    Frame scope;                                                  // the current scope
    Frame walk_frame;                                             // for walking scopes
    Frame stack_frame;                                            // for walking the call stack
    ImageRecord *variable_image = nullptr;                        // "$"
    VntContent *contents = nullptr;                               // in creation order
    std::vector<std::pair<ShutdownHook, void *>> shutdown_hooks;  // run newest first
    std::vector<std::pair<StateHook, void *>> state_hooks;
    bool running = false;  // the start-up got as far as a usable toolbox
    bool in_layer = false;
    bool reset_pending = false;
    std::vector<std::unique_ptr<VntMark>> marks;  // every mark made
    VntMark *spare_marks = nullptr;               // the free list
    // The records of the execution contents' views until a window takes them over.
    std::vector<std::unique_ptr<VntWindow>> placeholders;
    // Breakpoint groups, the point counters and their windows (vnt_points.cpp).
    std::shared_ptr<PointsState> points;
    std::shared_ptr<CodeState> code;  // running, loading and the search paths

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { teardown(1); }
    // Frees every content and view, the frames, and ends the toolbox
    // (target_dead: its breakpoints are not deleted first) when it runs.
    void teardown(int target_dead);
};

// The one instance of the layer: what outlives a session (the view's
// object, the last error and its text) and the running session.
struct Layer {
    VntFrontEnd *front_end = nullptr;
    int last_error = 0;
    // For the last error (subject_code): the file it is about ("<file>:
    // <reason>"), or a text said in place of the reason; else empty.
    std::string error_subject, error_detail;
    int subject_code = 0;
    char error_text[512] = {};
    std::unique_ptr<Session> session;
};
Layer &layer();

// The running session, or null before Vnt_Initialise and after Vnt_Finalise.
inline Session *session() { return layer().session.get(); }

// Keeps a non-zero code as the last error; answers the code.
int record(int code);
// As record, the text of the error naming the file it is about.
int record_about(const std::string &file, int code);
// As record, with a text said in place of the code's.
int record_detail(const std::string &text, int code);
// A toolbox result as the layer answers it: 4101 -> 8207, 4112 -> 8206,
// 4121 -> 8203; 4113 is kept as the last error, every window refreshed, and
// 8200 answered (never recorded over it).
int translate(int code);

// The entry convention around work: 8202 while a reset is pending or the
// layer is not started; 8201 when the target reset during the work; the
// answer recorded. Quiet entries record neither 8202 nor 8201.
int guarded(const std::function<int(Session &)> &work, bool quiet = false);

// Whether a record is one of the start-up's own.
bool is_placeholder(const Session &s, const VntWindow *record);
// The view of a record, when the record, its content and its view are known.
VntView *find_view(Session &s, VntWindow *record);
// Whether a content is in the content list.
bool content_known(const Session &s, const VntContent *content);
// The processor a content shows.
ProcessorState *content_processor(const Session &s, const VntContent *content);

// Refreshes the current scope from the current processor's frame.
void refresh_scope(Session &s);
// After a change of program state (reason 0) or a new image (reason 1):
// the state hooks, then every content's StateChanged.
int state_changed(Session &s, int32_t reason);
// Refreshes the execution content of a processor-table entry; answers the
// window line to bring into view.
int32_t refresh_execution(Session &s, size_t index, bool force);

// Marks of a record: a new mark in order (from the free list first), every
// mark back to the free list, and the view's mark callback.
VntMark *add_mark(Session &s, VntWindow *record, int32_t state, int32_t line, int32_t sub_line);
void free_marks(Session &s, VntWindow *record);
void remove_marks(Session &s, VntWindow *record, int32_t state);
int marks_changed(VntView *view);

// Changes a content's length in every view and tells each view.
int set_content_length(VntContent *content, int32_t n);

// Opening and closing the layer side of a record, without the convention.
int open_record(Session &s, VntWindow *record);
int close_record(Session &s, VntWindow *record);
// A new execution content of a processor-table entry, with its placeholder view.
int make_execution_content(Session &s, size_t index);

// A text as a constant of the string base type (the text is not copied).
ValueRecord string_value(const char *text);
// Assigns a value to a named debugger variable (name cut at 31 characters).
int assign_variable(Session &s, const char *name, const ValueRecord &value);

}  // namespace vnt
