// Result codes to text. Each code maps to a catalogue tag; the texts are
// in zeldbg.err. The text of 4113 is the program state's: the root's
// program-state text, set at start-up, else the state's catalogue text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dbg/target/toolbox.h"
#include "runtime/msgcat.h"

namespace {

// Turns a result code into text appended to a TextBuffer. Dbg_ErrorText is the hub: it sends codes
// below 4096 to the QEV path, handles 4113, 4114 and 4152 on their own, and for the rest finds a
// tag in a table and appends that tag's catalogue text. Toolbox texts go through small append
// functions, which keep the buffer terminated and call its overflow function when room runs out.
// One note is shared process-wide: a debug-data reader records its bad item first, and the next
// 4152 text uses the note and clears it.
struct TagRow {
    int code;
    const char *tag;
};

// 4113 and 4114 take their text from the processor; 4162, 4199, 4207,
// 4222 and 4223 have none.
constexpr TagRow dbg_tags[] = {
    {4097, "ErrMess_Interrupted"},
    {4098, "ErrMess_Overflow"},
    {4099, "ErrMess_FileNotFound"},
    {4100, "ErrMess_ActivationNotPresent"},
    {4101, "ErrMess_OutOfStore"},
    {4102, "ErrMess_TypeNotSimple"},
    {4103, "ErrMess_BufferFull"},
    {4104, "ErrMess_AtStackBase"},
    {4105, "ErrMess_AtStackTop"},
    {4106, "ErrMess_DbgTableFormat"},
    {4107, "ErrMess_NotVariable"},
    {4108, "ErrMess_NoSuchBreakPoint"},
    {4109, "ErrMess_NoSuchWatchPoint"},
    {4110, "ErrMess_FileLineNotFound"},
    {4111, "ErrMess_DbgTableVersion"},
    {4112, "ErrMess_NoSuchPath"},
    {4115, "ErrMess_CoProRegNotWritable"},
    {4116, "ErrMess_NotInHistory"},
    {4117, "ErrMess_ContextSyntax"},
    {4118, "ErrMess_ContextNoLine"},
    {4119, "ErrMess_ContextTwoLines"},
    {4120, "ErrMess_VarReadOnly"},
    {4121, "ErrMess_FileNewerThanImage"},
    {4122, "ErrMess_NotFound"},
    {4123, "ErrMess_DeviceNotFound"},
    {4124, "ErrMess_ExprNotFound"},
    {4125, "ErrMess_ExprUnexpected"},
    {4126, "ErrMess_DbgTable_Corrupt"},
    {4127, "ErrMess_BadStack"},
    {4128, "ErrMess_NotAvailable"},
    {4129, "ErrMess_IncompletePos"},
    {4130, "ErrMess_BadWatchPointSort"},
    {4131, "ErrMess_TooManyBreakPoints"},
    {4132, "ErrMess_TargetReadFail"},
    {4133, "ErrMess_TargetWriteFail"},
    {4134, "ErrMess_CoProInit"},
    {4135, "ErrMess_CoProUnknown"},
    {4136, "ErrMess_CoProWrite"},
    {4137, "ErrMess_CoProRead"},
    {4138, "ErrMess_BadReg"},
    {4139, "ErrMess_NoFP"},
    {4140, "ErrMess_BadFPValue"},
    {4141, "ErrMess_InfiniteLoop"},
    {4142, "ErrMess_BadPCWriteInstruction"},
    {4143, "ErrMess_PCUnset"},
    {4144, "ErrMess_BadStatusForGo"},
    {4145, "ErrMess_WrongByteSex"},
    {4146, "ErrMess_QEVError"},
    {4147, "ErrMess_BadKEX"},
    {4148, "ErrMess_FileTooBig"},
    {4149, "ErrMess_FileTooShort"},
    {4150, "ErrMess_FileReadFail"},
    {4151, "ErrMess_FileWriteFail"},
    {4152, "ErrMess_BadDbgDataItem"},
    {4153, "ErrMess_BadDbgTableVersion"},
    {4154, "ErrMess_NotImplemented"},
    {4155, "ErrMess_NoImage"},
    {4156, "ErrMess_NoSuchSymTable"},
    {4157, "ErrMess_Ambiguous"},
    {4158, "ErrMess_LineNotFound"},
    {4159, "ErrMess_NotProc"},
    {4160, "ErrMess_NoFileData"},
    {4161, "ErrMess_LLPos"},
    {4163, "ErrMess_Lost"},
    {4164, "ErrMess_Syntax"},
    {4165, "ErrMess_NotForContext"},
    {4166, "ErrMess_DebugLevel"},
    {4167, "ErrMess_Internal"},
    {4168, "ErrMess_Type"},
    {4169, "ErrMess_TypeWarn"},
    {4170, "ErrMess_DivideByZero"},
    {4171, "ErrMess_BadField"},
    {4172, "ErrMess_Select"},
    {4173, "ErrMess_BoundViolation"},
    {4174, "ErrMess_RegVar"},
    {4175, "ErrMess_NotVar"},
    {4176, "ErrMess_UBUndef"},
    {4177, "ErrMess_LBUndef"},
    {4178, "ErrMess_NoSuchElement"},
    {4179, "ErrMess_BadCount"},
    {4180, "ErrMess_ExprIncomplete"},
    {4181, "ErrMess_MissingExpr"},
    {4182, "ErrMess_ExprOutOfStore"},
    {4183, "ErrMess_EscapedChar"},
    {4184, "ErrMess_CharConstant"},
    {4185, "ErrMess_UnclosedString"},
    {4186, "ErrMess_NotIntegralType"},
    {4187, "ErrMess_BadNumber"},
    {4188, "ErrMess_AssignOp"},
    {4189, "ErrMess_Brackets"},
    {4190, "ErrMess_LValue"},
    {4191, "ErrMess_SqBrackets"},
    {4192, "ErrMess_CommaExpected"},
    {4193, "ErrMess_TypeExpected"},
    {4194, "ErrMess_ProcExpected"},
    {4195, "ErrMess_BadReturnType"},
    {4196, "ErrMess_BadlyTerminatedExpr"},
    {4197, "ErrMess_BadValueSort"},
    {4198, "ErrMess_NoReturn"},
    {4200, "ErrMess_BadMode"},
    {4201, "ErrMess_BadFormat"},
    {4202, "ErrMess_BadConfigData"},
    {4203, "ErrMess_ConfigLoadFail"},
    {4204, "ErrMess_ConfigSelectFail"},
    {4205, "ErrMess_InadequateTarget"},
    {4206, "ErrMess_MemConfig"},
    {4208, "ErrMess_PP_TooManyArgs"},
    {4209, "ErrMess_PP_TooFewArgs"},
    {4210, "ErrMess_PP_MissingCloseParen"},
    {4211, "ErrMess_PP_EOFinString"},
    {4212, "ErrMess_PP_EOFinEscape"},
    {4213, "ErrMess_PP_RecSleep"},
    {4214, "ErrMess_Profile_AlreadyStarted"},
    {4215, "ErrMess_Profile_NotGoing"},
    {4216, "ErrMess_Profile_NotLoaded"},
    {4217, "ErrMess_Profile_NoMap"},
    {4218, "ErrMess_Profile_Cant_CallG"},
    {4219, "ErrMess_BadCfg"},
    {4220, "ErrMess_BadFormatString"},
    {4221, "ErrMess_Internal"},
    {4224, "ErrMess_MapFile_NotFound"},
    {4225, "ErrMess_MapFile_Invalid"},
    {4226, "ErrMess_FileInfo_Corrupt"},
    {4227, "ErrMess_VarWriteOnly"},
};

// Numbers with no row, such as 157, make Dbg_QEVErrorTag answer null; Dbg_QEVErrorText then falls
// back on the target's own text or on QEVErrMess_Unknown.
constexpr TagRow qev_tags[] = {
    {1, "QEVErrMess_Reset"},
    {2, "QEVErrMess_UndefinedInstruction"},
    {3, "QEVErrMess_SoftwareInterrupt"},
    {4, "QEVErrMess_PrefetchAbort"},
    {5, "QEVErrMess_DataAbort"},
    {6, "QEVErrMess_AddressException"},
    {7, "QEVErrMess_IRQ"},
    {8, "QEVErrMess_FIQ"},
    {9, "QEVErrMess_Error"},
    {10, "QEVErrMess_BranchThrough0"},
    {128, "QEVErrMess_NotInitialised"},
    {129, "QEVErrMess_UnableToInitialise"},
    {130, "QEVErrMess_WrongByteSex"},
    {131, "QEVErrMess_UnableToTerminate"},
    {132, "QEVErrMess_BadInstruction"},
    {133, "QEVErrMess_IllegalInstruction"},
    {134, "QEVErrMess_BadCPUStateSetting"},
    {135, "QEVErrMess_UnknownCoPro"},
    {136, "QEVErrMess_UnknownCoProState"},
    {137, "QEVErrMess_BadCoProState"},
    {138, "QEVErrMess_BadPointType"},
    {139, "QEVErrMess_UnimplementedType"},
    {140, "QEVErrMess_BadPointSize"},
    {141, "QEVErrMess_UnimplementedSize"},
    {142, "QEVErrMess_NoMorePoints"},
    {143, "QEVErrMess_BreakpointReached"},
    {144, "QEVErrMess_WatchpointAccessed"},
    {145, "QEVErrMess_NoSuchPoint"},
    {146, "QEVErrMess_ProgramFinishedInStep"},
    {147, "QEVErrMess_UserInterrupt"},
    {148, "QEVErrMess_CantSetPoint"},
    {149, "QEVErrMess_IncompatibleQEVLevels"},
    {150, "QEVErrMess_CantLoadConfig"},
    {151, "QEVErrMess_BadConfigData"},
    {152, "QEVErrMess_NoSuchConfig"},
    {153, "QEVErrMess_BufferFull"},
    {154, "QEVErrMess_OutOfStore"},
    {155, "QEVErrMess_NotInDownload"},
    {156, "QEVErrMess_PointInUse"},
    {158, "QEVErrMess_TargetRunning"},
    {159, "QEVErrMess_DeviceWouldNotOpen"},
    {200, "QEVErrMess_LinkTimeout"},
    {201, "QEVErrMess_OpenTimeout"},
    {202, "QEVErrMess_LinkDataError"},
    {203, "QEVErrMess_Interrupted"},
    {242, "QEVErrMess_SoftInitialiseError"},
    {253, "QEVErrMess_InsufficientPrivilege"},
    {254, "QEVErrMess_UnimplementedMessage"},
    {255, "QEVErrMess_UndefinedMessage"},
};

// Tags used by the text functions beyond the tables.
constexpr const char *extra_tags[] = {
    "ErrMess_BadDbgDataItemPos", "Errmess_Unknown",   "QEVErrMess_Unknown",
    "PSMess_BreakpointNumbered", "PSMess_WatchPoint", "PSMess_Unknown",
};

// Compares codes one by one instead of indexing, so the tables may have gaps and need no order. n
// must be the number of rows.
const char *find(const TagRow *rows, size_t n, int code) {
    for (size_t i = 0; i < n; ++i)
        if (rows[i].code == code) return rows[i].tag;
    return nullptr;
}

// Codes whose text is followed by the offending expression text.
bool takes_expression_text(int code) {
    // By the values in DbgError this covers 4124, 4125, 4182 to 4187, 4208 to 4210 and 4213. The
    // range tests lean on that numbering, so a code moved into a range gains the expression text.
    // 4211 and 4212 stay outside.
    return code == ErrMess_ExprNotFound || code == ErrMess_ExprUnexpected ||
           (code >= ErrMess_ExprOutOfStore && code <= ErrMess_BadNumber) ||
           (code >= ErrMess_PP_TooManyArgs && code <= ErrMess_PP_MissingCloseParen) || code == ErrMess_PP_RecSleep;
}

// The process-wide bad-item note; offset 0 means none.
struct BadItemNote {
    int offset = 0;
    // An owned copy, so the reader's string may be gone by the time the text is asked for.
    std::string name;
} bad_item;

// The catalogue tags of program states 0-20.
constexpr const char *state_tags[] = {
    nullptr,
    "PSMess_Breakpoint",
    "PSMess_UnknownWatchPoint",
    "PSMess_StepDone",
    "PSMess_Interrupted",
    "PSMess_Stopped",
    "PSMess_Waiting",
    "PSMess_LostWatch",
    "PSMess_BranchThrough0",
    "PSMess_Undef",
    "PSMess_CaughtSWI",
    "PSMess_Prefetch",
    "PSMess_Abort",
    "PSMess_AddrExcept",
    "PSMess_CaughtIRQ",
    "PSMess_CaughtFIQ",
    "PSMess_Error",
    "PSMess_CallFailed",
    "PSMess_CallReturned",
    "PSMess_Broken",
    "PSMess_UnknownBreak",
};

// Counts the terminator's byte too: capacity 8 and length 5 leave 3, enough for two characters and
// the zero. The comparison keeps the unsigned subtraction from wrapping to a huge size.
size_t free_space(const TextBuffer *b) { return b->capacity > b->length ? b->capacity - b->length : 0; }

}  // namespace

