/*
 * Keeps the list of watched registers, memory objects and constant addresses, and finds out after
 * a stop which of them changed. The list hangs on the debugger root, sorted by number, and an
 * object has at most one record, because setting a watch first clears an old one on the same
 * place. Setting reads a first value into old_value; Dbg_CheckWatchPoints reads again, compares,
 * chains the records that fired to the agent and discards those whose stack place is gone.
 * Counters in the root follow each link and unlink, so both sides must classify a record alike.
 */
#include "dbg/run/watchpoints.h"

#include <bit>
#include <cstring>
#include <new>

#include "dbg/image/debug_data.h"
#include "dbg/run/expressions.h"
#include "dbg/image/frames.h"
#include "dbg/run/memory.h"
#include "dbg/run/values.h"

namespace {

void notify_change(ProcessorState *state, const ValueDescriptor *object, int set) {
    for (ListenerNode *n = state->root->listeners[Listen_WatchChange]; n; n = n->next)
        reinterpret_cast<WatchChangeFn>(n->function)(state, n->argument, object, set);
}

// A zero word in a descriptor stands for the processor the caller works on. Comparisons go through
// here so that 0 and an explicit pointer to that processor count as equal.
ProcessorState *owner_of(ProcessorState *state, uintptr_t word) {
    return word ? reinterpret_cast<ProcessorState *>(word) : state;
}

// Where a constant or memory object lives: its processor and address.
void place_of(ProcessorState *state, const WatchPointRecord *w, ProcessorState **proc, uint32_t *address) {
    // A constant is itself the watched address, rounded down to its word: 0x8003 gives 0x8000. A
    // memory descriptor has the address in location[0] and the owner in location[1].
    const ValueDescriptor &d = w->pub.object;
    if (d.storage == Storage_Constant) {
        *proc = state;
        *address = uint32_t(d.location[0]) & ~3u;
    } else {
        *proc = owner_of(state, d.location[1]);
        *address = uint32_t(d.location[0]);
    }
}

// Returns the address of the pointer that leads to the record, so the caller can unlink without a
// second walk. Matching goes by place: type and size do not count, so a char and an int at one
// address are the same watch. A plain miss gives nullptr with *error 0.
WatchPointRecord **find_link(ProcessorState *state, const ValueDescriptor *d, int *error) {
    *error = 0;
    for (WatchPointRecord **q = &state->root->watchpoints; *q; q = &(*q)->next) {
        const ValueDescriptor &o = (*q)->pub.object;
        if (o.storage != d->storage) continue;
        switch (d->storage) {
        case Storage_Register:
            // A register is told apart by frame as well as number, since the same register seen
            // from two frames can have two values.
            if (o.location[0] == d->location[0] && o.location[1] == d->location[1] &&
                owner_of(state, o.location[2]) == owner_of(state, d->location[2]))
                return q;
            break;
        case Storage_Memory:
            if (o.location[0] == d->location[0] && owner_of(state, o.location[1]) == owner_of(state, d->location[1]))
                return q;
            break;
        case Storage_Constant:
            if ((o.location[0] & ~uintptr_t(3)) == (d->location[0] & ~uintptr_t(3))) return q;
            break;
        default: break;
        }
    }
    if (d->storage > Storage_Constant) *error = ErrMess_BadWatchPointSort;
    return nullptr;
}

void refresh_status(ProcessorState *state, WatchPointRecord *w) {
    if (w->handle == QEVHandle(-1)) {
        w->pub.hw_status = 0;
        return;
    }
    w->pub.hw_status = 1;
    if (!(state->point_caps & 0x1000)) return;
    // detail goes in as the handle and is overwritten by the query, so it is copied to hw_detail
    // just when the watch is held.
    uintptr_t detail = w->handle;
    uint32_t held = 0;
    if (Dbg_QEVModuleInfo(state, QEVInfo_WatchStatus, &detail, &held) != 0) return;
    w->pub.hw_status = held ? 3 : 2;
    if (held) w->pub.hw_detail = uint32_t(detail);
}

// Relies on the list being sorted by number. With 1, 2 and 4 in use, n moves to 2 and then 3, the
// walk stops at 4, and 3 is handed out again.
int lowest_free_number(const DebuggerRoot *root) {
    int n = 1;
    for (const WatchPointRecord *w = root->watchpoints; w && w->pub.number <= n; w = w->next)
        if (w->pub.number == n) ++n;
    return n;
}

// An agent's chain runs through next_triggered inside the records, so a record must leave the
// chains before it is freed, or a dangling link would remain.
void drop_from_triggered(DebuggerRoot *root, WatchPointRecord *w) {
    for (TargetAgent *agent = root->agents; agent; agent = agent->next)
        for (WatchPointRecord **q = &agent->triggered; *q; q = &(*q)->next_triggered)
            if (*q == w) {
                *q = w->next_triggered;
                break;
            }
}

// Takes a watchpoint out of the root's list, its counters and the target.
int unlink_watch(ProcessorState *state, WatchPointRecord **link) {
    DebuggerRoot *root = state->root;
    WatchPointRecord *w = *link;
    *link = w->next;
    drop_from_triggered(root, w);
    int result = 0;
    if (w->handle != QEVHandle(-1)) {
        --root->hard_watch_count;
        if (Dbg_QEVClearWatch(state, w->handle) != 0) result = ErrMess_InternalInconsistency;
    } else {
        --root->soft_watch_count;
        // Mirrors the counting at the end of Dbg_SetWatchPoint; a change to one test needs the
        // same change in the other.
        if (!(w->flags & Watch_Static)) --root->step_check_count;
    }
    return result;
}

uint32_t unit_size(const WatchPointRecord *w) { return w->flags & Watch_ByWords ? 4 : 1; }

// Reads the object's current value; 0 or the read's answer.
int read_value(ProcessorState *state, const WatchPointRecord *w, std::vector<uint8_t> &out) {
    ProcessorState *proc;
    uint32_t address;
    place_of(state, w, &proc, &address);
    out.assign(w->size * unit_size(w), 0);
    if (w->flags & Watch_ByWords)
        return Dbg_ReadWords(proc, reinterpret_cast<uint32_t *>(out.data()), address, w->size);
    return Dbg_ReadBytes(proc, out.data(), address, w->size, QEVAccess_Byte);
}

bool floating_register(ProcessorState *owner, int number) {
    const BaseType base = owner->ops.RegisterBaseType ? owner->ops.RegisterBaseType(number) : BaseType(BaseType_Int);
    return base >= BaseType(BaseType_Float) && base <= BaseType(BaseType_LongDouble);
}

// A register as seen from its frame: the word, or the 16-byte value of a
// floating-point register.
void read_register(ProcessorState *state, const WatchPointRecord *w, std::vector<uint8_t> &out) {
    const ValueDescriptor &d = w->pub.object;
    ProcessorState *owner = owner_of(state, d.location[2]);
    const int number = int(d.location[0]);
    const uint32_t frame = uint32_t(d.location[1]);
    if (floating_register(owner, number)) {
        // The length of the result carries the kind: 16 bytes for a floating register, 4 for a
        // word. same_register_value picks its comparison by it.
        out.assign(16, 0);
        owner->ops.FrameRegisterSlot(owner, out.data(), number, frame);
    } else {
        uint32_t word = 0;
        owner->ops.FrameRegisterWord(owner, &word, number, frame);
        out.assign(4, 0);
        std::memcpy(out.data(), &word, 4);
    }
}

bool same_register_value(ProcessorState *state, const WatchPointRecord *w, const std::vector<uint8_t> &a,
                         const std::vector<uint8_t> &b) {
    ProcessorState *owner = owner_of(state, w->pub.object.location[2]);
    if (a.size() == 16 && b.size() == 16 && owner->ops.SameFPValue) return owner->ops.SameFPValue(a.data(), b.data());
    return a == b;
}

// A second value in the form a memory object's units are read in: stored
// in the object's type as a host word (what a word read gives), or as the
// bytes of a smaller scalar in the target's order.
int memory_second_value(ProcessorState *state, const ValueDescriptor *object, uint32_t bytes,
                        const ValueDescriptor *second, std::vector<uint8_t> &out) {
    TypeWord t{};
    Dbg_ResolveTypedef(&t, &object->type);
    const bool scalar = t.indirection || t.kind == TypeKind_Base || t.kind == TypeKind_Enumeration;
    // Sizes 1, 2 and 4 pass. An 8-byte scalar, a structure or an array is refused, and the caller
    // gives up before it touches an existing watch.
    if (!scalar || bytes == 0 || bytes > 4 || bytes == 3) return ErrMess_NotImplemented;
    ValueRecord v{};
    if (int e = Dbg_FetchValue(state, second, &v)) return e;
    uint32_t host[2] = {};
    // A temporary debugger variable over host lets Dbg_StoreScalar convert to the object's type as
    // an assignment would; its last argument 0 keeps the listeners out of it.
    ValueDescriptor into{};
    into.type = object->type;
    into.storage = Storage_DebuggerVariable;
    into.location[0] = reinterpret_cast<uintptr_t>(host);
    if (int e = Dbg_StoreScalar(state, &into, &v, 0)) return e;
    out.assign(reinterpret_cast<uint8_t *>(host), reinterpret_cast<uint8_t *>(host) + bytes);
    const bool host_big = std::endian::native == std::endian::big;
    // A halfword is read from the target as two bytes, so it must be in the target's order: 0x1234
    // on a little-endian host is 34 12 and becomes 12 34 for a big-endian target. A word read
    // already gives host order, and a single byte has none.
    if (bytes == 2 && host_big != Dbg_TargetIsBig(state)) std::swap(out[0], out[1]);
    return 0;
}

}  // namespace

