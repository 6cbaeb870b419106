/*
 * Turns the layer's result codes into catalogue tags by direct indexing, and gathers the tags into
 * one list that is built on first use.
 */
#include "ruk/layer/vnt_errors.h"

#include <iterator>
#include <vector>

namespace {

// By code from 8193; null where a code has no tag of its own.
const char *const tags_by_code[] = {
    "WErrMess_Truncated",          "WErrMess_WindowInvalid",
    "WErrMess_WrongWindowType",    "WErrMess_NoDebugData",
    "WErrMess_NoSuchLine",         "WErrMess_NoSuchBreak",
    "WErrMess_NoSuchWatch",        nullptr,
    "WErrMess_QEVReset",           "WErrMess_NotRestarted",
    "WErrMess_FileNewerThanImage", nullptr,
    "WErrMess_NotImplemented",     "WErrMess_NoSuchPath",
    "WErrMess_OutOfHeap",          "WErrMess_BadWindowType",
    "WErrMess_NoSuchExprn",        "WErrMess_BPListFault",
    "WErrMess_BPAlreadySet",       "WErrMess_BPAlreadyEnabled",
    "WErrMess_BPAlreadyDisabled",  "WErrMess_InvalidInteger",
    "WErrMess_FileNotFound",       "WErrMess_NotAddress",
    "WErrMess_NotUnion",           "WErrMess_NotStruct",
    "WErrMess_AlreadyExpanded",    "WErrMess_NotExpanded",
    "WErrMess_BadFileName",        "WErrMess_BadCoProNo",
    "WErrMess_BadCoProDesc",       "WErrMess_UnknownCoPro",
    "WErrMess_NotLValue",          "WErrMess_CPRegNotWritable",
    "WErrMess_AlreadyBaseType",    "WErrMess_NoSource",
};
// Position alone ties a tag to its code, so each entry must stay in code order. The check holds
// the count at 8228 - 8193 + 1 = 36, but can't notice two entries swapped.
static_assert(std::size(tags_by_code) == VntError_Last - VntError_First + 1);

}  // namespace

const char *Vnt_ErrorTag(int code) {
    if (code < VntError_First || code > VntError_Last) return nullptr;
    // Code 8201 gives index 8, "WErrMess_QEVReset"; 8200 gives index 7, a null entry, so callers
    // must expect null inside the range too.
    return tags_by_code[code - VntError_First];
}

VntTagList Vnt_AllMessageTags() {
    // The codes' tags and the text of the codes without one.
    static const std::vector<const char *> tags = [] {
        std::vector<const char *> all;
        for (const char *tag : tags_by_code)
            if (tag) all.push_back(tag);
        all.push_back("WErrMess_Unexpected");
        // The point windows' texts.
        for (const char *tag : {"Misc_IfStr", "Misc_IfTarget", "Misc_IfTargetandExpr"}) all.push_back(tag);
        return all;
    }();
    // The list points into the static vector, which isn't changed once built, so callers may keep
    // it but must not free it.
    return {tags.data(), tags.size()};
}