const char *Dbg_ProgramStateTag(int program_state) {
    // State 0 passes this test but its entry is null, so callers see the same answer for it as for
    // a state out of range.
    if (program_state < 0 || size_t(program_state) >= std::size(state_tags)) return nullptr;
    return state_tags[program_state];
}

// State 0 and states outside the table have no tag and take the lower path, where the number is
// formatted into the message.
void Dbg_AppendProgramStateMessage(TextBuffer *b, int program_state) {
    if (const char *tag = Dbg_ProgramStateTag(program_state)) {
        Dbg_TextAppendMessage(b, tag);
        return;
    }
    char text[128];
    zel::msg_snprintf(text, sizeof text, "PSMess_Unknown", long(program_state));
    Dbg_TextAppend(b, text);
}

// Also null for 4113 and 4114, whose texts Dbg_ErrorText settles before it asks for a tag.
const char *Dbg_ErrorTag(int code) { return find(dbg_tags, std::size(dbg_tags), code); }
const char *Dbg_QEVErrorTag(int number) { return find(qev_tags, std::size(qev_tags), number); }

// The list is built on the first call and kept in a static, so the pointer stays good until
// program exit and the caller must not free it. Tags can repeat: ErrMess_Internal comes from both
// 4167 and 4221.
DbgTagList Dbg_AllMessageTags() {
    static const std::vector<const char *> all = [] {
        std::vector<const char *> v;
        for (const auto &r : dbg_tags) v.push_back(r.tag);
        for (const auto &r : qev_tags) v.push_back(r.tag);
        // A tag that a text function names directly and no table holds, such as Errmess_Unknown,
        // gets into the list only through extra_tags.
        for (const char *t : extra_tags) v.push_back(t);
        // The bound is inclusive to take in state 20. State 0 is skipped, so the list holds no
        // null from this loop.
        for (int ps = 0; ps <= PS_UnknownBreak; ++ps)
            if (const char *t = Dbg_ProgramStateTag(ps)) v.push_back(t);
        return v;
    }();
    return {all.data(), all.size()};
}