QEVHandle Dbg_SetHardwareWatch(ProcessorState *state, uint32_t address, uint32_t size) {
    uint32_t caps = state->point_caps;
    if ((caps & 0xE0) != 0xE0 || size == 0) return QEVHandle(-1);
    // A small object inside one word is widened to that word: 2 bytes at 0x8001 become 4 at
    // 0x8000. A stop caused by a neighbouring byte then shows no change in scan_one, which
    // compares the object's own bytes. 2 bytes at 0x8003 cross a word and stay as they are.
    if (size < 4 && address / 4 == (address + size - 1) / 4) {
        address &= ~3u;
        size = 4;
    }
    QEVHandle handle = QEVHandle(-1);
    int answer;
    // The mask form needs an aligned power of two: for size 8 the mask is 0xFFFFFFF8. Other shapes
    // fall to the form that takes the size itself, if the target has it.
    bool power_of_two = (size & (size - 1)) == 0;
    if (power_of_two && address % size == 0 && (caps & 0x100))
        answer = Dbg_QEVSetWatch(state, address, 7, 56, uint32_t(-int32_t(size)), &handle);
    else if (caps & 0x2) answer = Dbg_QEVSetWatch(state, address, 5, 56, size, &handle);
    else return QEVHandle(-1);
    return answer == 0 ? handle : QEVHandle(-1);
}

