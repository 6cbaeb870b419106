// The window-content layer's result codes, 8193 to 8228, beside the
// toolbox's (4097 to 4227) and the target's (below 4096). Texts live in the
// catalogue vnt.err, looked up by tag.
#pragma once
#include <cstddef>

enum VntError : int {
    WErrMess_Truncated = 8193,
    WErrMess_WindowInvalid = 8194,
    WErrMess_WrongWindowType = 8195,
    WErrMess_NoDebugData = 8196,
    WErrMess_NoSuchLine = 8197,
    WErrMess_NoSuchBreak = 8198,
    WErrMess_NoSuchWatch = 8199,
    WErrMess_ProgramStopped = 8200,  // no tag: the last error keeps the toolbox's 4113
    WErrMess_QEVReset = 8201,
    WErrMess_NotRestarted = 8202,
    WErrMess_FileNewerThanImage = 8203,
    WErrMess_Spare = 8204,  // no tag
    WErrMess_NotImplemented = 8205,
    WErrMess_NoSuchPath = 8206,
    WErrMess_OutOfHeap = 8207,
    WErrMess_BadWindowType = 8208,
    WErrMess_NoSuchExprn = 8209,
    WErrMess_BPListFault = 8210,
    WErrMess_BPAlreadySet = 8211,
    WErrMess_BPAlreadyEnabled = 8212,
    WErrMess_BPAlreadyDisabled = 8213,
    WErrMess_InvalidInteger = 8214,
    WErrMess_FileNotFound = 8215,
    WErrMess_NotAddress = 8216,
    WErrMess_NotUnion = 8217,
    WErrMess_NotStruct = 8218,
    WErrMess_AlreadyExpanded = 8219,
    WErrMess_NotExpanded = 8220,
    WErrMess_BadFileName = 8221,
    WErrMess_BadCoProNo = 8222,
    WErrMess_BadCoProDesc = 8223,
    WErrMess_UnknownCoPro = 8224,
    WErrMess_NotLValue = 8225,
    WErrMess_CPRegNotWritable = 8226,
    WErrMess_AlreadyBaseType = 8227,
    WErrMess_NoSource = 8228,
};

constexpr int VntError_First = 8193;
constexpr int VntError_Last = 8228;

// The catalogue tag of a layer code; null for 8200, 8204 and codes outside
// the range, whose text is that of "WErrMess_Unexpected" with the number.
const char *Vnt_ErrorTag(int code);

// Every tag the layer names, for the catalogue check.
struct VntTagList {
    const char *const *tags;
    size_t count;
};
VntTagList Vnt_AllMessageTags();