// To be called before 4152 is answered. A second call replaces the first note, which otherwise
// lasts until the next 4152 text or Dbg_ResetErrorState.
void Dbg_NoteBadDebugItem(int offset, const char *name) {
    bad_item.offset = offset;
    // Null becomes an empty string because a std::string cannot be assigned from a null pointer.
    bad_item.name = name ? name : "";
}

void Dbg_ResetErrorState() { bad_item = {}; }

int Dbg_TextPutChar(TextBuffer *b, int character) {
    // Two bytes are needed, one for the character and one for the terminator. The room is measured
    // again afterwards, since overflow may have left the buffer as it was; then nothing is written
    // and 4103 is answered.
    if (free_space(b) < 2 && b->overflow) b->overflow(b);
    if (free_space(b) < 2) return ErrMess_BufferFull;
    b->text[b->length++] = char(character);
    b->text[b->length] = '\0';
    return 0;
}

int Dbg_TextAppend(TextBuffer *b, const char *text) {
    if (!text) text = "<NULL>";
    size_t n = std::strlen(text);
    // Equal counts as too long because the terminator needs its own byte. The overflow function
    // runs at most once per call and may move b->text, so text must not point into this buffer.
    if (n >= free_space(b) && b->overflow) b->overflow(b);
    int result = 0;
    size_t room = free_space(b);
    if (n >= room) {
        // Keeps what fits: capacity 8 and length 5 give room 3, so "abc" is cut to "ab", length
        // becomes 7 and the zero takes the last byte, with 4103 as the answer.
        n = room ? room - 1 : 0;
        result = ErrMess_BufferFull;
    }
    // Without a free byte even the terminator has no place, so the buffer is left untouched.
    if (room == 0) return result;
    std::memcpy(b->text + b->length, text, n);
    b->length += n;
    b->text[b->length] = '\0';
    return result;
}