int Dbg_SetWatchPoint(ProcessorState *state, const char *object_text, const ValueDescriptor *object,
                      const char *second_text, const ValueDescriptor *second, int count, const char *condition,
                      BreakAction action, uintptr_t argument) {
    DebuggerRoot *root = state->root;
    // A second value is compared with the watched units as they are read:
    // a word, or a memory scalar of up to four bytes stored in its type.
    if (second && object->storage == Storage_Constant && second->storage != Storage_Constant)
        return ErrMess_NotImplemented;
    if (second && object->storage == Storage_Register &&
        floating_register(owner_of(state, object->location[2]), int(object->location[0])))
        return ErrMess_NotImplemented;
    ValueRecord second_value{};
    if (second && object->storage == Storage_Register)
        if (int e = Dbg_FetchValue(state, second, &second_value)) return e;
    uint32_t bytes = 0;
    std::vector<uint8_t> second_units;
    if (object->storage == Storage_Memory) {
        if (int e = Dbg_ValueSize(state, object->type, &bytes)) return e;
        if (second)
            if (int e = memory_second_value(state, object, bytes, second, second_units)) return e;
    }
    // What is refused leaves a watchpoint on the same object as it was.
    int error = Dbg_ClearWatchPoint(state, object);
    // Finding nothing to clear is the normal case. A storage kind that cannot be watched is
    // answered by find_link through this call and ends here, before a record exists.
    if (error && error != ErrMess_NoSuchWatchPoint) return error;

    auto *w = new (std::nothrow) WatchPointRecord;
    if (!w) return ErrMess_OutOfStore;
    if (count < 1) count = 1;
    w->pub.count = w->pub.count_left = count;
    w->pub.object = *object;
    w->pub.action = action;
    w->pub.action_argument = argument;
    if (!second) w->flags |= Watch_NoSecondValue;

    if (object->storage == Storage_Constant) {
        w->flags |= Watch_ByWords | Watch_ValuesInside | Watch_Static;
        w->size = 1;
        // This first read is the value later stops compare with. The record is not yet linked or
        // counted, so on failure deleting it is enough.
        if (int e = read_value(state, w, w->old_value)) {
            delete w;
            return e;
        }
        if (second) {
            uint32_t v = uint32_t(second->location[0]);
            w->second_value.assign(4, 0);
            std::memcpy(w->second_value.data(), &v, 4);
        }
        w->handle = Dbg_SetHardwareWatch(state, uint32_t(object->location[0]) & ~3u, 4);
    } else if (object->storage == Storage_Register) {
        w->flags |= Watch_CheckLive | Watch_ValuesInside;
        read_register(state, w, w->old_value);
        if (second) {
            w->second_value.assign(4, 0);
            std::memcpy(w->second_value.data(), &second_value.value[0], 4);
        }
    } else if (object->storage == Storage_Memory) {
        w->second_value = std::move(second_units);
        // Whole words are read as words and the rest as bytes: 12 bytes give size 3 with
        // Watch_ByWords, 6 bytes give size 6 without it.
        w->size = bytes % 4 ? bytes : bytes / 4;
        if (bytes % 4 == 0) w->flags |= Watch_ByWords;
        if (bytes <= 8) w->flags |= Watch_ValuesInside;
        if (int e = read_value(state, w, w->old_value)) {
            delete w;
            return e;
        }
        ProcessorState *proc;
        uint32_t address;
        place_of(state, w, &proc, &address);
        // An object on the live stack dies with its frame, so it gets no hardware watch, and each
        // check first asks whether its address is still live. Other memory counts as static and
        // may use the hardware.
        if (proc->ops.IsLiveStackAddress && proc->ops.IsLiveStackAddress(proc, address)) {
            w->flags |= Watch_CheckLive;
        } else {
            w->flags |= Watch_Static;
            w->handle = Dbg_SetHardwareWatch(state, address, bytes);
        }
    } else {
        w->flags |= Watch_CheckLive | Watch_ValuesInside;
    }

    if (condition) w->condition_text = condition;
    // The pointers in pub borrow from the record's own strings, so they are set after the strings
    // are filled. They hold as long as the record lives, also in the copy Dbg_WatchPointStatus
    // gives out.
    w->pub.condition = w->condition_text.empty() ? nullptr : w->condition_text.c_str();
    if (object_text) w->object_text = object_text;
    w->pub.object_text = w->object_text.c_str();
    if (second) {
        w->pub.second = *second;
        if (second_text) w->second_text = second_text;
        w->pub.second_text = second_text ? w->second_text.c_str() : nullptr;
    }
    // A static object the target could not watch is soft but stays out of step_check_count, which
    // counts the stack and register objects.
    if (w->handle == QEVHandle(-1)) {
        ++root->soft_watch_count;
        if (!(w->flags & Watch_Static)) ++root->step_check_count;
    } else {
        ++root->hard_watch_count;
    }
    w->pub.number = lowest_free_number(root);
    WatchPointRecord **q = &root->watchpoints;
    while (*q && (*q)->pub.number < w->pub.number) q = &(*q)->next;
    w->next = *q;
    *q = w;
    notify_change(state, &w->pub.object, 1);
    return 0;
}

