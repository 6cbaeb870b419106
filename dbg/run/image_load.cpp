// Loading an image file into the target, reading its symbols only, and
// making an image record (the "$" image gets the toolbox variables).
#include "dbg/run/image_load.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbg/run/breakpoints.h"
#include "dbg/run/debugger_variables.h"
#include "dbg/image/dwarf_build.h"
#include "dbg/image/frames.h"
#include "dbg/image/low_symbols.h"
#include "dbg/image/symbols.h"
#include "dbg/run/watchpoints.h"
#include "runtime/fname.h"
#include "runtime/pool.h"

namespace {

int32_t mod_time(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? int32_t(st.st_mtime) : -1;
}

void call_listeners(ProcessorState *state, ImageRecord *image) {
    // Oldest first, as they were added (the list keeps that order): the
    // processor modules' start state is set before the front ends look.
    ListenerNode *nodes[256];
    int n = 0;
    for (ListenerNode *l = state->root->listeners[Listen_ImageLoad]; l && n < 256; l = l->next) nodes[n++] = l;
    for (int i = 0; i < n; ++i) reinterpret_cast<ImageLoadListener>(nodes[i]->function)(state, nodes[i]->argument, image);
}

int remake_tables(ImageRecord *image) {
    if (Dbg_CreateLowSymbolTable(image) || Dbg_CreateSymbolTable(image)) return ErrMess_OutOfStore;
    image->pool = zel::pool_create(64, 2 * sizeof(void *));
    return image->pool ? 0 : ErrMess_OutOfStore;
}

}  // namespace

ImageRecord *Dbg_CreateImage(ProcessorState *state, const char *name) {
    // One "$" image per root, whichever processor asks.
    const bool variables = std::strcmp(name, "$") == 0;
    if (variables && state->root->variable_scope) return state->root->variable_scope->image;
    const size_t len = std::strlen(name);
    auto *image = static_cast<ImageRecord *>(std::calloc(1, sizeof(ImageRecord) + len));
    auto *node = static_cast<ImageNode *>(std::malloc(sizeof(ImageNode)));
    zel::item_pool *pool = zel::pool_create(64, 2 * sizeof(void *));
    if (!image || !node || !pool || Dbg_CreateLowSymbolTable(image) || Dbg_CreateSymbolTable(image)) {
        if (image) {
            std::free(image->low_names);
            Dbg_FreeSymbolTable(Dbg_SymbolTableOf(image));
        }
        std::free(image);
        std::free(node);
        zel::pool_free(pool);
        return nullptr;
    }
    TargetAgent *agent = state->agent;
    node->image = image;
    node->next = agent->images;
    agent->images = node;
    image->directories.tail = &image->directories.first;
    image->pool = pool;
    image->file_time = -1;
    image->refcount = 1;
    image->generation = Dbg_NextImageGeneration();
    image->name_length = uint8_t(len > 255 ? 255 : len);
    std::memcpy(image->name, name, len + 1);
    image->description.name = image->name;
    if (variables) {
        state->root->variable_scope = Dbg_SymbolTableOf(image)->root;
        // The image stands without the variables that cannot be made:
        // lookups of their names find nothing.
        Dbg_CreateToolboxVariables(state, image);
    }
    return image;
}

