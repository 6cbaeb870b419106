/*
 * Feeds a new agent file to the target in buffer-sized pieces. Dbg_LoadAgent checks the target,
 * lifts the points, and lets open_agent_file fill an AgentReaderBlock, trying the file as an image
 * first and as a raw agent second. The block then goes with Dbg_AgentReader to Dbg_QEVLoadAgent,
 * which pulls the pieces; read errors come back in the block. The points go back only when all the
 * steps have succeeded.
 */
#include "dbg/run/agent_download.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbg/run/breakpoints.h"
#include "dbg/target/dbg_errors.h"
#include "dbg/image/images.h"
#include "dbg/target/procmod.h"
#include "runtime/byteorder.h"

namespace {

bool raw_match(uint32_t word) { return (word & kRawAgentMask) == kRawAgentWord; }

// A raw agent: the whole file at 0x8000, the first word in the order the
// target asks for. 4147 when the file is no agent of either order.
int open_raw(ProcessorState *state, FILE *file, AgentReaderBlock *reader, uint32_t *address) {
    // Dbg_OpenImageFile has had the file before this, so the read position is set anew.
    unsigned char head[4];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 4, file) != 4) return ErrMess_BadKEX;
    if (!raw_match(zel::load_u32_le(head)) && !raw_match(zel::load_u32_be(head))) return ErrMess_BadKEX;
    uint32_t a1 = 0, a2 = 0;
    // An answer other than QEV_BigEndian, a failed query included, counts as little-endian.
    const bool big = Dbg_QEVModuleInfo(state, QEVInfo_AgentByteOrder, &a1, &a2) == QEV_BigEndian;
    uint32_t selected = zel::load_u32(head, big);
    // The word matched in one order, but not in the one the target runs in.
    if (!raw_match(selected)) return ErrMess_WrongByteSex;
    if (std::fseek(file, 0, SEEK_END) != 0) return ErrMess_FileReadFail;
    long length = std::ftell(file);
    // ftell answers -1 on failure. The last seek puts the file back to its start for
    // Dbg_AgentReader.
    if (length < 0 || static_cast<unsigned long>(length) > 0xFFFFFFFFul || std::fseek(file, 0, SEEK_SET) != 0)
        return ErrMess_FileReadFail;
    reader->file_left = static_cast<uint32_t>(length);
    reader->zeros_left = 0;
    *address = kRawAgentAddress;
    return 0;
}

// A KEX agent: its read-only and read-write parts, loaded back to back from
// the read-only base, then its zero-initialised part as zeros.
int open_kex(ImageLoadRecord *record, FILE *file, AgentReaderBlock *reader, uint32_t *address) {
    // The reader has one start address and one byte count, so the two parts must touch.
    if (record->format != 0 || record->header_in_image || record->rw_base != record->ro_limit) return kNotAgentImage;
    LoadSegment *main = record->segments;
    while (main && main->next) main = main->next;  // the chain is pushed in front of the main part
    if (!main) return kNotAgentImage;
    // With ro_base 0x8000, rw_limit 0xA000, memory_size 0x2400 and file_size 0x2000, this gives
    // 0x2000 file bytes and 0x400 zeros.
    const uint64_t length = uint64_t(record->rw_limit) - record->ro_base;
    const uint64_t zeros = uint64_t(main->memory_size) - main->file_size;
    if (length + zeros > 0xFFFFFFFFu) return ErrMess_BadKEX;
    if (int r = Dbg_CheckInFile(file, main->file_offset, uint32_t(length))) return r;
    // The region chain moved the file; the bytes start where the main part does.
    if (std::fseek(file, long(main->file_offset), SEEK_SET) != 0) return ErrMess_FileReadFail;
    reader->file_left = uint32_t(length);
    reader->zeros_left = uint32_t(zeros);
    *address = record->ro_base;
    return 0;
}