namespace {

// A value of a text in a frame; the two warnings come with a whole value.
int evaluate(ProcessorState *state, FrameRecord *frame, const char *text, ValueDescriptor *out) {
    *out = ValueDescriptor{};
    const int r = Dbg_EvaluateString(state, frame, text, 0, out);
    return r == ErrMess_TypeWarn || r == ErrMess_BoundViolation ? 0 : r;
}

}  // namespace

int Dbg_SetWatchPointText(ProcessorState *state, FrameRecord *frame, const char *object_text, const char *second_text,
                          int count, const char *condition, BreakAction action, uintptr_t argument) {
    ValueDescriptor object, second;
    // The text is evaluated once, and what is watched is the place it gave: p->x stays on the same
    // address even when p later points elsewhere.
    if (int r = evaluate(state, frame, object_text, &object)) return r;
    if (second_text)
        if (int r = evaluate(state, frame, second_text, &second)) return r;
    // A condition that does not parse is refused now, not at the stop.
    if (condition && *condition) {
        ExprNode *tree = nullptr;
        // The parse is just a test: the tree is not kept, and Dbg_WatchConditionHolds evaluates
        // the stored text anew on each call.
        if (int r = Dbg_ParseWholeExpression(state, frame, condition, nullptr, &tree, 0)) return r;
    }
    return Dbg_SetWatchPoint(state, object_text, &object, second_text, second_text ? &second : nullptr, count,
                             condition && *condition ? condition : nullptr, action, argument);
}

