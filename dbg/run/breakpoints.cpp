// Breakpoints and their target points.
#include "dbg/run/breakpoints.h"

#include <cstring>
#include <new>

#include "dbg/run/expressions.h"
#include "dbg/run/lookups.h"
#include "dbg/run/values.h"
#include "runtime/softfp.h"

namespace {

// Setting and restoring both ask here, so a point comes back with the type it first had.
uint32_t break_type(const PointRecord *p) { return p->flags & Point_Halfword ? 0x10 : 0; }

// The next node is read after the call, so a listener must not free its own node from inside it.
void notify_change(ProcessorState *state, uint32_t address, int set, int kind) {
    for (ListenerNode *n = state->root->listeners[Listen_BreakChange]; n; n = n->next)
        reinterpret_cast<BreakChangeFn>(n->function)(state, n->argument, address, set, kind);
}

// Only such a point has a break to clear; a lifted or unresolved one is already out of the target.
bool in_target(const PointRecord *p) { return p->lift_count == 0 && !(p->flags & Point_Unresolved); }

// The record of a point: from the free list when it has one.
PointRecord *take_point(DebuggerRoot *root) {
    PointRecord *p = root->free_points;
    if (p) root->free_points = p->next;
    else p = new (std::nothrow) PointRecord;
    // A recycled record still holds its old owners, flags and lift count, so all fields go back to
    // zero.
    if (p) *p = PointRecord{};
    return p;
}

void give_back(DebuggerRoot *root, PointRecord *p) {
    p->next = root->free_points;
    root->free_points = p;
}

bool unlink_point(DebuggerRoot *root, PointRecord *p) {
    for (PointRecord **q = &root->points; *q; q = &(*q)->next)
        if (*q == p) {
            *q = p->next;
            return true;
        }
    return false;
}

// Compares pointers only and reads nothing through p.
bool in_point_list(const DebuggerRoot *root, const PointRecord *p) {
    for (const PointRecord *q = root->points; q; q = q->next)
        if (q == p) return true;
    return false;
}

// Makes the first point at an address for this processor and gives it to the breakpoint. One
// already there is an error: attach_point must have looked before.
int new_point(ProcessorState *state, uint32_t address, BreakPointRecord *bp, PointRecord **out) {
    DebuggerRoot *root = state->root;
    if (Dbg_FindPoint(state, address)) return ErrMess_InternalInconsistency;
    PointRecord *p = take_point(root);
    if (!p) return ErrMess_OutOfStore;
    p->address = address;
    p->processor = state;
    p->handle = QEVHandle(-1);
    int size = bp->pub.size;
    int quill = 0;
    // Only a 16-bit instruction lies at an address 2 mod 4: a word's point
    // there would stop at the halfword before it too.
    if (size == 16 ||
        (size == 0 && ((address & 2) || (Dbg_LowSymbolAt(state, address, nullptr, nullptr, &quill) == 0 && quill))))
        p->flags |= Point_Halfword;
    // The target is asked before the point is linked, so a refusal only has to return the record
    // to the free list.
    int answer = Dbg_QEVSetBreak(state, address, break_type(p), 0, &p->handle);
    if (answer != 0) {
        give_back(root, p);
        // No more points, from the target (142) or for want of the procedure (148).
        bool full = answer == QEVError_CantSetPoint || answer == QEVError_NoMorePoints;
        return full ? ErrMess_TooManyBreakPoints : ErrMess_InternalInconsistency;
    }
    p->next = root->points;
    root->points = p;
    // Pushed in front of the breakpoint's chain. An exit breakpoint gathers its several points
    // this way, one call at a time.
    p->chain = bp->first_point;
    bp->first_point = p;
    p->owner = bp;
    *out = p;
    return 0;
}

bool same_text(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// Exit positions are compared by name, and by file only when both give one. The others are
// compared by resolved address, so a source line at 0x8010 and the plain address 0x8010 are the
// same position.
bool same_position(ProcessorState *state, const BreakPosition *a, const BreakPosition *b) {
    if (a->kind == BreakPos_Exit) {
        if (b->kind != BreakPos_Exit) return false;
        if (a->source.file && b->source.file && std::strcmp(a->source.file, b->source.file) != 0) return false;
        return same_text(a->source.procedure, b->source.procedure);
    }
    if (b->kind == BreakPos_Exit) return false;
    uint32_t x = 0, y = 0;
    auto resolve = [&](const BreakPosition *p, uint32_t *out) {
        if (p->kind == BreakPos_Address) {
            *out = p->address;
            return true;
        }
        // A position that cannot be resolved equals nothing, not even itself.
        return p->kind == BreakPos_Source && Dbg_PositionToAddress(state, p, out) == 0;
    };
    return resolve(a, &x) && resolve(b, &y) && x == y;
}

BreakPointRecord *find_breakpoint(ProcessorState *state, const BreakPosition *position) {
    // The first point tells which processor a breakpoint belongs to, so a breakpoint without
    // points is not found here.
    for (BreakPointRecord *bp = state->root->breakpoints; bp; bp = bp->next)
        if (bp->first_point && bp->first_point->processor == state && same_position(state, position, &bp->pub.position))
            return bp;
    return nullptr;
}

// Takes a breakpoint's points out of it; points that serve nobody else leave the target.
int release_points(ProcessorState *state, BreakPointRecord *bp) {
    DebuggerRoot *root = state->root;
    int result = 0;
    bool exit_kind = bp->pub.position.kind == BreakPos_Exit;
    PointRecord *p = bp->first_point;
    bp->first_point = nullptr;
    while (p) {
        // Only exit breakpoints follow the chain. A source or address breakpoint has one point,
        // and if that point is shared, its chain field belongs to the exit breakpoint's list and
        // would lead to points of others.
        PointRecord *next = exit_kind ? p->chain : nullptr;
        if (!in_point_list(root, p)) return ErrMess_InternalInconsistency;
        ProcessorState *proc = p->processor;
        if (proc->agent && proc->agent->stopped_at == p && proc->program_state == 1) proc->program_state = 4;
        // Three cases: the second owner leaves and the point stays; the first owner leaves and the
        // second moves up; or the only owner leaves and the point goes. In the first two the
        // target is not touched.
        if (p->second_owner == bp) {
            p->second_owner = nullptr;
        } else if (p->owner == bp && p->second_owner) {
            p->owner = p->second_owner;
            p->second_owner = nullptr;
        } else if (p->owner == bp) {
            // A failed clear is reported at the end, but the record is still unlinked and reused.
            if (in_target(p) && Dbg_QEVClearBreak(proc, p->handle) != 0) result = ErrMess_InternalInconsistency;
            unlink_point(root, p);
            // The record may soon serve another address, so the agent must not keep a pointer to
            // it.
            if (proc->agent && proc->agent->stopped_at == p) proc->agent->stopped_at = nullptr;
            if (proc->agent && proc->agent->lifted == p) proc->agent->lifted = nullptr;
            give_back(root, p);
        }
        p = next;
    }
    return result;
}

// Releases the points, unlinks the breakpoint and deletes it. After that bp is gone, even when the
// result is an error from release_points, so callers copy its address and kind first. A breakpoint
// that was not in the list is not deleted.
int remove_breakpoint(ProcessorState *state, BreakPointRecord *bp) {
    DebuggerRoot *root = state->root;
    int result = release_points(state, bp);
    bool linked = false;
    for (BreakPointRecord **q = &root->breakpoints; *q; q = &(*q)->next)
        if (*q == bp) {
            *q = bp->next;
            linked = true;
            break;
        }
    // No point may keep a pointer to the record about to be deleted.
    for (PointRecord *p = root->points; p; p = p->next)
        if (p->second_owner == bp) p->second_owner = nullptr;
    if (!linked) return ErrMess_InternalInconsistency;
    delete bp;
    return result;
}

// Gives the breakpoint a point at the address, new or shared. Two breakpoints that are both not
// exit breakpoints cannot share: the newer replaces the older. One of them and an exit breakpoint
// can, with the exit breakpoint as second owner when it was there first.
int attach_point(ProcessorState *state, uint32_t address, BreakPointRecord *bp) {
    bool exit_kind = bp->pub.position.kind == BreakPos_Exit;
    PointRecord *p = Dbg_FindPoint(state, address);
    if (p && !exit_kind && p->owner->pub.position.kind != BreakPos_Exit) {
        // The old owner goes; its point may live on through an exit breakpoint.
        BreakPointRecord *old = p->owner;
        // Read now, because remove_breakpoint deletes the old breakpoint.
        int kind = old->pub.position.kind;
        if (int error = remove_breakpoint(state, old)) return error;
        notify_change(state, address, 0, kind);
        // The point may have gone back to the free list with its owner, so it is looked up again.
        p = Dbg_FindPoint(state, address);
    }
    if (!p) {
        int error = new_point(state, address, bp, &p);
        if (error) return error;
    } else if (p->owner->pub.position.kind == BreakPos_Exit && !exit_kind) {
        // The exit breakpoint moves to second place and its chain stays as it was. The newcomer
        // reaches the point through first_point alone.
        p->second_owner = p->owner;
        p->owner = bp;
        bp->first_point = p;
    } else if (exit_kind) {
        // A point has room for two owners, so a third is refused.
        if (p->second_owner) return ErrMess_InternalInconsistency;
        p->second_owner = bp;
        p->chain = bp->first_point;
        bp->first_point = p;
    }
    // Takes back one lift. A point lifted more than once stays out of the target until the other
    // lifts are undone; a new point has none.
    if (p->lift_count > 0) return Dbg_RestorePoint(state, p);
    return 0;
}

// Builds the tree anew from the stored text, in the current frame. The old tree goes first, so
// this may be called again after the symbols change.
int parse_condition(ProcessorState *state, BreakPointRecord *bp) {
    Dbg_FreeExpression(bp->parsed_condition);
    bp->parsed_condition = nullptr;
    if (bp->condition_text.empty()) {
        bp->pub.condition = nullptr;
        return 0;
    }
    int error = Dbg_ParseExpression(state, state->current_frame, bp->condition_text.c_str(), &bp->parsed_condition);
    // A text with no expression in it is accepted.
    if (error == ErrMess_MissingExpr) error = 0;
    if (error) {
        // A condition that cannot be parsed is dropped with its text, so the breakpoint has no
        // condition from then on.
        bp->condition_text.clear();
        bp->pub.condition = nullptr;
    }
    return error;
}

// The position's two names become the breakpoint's own copies.
void copy_texts(BreakPointRecord *bp, const BreakPosition *position) {
    // The public part points into these strings, so it stays valid only while the record lives and
    // the strings are not changed.
    if (position->source.file) bp->file_text = position->source.file;
    if (position->source.procedure) bp->procedure_text = position->source.procedure;
    bp->pub.position.source.file = position->source.file ? bp->file_text.c_str() : nullptr;
    bp->pub.position.source.procedure = position->source.procedure ? bp->procedure_text.c_str() : nullptr;
}

// Needs the list in ascending order. With 1, 2 and 4 taken, n goes to 2, then 3, and the walk
// stops at 4 with 3 as the answer.
int lowest_free_number(const DebuggerRoot *root) {
    int n = 1;
    for (const BreakPointRecord *bp = root->breakpoints; bp && bp->pub.number <= n; bp = bp->next)
        if (bp->pub.number == n) ++n;
    return n;
}

// Keeps the ascending order that lowest_free_number depends on.
void link_in_order(DebuggerRoot *root, BreakPointRecord *bp) {
    BreakPointRecord **q = &root->breakpoints;
    while (*q && (*q)->pub.number < bp->pub.number) q = &(*q)->next;
    bp->next = *q;
    *q = bp;
}

// The status stays 1 unless the target has the capability bit and answers the query.
void refresh_status(BreakPointRecord *bp) {
    bp->pub.hw_status = 1;
    PointRecord *p = bp->first_point;
    if (!p || !(p->processor->point_caps & 0x1000)) return;
    // Goes in as the point's handle and comes back as the detail.
    uintptr_t detail = p->handle;
    uint32_t held = 0;
    if (Dbg_QEVModuleInfo(p->processor, QEVInfo_BreakStatus, &detail, &held) != 0) return;
    bp->pub.hw_status = held ? 3 : 2;
    if (held) bp->pub.hw_detail = uint32_t(detail);
}

}  // namespace

// The list holds the points of all processors of this root, so the address alone is not enough.
PointRecord *Dbg_FindPoint(ProcessorState *state, uint32_t address) {
    for (PointRecord *p = state->root->points; p; p = p->next)
        if (p->processor == state && p->address == address) return p;
    return nullptr;
}

// The range takes in low and leaves out high.
int Dbg_AnyPointInRange(ProcessorState *state, uint32_t low, uint32_t high) {
    for (PointRecord *p = state->root->points; p; p = p->next)
        if (p->processor == state && p->address >= low && p->address < high) return 1;
    return 0;
}

// Lifts are counted, and only the first clears the break. After two lifts and one restore the
// count is 1 and the point is still out. The count goes up even when the clear fails, so each lift
// needs its restore.
int Dbg_LiftPoint(ProcessorState *state, PointRecord *point) {
    if (point->lift_count++ != 0 || (point->flags & Point_Unresolved)) return 0;
    return Dbg_QEVClearBreak(point->processor, point->handle);
}

// The restore that brings the count to 0 sets the break again, at the address the record holds
// now, and the target may give a new handle. Restoring a point that is not lifted is an error.
int Dbg_RestorePoint(ProcessorState *state, PointRecord *point) {
    if (point->lift_count <= 0) return ErrMess_InternalInconsistency;
    if (--point->lift_count != 0 || (point->flags & Point_Unresolved)) return 0;
    return Dbg_QEVSetBreak(point->processor, point->address, break_type(point), 0, &point->handle);
}

// A failure does not stop the walk, so the counts stay even over the whole chain; the last error
// is returned.
int Dbg_LiftPoints(ProcessorState *state, PointRecord *first) {
    int result = 0;
    for (PointRecord *p = first; p; p = p->chain)
        if (int r = Dbg_LiftPoint(state, p)) result = r;
    return result;
}

int Dbg_RestorePoints(ProcessorState *state, PointRecord *first) {
    int result = 0;
    for (PointRecord *p = first; p; p = p->chain)
        if (int r = Dbg_RestorePoint(state, p)) result = r;
    return result;
}

// Takes the points of all processors under this root, not just those of state.
int Dbg_LiftAllBreakPoints(ProcessorState *state) {
    int result = 0;
    for (PointRecord *p = state->root->points; p; p = p->next)
        if (int r = Dbg_LiftPoint(state, p)) result = r;
    return result;
}

// Expects all points to be lifted: one with a count of 0 gives ErrMess_InternalInconsistency. A
// point made while the others are out must therefore be lifted before this call.
int Dbg_RestoreAllBreakPoints(ProcessorState *state) {
    int result = 0;
    for (PointRecord *p = state->root->points; p; p = p->next)
        if (int r = Dbg_RestorePoint(state, p)) result = r;
    return result;
}

BreakPointRecord *Dbg_PointBreakPoint(PointRecord *point) { return point ? point->owner : nullptr; }
const BreakPointPublic *Dbg_PointNumber(const BreakPointRecord *bp) { return &bp->pub; }
int Dbg_PointIsHalfword(const PointRecord *point) { return point->flags & Point_Halfword ? 1 : 0; }
int Dbg_IsProcedureBreak(const BreakPointRecord *bp) { return bp->pub.position.kind == BreakPos_Exit; }

// Sets a breakpoint, replacing one at the same position. The record is linked before its points
// are attached, since remove_breakpoint, which undoes a failed attempt, deletes only linked
// records.
int Dbg_SetBreakPointSized(ProcessorState *state, const BreakPosition *position, int count, const char *condition,
                           BreakAction action, uintptr_t argument, int size) {
    DebuggerRoot *root = state->root;
    auto *bp = new (std::nothrow) BreakPointRecord;
    if (!bp) return ErrMess_OutOfStore;
    int result = 0;
    if (count < 1) {
        count = 1;
        // A bad count does not stop the work: the breakpoint is set with a count of 1, and the
        // error is returned as a warning.
        result = ErrMess_BadCount;
    }
    bp->pub.count = bp->pub.count_left = count;
    bp->pub.position = *position;
    bp->pub.action = action;
    bp->pub.action_argument = argument;
    bp->pub.size = size;
    bp->pub.hw_status = 1;
    if (condition) bp->condition_text = condition;
    bp->pub.condition = bp->condition_text.empty() ? nullptr : bp->condition_text.c_str();
    // The new condition is parsed before an old breakpoint goes: a bad one loses nothing.
    if (int error = parse_condition(state, bp)) {
        delete bp;
        return error;
    }
    if (BreakPointRecord *old = find_breakpoint(state, position)) remove_breakpoint(state, old);

    // Chosen after the old breakpoint is gone, so a replacement can take its number: replacing 2
    // among 1, 2 and 3 gives 2 again.
    bp->pub.number = lowest_free_number(root);
    link_in_order(root, bp);

    int error = 0;
    switch (position->kind) {
    case BreakPos_Source: {
        copy_texts(bp, position);
        uint32_t address = 0;
        error = Dbg_PositionToAddress(state, position, &address);
        if (!error) error = attach_point(state, address, bp);
        if (!error) notify_change(state, address, 1, BreakPos_Source);
        break;
    }
    case BreakPos_Exit: {
        copy_texts(bp, position);
        SymbolRecord *procedure = nullptr;
        const uint32_t *exits = nullptr;
        int n = 0;
        error = Dbg_PositionProcedure(state, position, &procedure, &exits, &n);
        if (!error && (!exits || n <= 0)) error = ErrMess_NoReturn;
        // Goes from the last exit to the first because each point is pushed in front: for exits a,
        // b, c the chain ends up as a, b, c.
        for (int i = n - 1; !error && i >= 0; --i) error = attach_point(state, exits[i], bp);
        break;
    }
    case BreakPos_Address:
        error = attach_point(state, position->address, bp);
        if (!error) notify_change(state, position->address, 1, BreakPos_Address);
        break;
    default: error = ErrMess_InternalInconsistency;
    }
    if (error) {
        // Takes back the points already attached too, for instance when the third of four exits
        // fails.
        remove_breakpoint(state, bp);
        return error;
    }
    return result;
}

// This and the two below differ only in the size they pass; size 0 lets new_point choose by
// address and low-level symbols.
int Dbg_SetBreakPoint32(ProcessorState *s, const BreakPosition *p, int c, const char *cond, BreakAction a,
                        uintptr_t arg) {
    return Dbg_SetBreakPointSized(s, p, c, cond, a, arg, 32);
}
int Dbg_SetBreakPoint16(ProcessorState *s, const BreakPosition *p, int c, const char *cond, BreakAction a,
                        uintptr_t arg) {
    return Dbg_SetBreakPointSized(s, p, c, cond, a, arg, 16);
}
int Dbg_SetBreakPointAuto(ProcessorState *s, const BreakPosition *p, int c, const char *cond, BreakAction a,
                          uintptr_t arg) {
    return Dbg_SetBreakPointSized(s, p, c, cond, a, arg, 0);
}

int Dbg_DeleteBreakPoint(ProcessorState *state, const BreakPosition *position) {
    BreakPointRecord *bp = find_breakpoint(state, position);
    if (!bp) return ErrMess_NoSuchBreakPoint;
    // Taken before the removal, which deletes the record. For an exit breakpoint this is the first
    // point of its chain.
    uint32_t address = bp->first_point ? bp->first_point->address : 0;
    int kind = bp->pub.position.kind;
    int error = remove_breakpoint(state, bp);
    if (!error) notify_change(state, address, 0, kind);
    return error;
}

int Dbg_DeleteAllBreakPoints(ProcessorState *state) {
    DebuggerRoot *root = state->root;
    int first_error = 0;
    while (BreakPointRecord *bp = root->breakpoints) {
        // Each breakpoint is removed on its own processor, known from its first point; without a
        // point the caller's is used.
        ProcessorState *proc = bp->first_point ? bp->first_point->processor : state;
        uint32_t address = bp->first_point ? bp->first_point->address : 0;
        int kind = bp->pub.position.kind;
        int error = remove_breakpoint(proc, bp);
        if (error && !first_error) first_error = error;
        if (root->breakpoints == bp) {  // could not be unlinked: drop it all the same
            root->breakpoints = bp->next;
            delete bp;
        }
        notify_change(proc, address, 0, kind);
    }
    return first_error;
}

int Dbg_BreakPointStatus(ProcessorState *state, const BreakPosition *position, BreakPointPublic *out) {
    BreakPointRecord *bp = find_breakpoint(state, position);
    if (!bp) return ErrMess_NoSuchBreakPoint;
    refresh_status(bp);
    *out = bp->pub;
    return 0;
}

// A nonzero answer from fn stops the walk and is returned. The next link is read after the call,
// so fn must not delete the breakpoint it is given.
int Dbg_ForEachBreakPoint(ProcessorState *state, int (*fn)(ProcessorState *, const BreakPointPublic *, void *),
                          void *argument) {
    for (BreakPointRecord *bp = state->root->breakpoints; bp; bp = bp->next) {
        refresh_status(bp);
        ProcessorState *proc = bp->first_point ? bp->first_point->processor : state;
        if (int r = fn(proc, &bp->pub, argument)) return r;
    }
    return 0;
}

// Brings the breakpoints in line with newly loaded symbols. All points must be lifted on entry:
// addresses change in the records alone, and the restore at the end puts them into the target.
int Dbg_ReestablishBreakPoints(ProcessorState *state) {
    int last_error = 0;
    for (BreakPointRecord *bp = state->root->breakpoints; bp; bp = bp->next) {
        ProcessorState *proc = bp->first_point ? bp->first_point->processor : state;
        int condition_error = parse_condition(proc, bp);
        bp->pub.count_left = bp->pub.count;
        if (bp->pub.position.kind == BreakPos_Source && bp->first_point) {
            uint32_t address = 0;
            int error = Dbg_PositionToAddress(proc, &bp->pub.position, &address);
            if (error == 0) {
                bp->first_point->address = address;
                // A position that failed to resolve earlier takes part again once it does.
                bp->first_point->flags &= ~Point_Unresolved;
            } else {
                // The point keeps its record and owner, but the restore will not set it in the
                // target.
                bp->first_point->flags |= Point_Unresolved;
                last_error = error;
            }
        } else if (bp->pub.position.kind == BreakPos_Exit) {
            // The procedure may now have other exits or another number of them, so the points are
            // made afresh.
            release_points(proc, bp);
            SymbolRecord *procedure = nullptr;
            const uint32_t *exits = nullptr;
            int n = 0;
            int error = Dbg_PositionProcedure(proc, &bp->pub.position, &procedure, &exits, &n);
            if (!error && (!exits || n <= 0)) error = ErrMess_NoReturn;
            for (int i = n - 1; !error && i >= 0; --i) error = attach_point(proc, exits[i], bp);
            // Everything is lifted while images load: the new points join them.
            Dbg_LiftPoints(proc, bp->first_point);
            if (error) last_error = error;
        } else if (condition_error) {
            last_error = condition_error;
        }
    }
    int restore = Dbg_RestoreAllBreakPoints(state);
    // A failed restore outranks the errors met on the way.
    return restore ? restore : last_error;
}

int Dbg_EvaluateCondition(ProcessorState *state, BreakPointRecord *bp, int *out_value) {
    // No condition is always true.
    *out_value = 1;
    if (!bp->parsed_condition) return 0;
    ValueDescriptor d{};
    int r = Dbg_EvaluateTree(state, state->current_frame, bp->parsed_condition, &d);
    // These two leave a usable value, so the condition is still decided by it.
    if (r && r != ErrMess_TypeWarn && r != ErrMess_BoundViolation) return r;
    ValueRecord v{};
    if ((r = Dbg_FetchValue(state, &d, &v))) return r;
    *out_value = Dbg_ValueIsTrue(&v);
    return 0;
}

// Both words count for other types, so a value whose first word is zero can still be true.
int Dbg_ValueIsTrue(const ValueRecord *v) {
    if (v->type.base_or_record == BaseType_Double) {
        const zel::softfp_double x{{v->value[0], v->value[1]}};
        int32_t i = 0;
        zel::softfp_to_int(&i, &x);
        return i != 0;
    }
    return (v->value[0] | v->value[1]) != 0;
}

void Dbg_FreePointRecords(DebuggerRoot *root) {
    while (BreakPointRecord *bp = root->breakpoints) {
        root->breakpoints = bp->next;
        delete bp;
    }
    // A record is in one list or the other: release_points unlinks it before giving it back, and
    // new_point gives back one not yet linked. So nothing is deleted twice.
    for (PointRecord **list : {&root->points, &root->free_points})
        while (PointRecord *p = *list) {
            *list = p->next;
            delete p;
        }
}