namespace {

int load_worker(ProcessorState *state, const char *path, ImageRecord **out_image, SectionWriter writer,
                void *writer_arg, ImageLoadRecord *kept) {
    TargetAgent *agent = state->agent;
    DebuggerRoot *root = state->root;
    std::string name;
    if (!path) {
        if (!agent->current_image) return ErrMess_FileNotFound;
        name = agent->current_image->name;
        path = name.c_str();
    }
    if (!state->ops.AbandonCalls) return ErrMess_BadStatusForGo;
    if (int r = state->ops.AbandonCalls(state)) return r;
    if (int r = Dbg_LiftAllBreakPoints(state)) return r;
    if (int r = Dbg_ClearAllWatchPoints(state)) return r;
    uint32_t size = agent->load_size;
    auto *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!buffer && size > 256) buffer = static_cast<uint8_t *>(std::malloc(size = 256));
    if (!buffer) return ErrMess_OutOfStore;
    ImageLoadRecord record{};
    FILE *file = nullptr;
    int warning = 0;
    auto fail = [&](int r) {
        std::free(buffer);
        if (file) std::fclose(file);
        Dbg_FreeSegments(&record);
        std::free(record.private_block);
        return r;
    };
    if (int r = Dbg_OpenImageFile(state, path, &record, &file)) return fail(r);
    agent->chunked_stack = 0;
    ImageRecord *image = nullptr;
    ImageRecord *current = agent->current_image;
    if (current && std::strcmp(current->name, path) == 0) {
        if (Dbg_ReleaseImageContents(current)) {
            image = current;
            if (remake_tables(image)) return fail(ErrMess_OutOfStore);
        } else {
            Dbg_UnlistImage(agent, current);
        }
    }
    if (!image) {
        image = Dbg_CreateImage(state, path);
        if (!image) return fail(ErrMess_OutOfStore);
        agent->current_image = image;
    }
    *out_image = image;
    image->file_time = mod_time(path);
    if (state->capabilities & DbgCap_Bit80) {
        Dbg_QEVModuleInfo(state, QEVInfo_PassOn1, nullptr, nullptr);
    }
    int r = ImageFormatTable[record.format].ReadImageSymbols(&record, state, file, image);
    record.private_block = nullptr;  // freed by the reader
    if (Dbg_IsReadWarning(r)) warning = r;
    else if (r) return fail(r);
    if ((r = Dbg_DescribeImage(state, image, &record))) return fail(r);
    while (LoadSegment *s = record.segments) {
        r = std::fseek(file, long(s->file_offset), SEEK_SET) != 0
                ? ErrMess_FileTooShort
                : writer(state, writer_arg, s->address, s->file_size, file, buffer, size);
        record.segments = s->next;
        std::free(s);
        if (r) return fail(r);
    }
    record.segment_count = 0;
    std::fclose(file);
    file = nullptr;
    *kept = record;
    root->loading = kept;
    uint32_t chunks = 0;
    if (Dbg_FindLowSymbol(state, image, "_Stack_DeallocateChunks", nullptr, &chunks) && chunks != 0)
        agent->chunked_stack = 1;
    agent->image_base = image->description.ro_base;
    Dbg_ReopenAgent(state, 1);
    // The listeners copy the current frame: it must be one of this image's;
    // the breakpoints are placed again once they have seen the load.
    Dbg_SetContextFromPC(state, state->ops.CurrentPC ? state->ops.CurrentPC(state) : 0);
    call_listeners(state, image);
    root->loading = nullptr;
    state->program_state = 0;
    std::free(buffer);
    if ((r = Dbg_ReestablishBreakPoints(state))) return r;
    return warning;
}

}  // namespace

int Dbg_LoadImageWith(ProcessorState *state, const char *path, ImageRecord **out_image, SectionWriter writer,
                      void *writer_arg) {
    ImageLoadRecord kept{};
    ImageRecord *image = nullptr;
    FrameRecord *frame = state->current_frame;
    const uint32_t generation = frame && frame->image ? frame->image->generation : 0;
    const int r = load_worker(state, path, &image, writer, writer_arg, &kept);
    state->root->loading = nullptr;
    const uint32_t pc = state->ops.CurrentPC ? state->ops.CurrentPC(state) : 0;
    if (r == 0 || Dbg_IsReadWarning(r)) {
        if (out_image) *out_image = image;
        // A listener may have moved the pc to the entry: the frame follows.
        Dbg_SetContextFromPC(state, pc);
        return r;
    }
    state->program_state = 5;
    if (out_image) *out_image = nullptr;
    // A frame whose image lost its symbols to this load points at nothing.
    if (frame &&
        (frame->image != Dbg_ImageAtAddress(state, pc) || !frame->image || frame->image->generation != generation)) {
        frame->image = Dbg_HashImage(state);
        frame->procedure = nullptr;
        frame->block = nullptr;
        frame->position.file = nullptr;
        frame->position.line = 0;
    }
    return r;
}

int Dbg_LoadImage(ProcessorState *state, const char *path, ImageRecord **out_image) {
    return Dbg_LoadImageWith(state, path, out_image, Dbg_WriteSectionToTarget, nullptr);
}

int Dbg_ReadSymbols(ProcessorState *state, const char *path, ImageRecord **out_image) {
    TargetAgent *agent = state->agent;
    ImageLoadRecord record{};
    FILE *file = nullptr;
    int r = Dbg_OpenImageFile(state, path, &record, &file);
    if (r == 0) {
        ImageRecord *image = Dbg_CreateImage(state, path);
        if (out_image) *out_image = image;
        Dbg_FreeSegments(&record);
        if (!image) {
            r = ErrMess_OutOfStore;
        } else {
            const bool additional = agent->current_image != nullptr;
            if (additional) record.entry = 0;
            r = ImageFormatTable[record.format].ReadImageSymbols(&record, state, file, image);
            record.private_block = nullptr;
            if (!additional && r == 0) {
                agent->current_image = image;
                state->program_state = 0;
            }
            Dbg_DescribeImage(state, image, &record);
            image->file_time = mod_time(path);
            state->root->loading = nullptr;
            call_listeners(state, image);
        }
    } else {
        std::free(record.private_block);
        Dbg_FreeSegments(&record);
    }
    if (file) std::fclose(file);
    return r;
}