int Dbg_ClearWatchPointText(ProcessorState *state, FrameRecord *frame, const char *text) {
    ValueDescriptor object;
    if (int r = evaluate(state, frame, text, &object)) return r;
    return Dbg_ClearWatchPoint(state, &object);
}

int Dbg_WatchConditionHolds(ProcessorState *state, const WatchPointRecord *w) {
    if (w->condition_text.empty()) return 1;
    ValueDescriptor d;
    ValueRecord v{};
    // A condition that cannot be evaluated stops, as a breakpoint's does.
    if (evaluate(state, state->current_frame, w->condition_text.c_str(), &d) || Dbg_FetchValue(state, &d, &v)) return 1;
    return Dbg_ValueIsTrue(&v);
}

int Dbg_ClearWatchPoint(ProcessorState *state, const ValueDescriptor *object) {
    int error = 0;
    WatchPointRecord **link = find_link(state, object, &error);
    if (error) return error;
    if (!link) return ErrMess_NoSuchWatchPoint;
    WatchPointRecord *w = *link;
    int result = unlink_watch(state, link);
    // The object passed on lives in the record, so the listeners are told before the delete, and
    // after the unlink so that they see the list without it.
    notify_change(state, &w->pub.object, 0);
    delete w;
    return result;
}

int Dbg_ClearAllWatchPoints(ProcessorState *state) {
    while (WatchPointRecord *w = state->root->watchpoints) {
        unlink_watch(state, &state->root->watchpoints);
        notify_change(state, &w->pub.object, 0);
        delete w;
    }
    return 0;
}

int Dbg_WatchPointStatus(ProcessorState *state, const ValueDescriptor *object, WatchPointPublic *out) {
    int error = 0;
    WatchPointRecord **link = find_link(state, object, &error);
    if (!link) return ErrMess_NoSuchWatchPoint;
    refresh_status(state, *link);
    *out = (*link)->pub;
    return 0;
}

int Dbg_ForEachWatchPoint(ProcessorState *state, int (*fn)(ProcessorState *, WatchPointRecord *, void *),
                          void *argument) {
    for (WatchPointRecord *w = state->root->watchpoints; w; w = w->next) {
        refresh_status(state, w);
        // w->next is read after the call, so fn must not remove w. Its first nonzero answer ends
        // the walk and becomes the result.
        if (int r = fn(state, w, argument)) return r;
    }
    return 0;
}

