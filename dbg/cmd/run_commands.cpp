// Commands that run the program and manage what is loaded into the
// target: go, step, istep, return, call, load, reload, readsyms, the
// configuration commands and language.
#include <cstring>
#include <string>

#include "dbg/run/agent_download.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/callgraph.h"
#include "dbg/cmd/cmd_internal.h"
#include "dbg/cmd/expr_support.h"
#include "dbg/run/image_load.h"
#include "dbg/target/config_data.h"
#include "dbg/run/execution.h"
#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/run/profile.h"

namespace cmd {
namespace {

// The whole word has to match, so "wh" can stand for "while" but "whilex" cannot. Callers deal
// with an empty word before they ask.
bool keyword(const char *word, const char *name) { return Cmd_PrefixMatch(word, std::strlen(word), name) != 0; }

// Only a run that succeeded leaves a state report pending; an error code passes through and ctx is
// left as it was.
int ran(int result) {
    if (result == 0) ctx->stateReportPending = 1;
    return result;
}

// Reads "out", "in", "while" or a count, in that order. "in" is a modifier: it adds Run_IntoCalls
// and the next word is read in its place, so "step in 3" makes three steps with that flag and
// "step in while x" hands the flag to conditional_run. With no word left the count stays 1.
int do_step(char *a, uint32_t flags) {
    char *rest;
    char *word = take_word(a, &rest);
    uint32_t count = 1;
    int state = 0;
    if (*word && keyword(word, "out")) {
        if (*rest) return Cmd_CommandSyntax;
        return ran(Dbg_StepOut(ctx->processor, &state));
    }
    if (*word && keyword(word, "in")) {
        flags |= Run_IntoCalls;
        word = take_word(rest, &rest);
    }
    if (*word && keyword(word, "while")) return conditional_run(rest, false, flags);
    if (*word) {
        // The count has to be the last word; anything after it is a syntax error and nothing runs.
        if (*rest || !Cmd_ParsePositive(word, &count, 0)) return Cmd_CommandSyntax;
    }
    return ran(Dbg_Step(ctx->processor, int(count), flags, &state));
}

// Load options: '/' and a beginning of "callgraph" or "profile"; 0 none.
int load_option(char *&a) {
    // The caller's pointer moves past the option only when one is recognised. A path such as
    // /usr/prog matches neither name, so it stays whole for take_file_name.
    a = skip_blanks(a);
    if (*a != '/') return 0;
    char *end = a + 1;
    while (*end && !blank(*end)) ++end;
    // The length leaves out the slash: "/prof x" gives 4, and "prof" selects option 2.
    size_t n = size_t(end - a - 1);
    int option = 0;
    if (Cmd_PrefixMatch(a + 1, n, "callgraph")) option = 1;
    else if (Cmd_PrefixMatch(a + 1, n, "profile")) option = 2;
    if (option) a = skip_blanks(end);
    return option;
}

int load_image(const char *path, int option, const char *arguments) {
    ImageRecord *image = nullptr;
    int r = option == 1 ? Dbg_LoadImageCallGraph(ctx->processor, path, &image)
                        : Dbg_LoadImage(ctx->processor, path, &image);
    // The profile map needs the image loaded first. If the map fails, the whole load counts as
    // failed and takes the error path below.
    if (r == 0 && option == 2) r = Dbg_ProfileLoadMap(ctx->processor);
    if (r) {
        reset_context_frame();
        ctx->programState = PS_Loaded;
        return r;
    }
    // The processor module's own listener may have moved the pc to the
    // entry after ours copied the frame: the context is made again.
    reset_context_frame();
    // Without argument text no call is made, so a plain reload does not set the program arguments
    // here.
    arguments = skip_blanks(arguments);
    if (*arguments) Dbg_SetProgramArguments(ctx->processor, arguments);
    apply_source_dirs();
    return 0;
}

}  // namespace

// Languages 0 and 4 step by instruction; istep does so in every language.
int step(char *a) {
    bool instructions = ctx->language == 0 || ctx->language == 4;
    return do_step(a, instructions ? uint32_t(Run_Instructions) : 0u);
}

int istep(char *a) { return do_step(a, Run_Instructions); }

int go(char *a) {
    a = skip_blanks(a);
    int state = 0;
    if (!*a) return ran(Dbg_Go(ctx->processor, &state));
    char *rest;
    char *word = take_word(a, &rest);
    // The only word go accepts is "while", or a beginning of it; the true passed on tells
    // conditional_run apart from the call in do_step.
    if (!keyword(word, "while")) return Cmd_CommandSyntax;
    return conditional_run(rest, true, 0);
}

// The option and name are checked before anything is torn down, so a syntax error leaves the
// breakpoints and the current image alone.
int load(char *a) {
    int option = load_option(a);
    char *rest;
    char *name = take_file_name(a, &rest);
    if (!name) return Cmd_CommandSyntax;
    std::string path(name);
    Dbg_DeleteAllBreakPoints(ctx->processor);
    ImageRecord *current = Dbg_CurrentImage(ctx->processor);
    if (current) Dbg_CloseImage(ctx->processor, &current);
    // Both pointers referred to the image just closed; they are cleared before the new load, which
    // may fail.
    ctx->image = nullptr;
    ctx->imageDescription = nullptr;
    return load_image(path.c_str(), option, rest);
}

// Unlike load, this neither deletes breakpoints nor closes the current image itself. What follows
// the option is all program arguments, since the path comes from the image description.
int reload(char *a) {
    int option = load_option(a);
    if (!ctx->image || !ctx->imageDescription || !ctx->imageDescription->name || !*ctx->imageDescription->name)
        return Cmd_NoFile;
    // A copy keeps the path valid whatever loading does to the description it came from.
    std::string path(ctx->imageDescription->name);
    return load_image(path.c_str(), option, a);
}

int readsyms(char *a) {
    char *name = take_file_name(a, nullptr);
    if (!name) return Cmd_CommandSyntax;
    ImageRecord *image = nullptr;
    int r = Dbg_ReadSymbols(ctx->processor, name, &image);
    // The context takes over image, description and language only on success; the frame reset and
    // PS_Loaded below apply after a failure too.
    if (r == 0 && image) {
        ctx->image = image;
        ctx->imageDescription = Dbg_ImageDescription(image);
        ctx->language = ctx->imageDescription->language;
        apply_source_dirs();
    }
    reset_context_frame();
    ctx->programState = PS_Loaded;
    return r;
}

int loadconfig(char *a) { return Dbg_LoadConfigData(ctx->processor, skip_blanks(a)); }

int selectconfig(char *a) {
    char *rest;
    char *name = take_word(a, &rest);
    uint32_t match = 0, version = 0, selected = 0;
    if (!*name || Dbg_ParseConfigVersion(rest, &match, &version)) return Cmd_CommandSyntax;
    int r = Dbg_SelectConfig(ctx->processor, 0, name, version, match, &selected);
    // The version chosen is reported unless the match mode parsed from the text was 1.
    if (r == 0 && match != 1) Cmd_PrintMessage("Misc_SelectedVersion", long(selected));
    return r;
}

int listconfig(char *) {
    return Dbg_ListConfigs(
        ctx->processor,
        [](ProcessorState *, const QEVConfigEntry *entry, void *) {
            // The entry's name field can fill all 32 bytes without a terminator; the 33rd byte
            // stays zero and ends the string.
            char name[33] = {};
            std::memcpy(name, entry->name, 32);
            Cmd_PrintMessage("Misc_ConfigVersion", name, long(entry->version));
            return 0;
        },
        nullptr);
}

int loadagent(char *a) { return Dbg_LoadAgent(ctx->processor, skip_blanks(a)); }

int language(char *a) {
    a = skip_blanks(a);
    if (!*a) {
        Cmd_PrintFormatted("%s\n", language_name(ctx->language));
        return 0;
    }
    for (int i = 0; i < 6; ++i) {
        const char *name = language_name(i);
        // Equal lengths rule out abbreviations: a language has to be typed in full. The index of
        // the matching name is the number stored in ctx->language.
        if (std::strlen(name) == std::strlen(a) && Cmd_PrefixMatch(a, std::strlen(a), name)) {
            ctx->language = i;
            return 0;
        }
    }
    return Cmd_CommandSyntax;
}

}  // namespace cmd