// Appends the catalogue text as it stands; a message with values to fill in goes through
// msg_snprintf first.
int Dbg_TextAppendMessage(TextBuffer *b, const char *tag) { return Dbg_TextAppend(b, zel::msg_lookup(tag)); }

int Dbg_QEVErrorText(ProcessorState *state, char *buffer, size_t size, int number) {
    // Also keeps size - 1 further down from wrapping.
    if (!buffer || size == 0) return 0;
    std::string text;
    if (const char *tag = Dbg_QEVErrorTag(number)) {
        text = zel::msg_lookup(tag);
    } else {
        // The table wins over the target, which is asked only about numbers in its own error range
        // and only when there is a root to reach it through. A length of 0 or less falls through
        // to the unknown text.
        if (number >= QEV_TargetErrorFirst && number <= QEV_TargetErrorLast && state && state->root) {
            // The target writes straight into the caller's buffer. The size is capped because it
            // is passed as 32 bits, where a larger one would lose its high part.
            int length = Dbg_QEVErrMess(state->root, buffer, uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), number);
            if (length > 0) return length;
        }
        char unknown[32];
        zel::msg_snprintf(unknown, sizeof unknown, "QEVErrMess_Unknown", long(number));
        text = unknown;
    }
    // A size of 4 leaves three characters and the zero. The answer is the count after the cut,
    // which Dbg_ErrorText adds to the buffer's length.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int(n);
}