WatchPointRecord *Dbg_NextTriggeredWatch(WatchPointRecord *w) { return w ? w->next_triggered : nullptr; }

int Dbg_SetWatchLostHook(ProcessorState *state, WatchLostFn function, void *context) {
    state->root->watch_lost_hook = function;
    state->root->watch_lost_context = context;
    return 0;
}

namespace {

enum class Scan { Unchanged, Fired, Lost };

// One watchpoint after a stop: lost when its frame or stack place is gone;
// else the new value becomes the old one, and it fires on a change (to the
// second value, when there is one).
int scan_one(ProcessorState *state, WatchPointRecord *w, Scan *out) {
    *out = Scan::Unchanged;
    const ValueDescriptor &d = w->pub.object;
    std::vector<uint8_t> now;
    bool changed;
    if (d.storage == Storage_Register) {
        ProcessorState *owner = owner_of(state, d.location[2]);
        const uint32_t frame = uint32_t(d.location[1]);
        // A frame word of 0 names no stack place, so such a watch is not tested for loss;
        // otherwise the frame's address must still be live.
        if (frame && !owner->ops.IsLiveStackAddress(owner, frame)) {
            *out = Scan::Lost;
            return 0;
        }
        read_register(state, w, now);
        changed = !same_register_value(state, w, now, w->old_value);
    } else {
        if (!(w->flags & Watch_ByWords) && w->size == 0) return 0;  // an object without values
        ProcessorState *proc;
        uint32_t address;
        place_of(state, w, &proc, &address);
        if ((w->flags & Watch_CheckLive) && !proc->ops.IsLiveStackAddress(proc, address)) {
            *out = Scan::Lost;
            return 0;
        }
        if (int error = read_value(state, w, now)) return error;
        changed = now != w->old_value;
    }
    if (!changed) return 0;
    // With a second value of 5, going from 3 to 4 fires nothing but makes 4 the old value; going
    // from 4 to 5 fires. Staying at 5 was already answered by the test above.
    if ((w->flags & Watch_NoSecondValue) || now == w->second_value) *out = Scan::Fired;
    w->old_value = std::move(now);
    return 0;
}

}  // namespace

int Dbg_CheckWatchPoints(ProcessorState *state, int *out_state) {
    DebuggerRoot *root = state->root;
    WatchPointRecord *triggered = nullptr;
    bool lost = false, any = false;
    // link is the pointer that leads to the current record. After an unlink it already holds the
    // next one, so the lost branch continues without advancing.
    for (WatchPointRecord **link = &root->watchpoints; *link;) {
        WatchPointRecord *w = *link;
        Scan scan;
        if (int error = scan_one(state, w, &scan)) return error;
        if (scan == Scan::Lost) {
            any = lost = true;
            unlink_watch(state, link);
            // The hook gets a record that is out of the list and is deleted right after, so it
            // must copy what it wants to keep.
            if (root->watch_lost_hook) root->watch_lost_hook(root->watch_lost_context, w);
            delete w;
            continue;
        }
        if (scan == Scan::Fired) {
            any = true;
            w->pub.shown = 0;
            // Pushing at the front reverses the order: when 1 and 3 fire, the chain is 3, then 1.
            w->next_triggered = triggered;
            triggered = w;
        }
        link = &w->next;
    }
    if (!any) return 1;
    if (state->agent) state->agent->triggered = triggered;
    *out_state = lost ? 7 : 2;
    return 0;
}

void Dbg_FreeWatchRecords(DebuggerRoot *root) {
    // The chains are emptied first, since they run through the records about to be freed. The
    // counters are left alone and no listener is told.
    for (TargetAgent *agent = root->agents; agent; agent = agent->next) agent->triggered = nullptr;
    while (WatchPointRecord *w = root->watchpoints) {
        root->watchpoints = w->next;
        delete w;
    }
}