// The file as an image, else as a raw agent.
int open_agent_file(ProcessorState *state, const char *path, AgentReaderBlock *reader, uint32_t *address) {
    ImageLoadRecord record{};
    int r = Dbg_OpenImageFile(state, path, &record, &reader->file);
    // On ErrMess_BadKEX the file may still be open, and the raw attempt uses the same handle.
    // Dbg_LoadAgent closes it in either case.
    if (r == 0) r = open_kex(&record, reader->file, reader, address);
    else if (r == ErrMess_BadKEX && reader->file) r = open_raw(state, reader->file, reader, address);
    Dbg_FreeSegments(&record);
    std::free(record.private_block);
    return r;
}

}  // namespace

// Gives file bytes first, then zeros, then nullptr with size 0 as the end. With a 256-byte buffer,
// 300 file bytes and 100 zeros, the pieces are 256, 44 and 100.
const void *Dbg_AgentReader(void *block, uint32_t *piece_size) {
    auto *r = static_cast<AgentReaderBlock *>(block);
    *piece_size = 0;
    if (r->file_left) {
        uint32_t want = r->file_left < r->buffer_size ? r->file_left : r->buffer_size;
        // A short read is no error: only what came is counted off, and the next call asks for the
        // rest.
        size_t got = std::fread(r->buffer, 1, want, r->file);
        if (got == 0) {
            r->error = std::feof(r->file) ? ErrMess_FileTooShort : ErrMess_FileReadFail;
            // With both counts at zero, a further call ends at once too.
            r->file_left = r->zeros_left = 0;
            return nullptr;
        }
        r->file_left -= static_cast<uint32_t>(got);
        *piece_size = static_cast<uint32_t>(got);
        return r->buffer;
    }
    if (r->zeros_left) {
        uint32_t n = r->zeros_left < r->buffer_size ? r->zeros_left : r->buffer_size;
        std::memset(r->buffer, 0, n);
        r->zeros_left -= n;
        *piece_size = n;
        return r->buffer;
    }
    return nullptr;
}

int Dbg_LoadAgent(ProcessorState *state, const char *path) {
    if (!path || !path[0]) return ErrMess_FileNotFound;
    if (!(state->target_flags & QEVTarget_AgentDownload)) return ErrMess_InadequateTarget;
    if (!state->ops.AbandonCalls) return ErrMess_BadStatusForGo;
    if (int e = state->ops.AbandonCalls(state)) return e;
    if (int e = Dbg_LiftAllBreakPoints(state)) return e;

    DebuggerRoot *root = state->root;
    AgentReaderBlock reader;
    uint32_t size = state->agent ? state->agent->load_size : 256;
    if (size == 0) size = 256;
    reader.buffer = new (std::nothrow) char[size];
    // When a large buffer can't be had, smaller pieces still do the job.
    if (!reader.buffer && size > 256) reader.buffer = new (std::nothrow) char[size = 256];
    if (!reader.buffer) return ErrMess_OutOfStore;
    reader.buffer_size = size;

    // The agent's words go as the file holds them.
    const int saved_order = root->memory_order;
    // The old order comes back below on success and failure alike, so nothing between may return
    // early.
    root->memory_order = std::endian::native == std::endian::big ? ByteOrder_Big : ByteOrder_Little;
    int result = 0;
    uint32_t address = 0;
    if ((result = open_agent_file(state, path, &reader, &address)) == 0)
        result = Dbg_QEVLoadAgent(root, address, reader.file_left + reader.zeros_left, Dbg_AgentReader, &reader);
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
    root->memory_order = saved_order;
    if (result == 0) result = Dbg_ReadCapabilities(state);
    delete[] reader.buffer;
    if (result) return result;  // the breakpoints stay lifted
    // A failed read ends the pieces with the same nullptr as a normal end, so the load itself may
    // have answered 0.
    if (reader.error) return reader.error;
    if (state->ops.FetchCoprocessorDescriptions)
        if (int r = state->ops.FetchCoprocessorDescriptions(state)) return r;
    return Dbg_RestoreAllBreakPoints(state);
}
