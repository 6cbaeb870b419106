// The debug-data fuzz targets' common part: the input is a flags byte (bit
// 0 big-endian, bit 1 a KEX debug area instead of ELF sections), then the
// reader's sections in order, each a 4-byte little-endian length and its
// bytes. They become an image, loaded on the fake target and looked up.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/image_writer.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "runtime/byteorder.h"
#include "runtime/toolconf.h"

namespace debug_fuzz {

// Cuts the input into one chunk per entry of names, in that order, writes them out as an image
// file and loads it. wik_flags goes only to ELF sections whose name has no leading dot. The answer
// is 0 on all paths, so a failing load is an ordinary outcome and only a crash counts.
inline int run(const uint8_t *data, size_t size, const std::vector<std::string> &names, uint32_t wik_flags) {
    if (size < 1) return 0;
    const bool big = data[0] & 1, kex = data[0] & 2;
    zeltest::ImageWriter w;
    w.big = big;
    // One segment of 0x100 bytes at 0x8000. The addresses probed below are its start, a point
    // inside it and 0x8100, the first address past its end.
    w.segments.push_back({0x8000, std::vector<uint8_t>(0x100, 0), 0, false});
    w.ro = std::vector<uint8_t>(0x100, 0);
    size_t at = 1;
    for (const std::string &name : names) {
        // The subtraction can't wrap: at starts at 1 with size at least 1, and take never carries
        // it past size. With fewer than 4 bytes left, the remaining sections are absent from the
        // image, not empty.
        if (size - at < 4) break;
        const uint32_t n = zel::load_u32_le(data + at);
        at += 4;
        // A length larger than the rest of the input is cut to fit: with n = 0xFFFFFFFF and 10
        // bytes left, take is 10, and the next name finds nothing to read.
        const size_t take = n < size - at ? n : size - at;
        std::vector<uint8_t> bytes(data + at, data + at + take);
        at += take;
        // A KEX image with a single section carries it as the unnamed debug area; with several,
        // each is stored under its name.
        if (kex && names.size() == 1) w.unnamed_debug = bytes;
        else if (kex) w.debug.push_back({name, bytes});
        else w.sections.push_back({name, name[0] == '.' ? 0u : wik_flags, bytes});
    }
    // mkstemp replaces the X's in place, so this must be a writable array; the same name is then
    // loaded and unlinked.
    char path[] = "/tmp/debug_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const std::vector<uint8_t> file = kex ? w.kex() : w.elf();
    // A short write or an error skips the load, so a truncated file is never taken for the input,
    // but the file is still removed below.
    const bool written = write(fd, file.data(), file.size()) == ssize_t(file.size());
    close(fd);
    if (written) {
        zeltest::FakeTarget fake;
        zeltest::CaptureHost host;
        // The target's memory and its opening answer take the byte order the image was written
        // with, so the two agree.
        fake.big_endian = big;
        fake.open_agent_answer = big ? QEV_BigEndian : QEV_LittleEndian;
        zel::toolconf_table *config = zel::toolconf_new(-1);
        ProcessorState *state = nullptr;
        if (Dbg_Initialise(config, &host.record, zeltest::CaptureHost::result_hook, &fake.vec, &state,
                           zeltest::CaptureHost::error_callback) == 0) {
            ImageRecord *image = nullptr;
            Dbg_LoadImage(state, path, &image);
            // A failed read keeps the image, as a front end sees it after the error.
            if (!image) image = state->agent->current_image;
            if (image)
                for (FileEntry *f = image->files; f; f = f->next) {
                    LinePosition p{};
                    uint32_t range[2], address;
                    for (uint32_t a : {0x8000u, 0x8010u, 0x8100u}) {
                        f->ops->AddressToLine(state, f, a, 1, &p, range);
                        f->ops->AddressToLine(state, f, a, 0, &p, range);
                        f->ops->CoversAddress(state, f, a);
                    }
                    for (uint32_t l : {1u, 5u, 20u}) {
                        // Each line is asked for twice, first with column 0 and then with column
                        // 3, to take the lookup through both forms of the question.
                        LinePosition ask{f, l, 0, 0, 0};
                        f->ops->LineToAddress(state, f, &ask, &address);
                        ask.column = 3;
                        f->ops->LineToAddress(state, f, &ask, &address);
                        f->ops->HoldsLine(state, f, l);
                    }
                    f->ops->ForEachLineRange(
                        state, f, 1, 30, [](void *, uint32_t, uint32_t, const uint32_t *) {}, nullptr);
                }
            SourcePosition position{};
            Dbg_AddressToPosition(state, 0x8004, &position);
        }
        // Teardown runs even after a failed start, and before config is freed, so that the next
        // input in this process starts afresh.
        Dbg_Finalise(state, 0);
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
    }
    unlink(path);
    return 0;
}

}  // namespace debug_fuzz