// Returns nothing, so the 4103 of a cut text is dropped. state may be null; the branches test it
// before use.
void Dbg_ErrorText(ProcessorState *state, int code, TextBuffer *b) {
    // Zero and negative codes come this way too. The text goes directly into the free room without
    // a call to overflow, so it is cut to that room.
    if (code < 4096) {
        size_t room = free_space(b);
        if (room == 0) return;
        b->length += size_t(Dbg_QEVErrorText(state, b->text + b->length, room, code));
        return;
    }
    if (code == ErrMess_ProgramStopped) {
        // The text depends on the processor's state, so without a processor nothing is appended.
        if (!state) return;
        DebuggerRoot *root = state->root;
        if (root && root->program_state_text) {
            root->program_state_text(state, state->program_state, b);
            return;
        }
        // Without the run floor: no point names and no error block.
        if (state->program_state == PS_Error) {
            char text[128];
            // This message takes a cause as an argument, which the plain append in
            // Dbg_AppendProgramStateMessage has no way to supply.
            zel::msg_snprintf(text, sizeof text, "PSMess_Error", "Unknown cause!");
            Dbg_TextAppend(b, text);
        } else {
            Dbg_AppendProgramStateMessage(b, state->program_state);
        }
        return;
    }
    if (code == ErrMess_InitialiseError) {
        // A null state counts as nothing kept. Another kept code, a QEV number included, is passed
        // through this function once more and cannot return to this branch, so the recursion is
        // one level deep.
        int kept = state ? state->kept_error : 0;
        // A kept 4114 would never end.
        if (kept == 0 || kept == ErrMess_InitialiseError) Dbg_TextAppendMessage(b, "ErrMess_Internal");
        else Dbg_ErrorText(state, kept, b);
        return;
    }
    if (code == ErrMess_BadDbgDataItem) {
        if (bad_item.offset != 0) {
            char text[256];
            zel::msg_snprintf(text, sizeof text, "ErrMess_BadDbgDataItemPos", bad_item.name.c_str(),
                              long(bad_item.offset));
            // Cleared only after formatting, since the arguments point into bad_item.name. The
            // note thus serves one text, and a later 4152 without a new note gets the plain
            // message.
            bad_item = {};
            Dbg_TextAppend(b, text);
        } else {
            Dbg_TextAppendMessage(b, "ErrMess_BadDbgDataItem");
        }
        return;
    }
    // 4096, codes past 4227 and gaps such as 4162 end with a null tag and get the unknown text
    // with their number.
    const char *tag = code <= DbgError_Last ? Dbg_ErrorTag(code) : nullptr;
    if (!tag) {
        char text[64];
        zel::msg_snprintf(text, sizeof text, "Errmess_Unknown", long(code));
        Dbg_TextAppend(b, text);
        return;
    }
    Dbg_TextAppendMessage(b, tag);
    DebuggerRoot *root = state ? state->root : nullptr;
    // For 4187 the result is its catalogue text, a colon and the expression text, if the root has
    // one set. The flag is read here and not cleared.
    if (takes_expression_text(code) && root && root->expr_error_set) {
        Dbg_TextAppend(b, ": ");
        Dbg_TextAppend(b, root->expr_error_text.c_str());
    }
}
