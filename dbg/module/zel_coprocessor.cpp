// Coprocessor descriptions of the Zel module: kept per coprocessor 0-15,
// built from the target's description, shown and written by register.
#include <cstdio>
#include <cstring>
#include <new>

#include "dbg/module/zel_module.h"

namespace {

constexpr uint32_t Capacity = 32;  // entries asked of the target
// Description entries that reach this register number or beyond are ignored, which bounds the size
// of a view's tables.
constexpr uint32_t MaxRegisters = 1024;

// Laid out as a QEVCoProDesc with room for a fixed number of entries, since fetch passes it to the
// target and then reads it through that type.
struct RequestBlock {
    uint32_t count;
    QEVCoProDescEntry entries[Capacity];
};

// The description's own count is taken as the number of entries present, so the caller must supply
// that many.
int set_description(ProcessorState *s, int n, const void *description) {
    if (n < 0 || n > 15) return ErrMess_CoProUnknown;
    auto *d = static_cast<const QEVCoProDesc *>(description);
    std::unique_ptr<ZelCoprocessorView> view;
    // A failed build keeps the description there was.
    if (int r = Zel_BuildCoprocessorView(d, d->count, view)) return r;
    Zel_Record(s).copro[n] = std::move(view);
    return 0;
}

ZelCoprocessorView *view_of(ProcessorState *s, int n) {
    return n >= 0 && n <= 15 ? Zel_Record(s).copro[n].get() : nullptr;
}

// Asks about each of the sixteen numbers and skips those the target doesn't know. Another error
// ends the loop, and views stored before it remain.
int fetch(ProcessorState *s) {
    for (uint32_t n = 0; n < 16; ++n) {
        RequestBlock block{};
        block.count = Capacity;
        uint32_t number = n;
        int r = Dbg_QEVModuleInfo(s, QEVInfo_RequestCoProDesc, &number, &block);
        if (r == QEVError_UnknownCoPro) continue;
        if (r) return r;
        // The answer overwrites count, so it is limited again before it is used to index the
        // block.
        if (block.count > Capacity) block.count = Capacity;
        std::unique_ptr<ZelCoprocessorView> view;
        if (int e = Zel_BuildCoprocessorView(reinterpret_cast<const QEVCoProDesc *>(&block), block.count, view))
            return e;
        Zel_Record(s).copro[n] = std::move(view);
    }
    return 0;
}

// The debugger's view is replaced first and stays replaced even when the target then refuses the
// description. Without DbgCap_CoPro the target is not told.
int describe(ProcessorState *s, int n, const void *description) {
    if (int r = set_description(s, n, description)) return r;
    if (!(s->capabilities & DbgCap_CoPro)) return 0;
    uint32_t number = uint32_t(n);
    if (Dbg_QEVModuleInfo(s, QEVInfo_DescribeCoPro, &number, const_cast<void *>(description)) != 0)
        return ErrMess_CoProInit;
    return 0;
}

// Gives one register a field layout. The view keeps the copy in layouts, and the row's argument
// points at that same copy, so both must change together.
int set_format(ProcessorState *s, int n, int index, const void *fields) {
    ZelCoprocessorView *v = view_of(s, n);
    if (!v) return ErrMess_CoProUnknown;
    if (index < 0 || index > v->highest) return ErrMess_BadReg;
    RegFieldDesc *copy = nullptr;
    // The old layout stays when the copy fails.
    if (int r = RegFmt_CopyList(s, &copy, static_cast<const RegFieldDesc *>(fields))) return r;
    RegFmt_ReleaseList(s, v->layouts[size_t(index)]);
    v->layouts[size_t(index)] = copy;
    v->rows[size_t(index)].formatter = RegFmt_Convert;
    v->rows[size_t(index)].argument = reinterpret_cast<uintptr_t>(copy);
    return 0;
}

// Asks for the readable registers among the first 32: if c0 and c2 are readable, the mask is 5.
int read_coprocessor(ProcessorState *s, uint32_t *out, int n) {
    ZelCoprocessorView *v = view_of(s, n);
    if (!v) return ErrMess_CoProUnknown;
    uint32_t mask = 0;
    for (int i = 0; i <= v->highest && i < 32; ++i)
        if (v->info[size_t(i)] & 0x40000000u) mask |= 1u << i;
    return Dbg_QEVCPRead(s, uint32_t(n), mask, out);
}

int write_coprocessor(ProcessorState *s, int index, const uint32_t *value, int n) {
    ZelCoprocessorView *v = view_of(s, n);
    if (!v) return ErrMess_CoProUnknown;
    // Registers above 31 have no mask bit.
    if (index < 0 || index > v->highest || index > 31) return ErrMess_BadReg;
    if (!(v->info[size_t(index)] & 0x80000000u)) return ErrMess_CoProRegNotWritable;
    return Dbg_QEVCPWrite(s, uint32_t(n), 1u << index, value);
}

// The rows still belong to the view, so the pointer handed out is good only until this
// coprocessor's description is replaced.
int description_rows(ProcessorState *s, const RegisterDesc **out, int *count, const char *, int n) {
    ZelCoprocessorView *v = view_of(s, n);
    if (!v) return ErrMess_CoProUnknown;
    *out = v->rows.data();
    *count = int(v->rows.size());
    return 0;
}

}  // namespace

// The first pass finds the highest register and the second fills the tables, both skipping the
// same bad entries. Where entries overlap, the later one wins. With no usable entry, highest is -1
// and the view is empty. The result is handed over last, so a failure leaves out unchanged.
int Zel_BuildCoprocessorView(const QEVCoProDesc *d, uint32_t available, std::unique_ptr<ZelCoprocessorView> &out) {
    uint32_t count = d->count < available ? d->count : available;
    int highest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const QEVCoProDescEntry &e = d->entries[i];
        if (e.first_register <= e.last_register && e.last_register<MaxRegisters &&int(e.last_register)> highest)
            highest = e.last_register;
    }
    auto view = std::unique_ptr<ZelCoprocessorView>(new (std::nothrow) ZelCoprocessorView);
    if (!view) return ErrMess_OutOfStore;
    try {
        const size_t rows = size_t(highest + 1);
        view->highest = highest;
        view->rows.resize(rows);
        view->info.assign(rows, 0);
        view->names.resize(rows);
        view->layouts.assign(rows, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const QEVCoProDescEntry &e = d->entries[i];
            if (e.first_register > e.last_register || e.last_register >= MaxRegisters) continue;
            // Size and access share one word: a size of 4 that is readable and writable gives
            // 0xC0000004.
            for (uint32_t r = e.first_register; r <= e.last_register; ++r)
                view->info[r] =
                    (e.size & 0x3FFFFFFFu) | (e.access & 1 ? 0x40000000u : 0) | (e.access & 2 ? 0x80000000u : 0);
        }
        for (size_t r = 0; r < rows; ++r) {
            char name[16];
            std::snprintf(name, sizeof name, highest <= 31 ? "c%d" : "c%-3d", int(r));
            view->names[r] = name;
            const uint32_t info = view->info[r];
            const uint32_t size = info & 0x3FFFFFFFu;
            // Bit 0 means readable and bit 1 writable; 0x10 is set on rows after the first.
            // Register 2 with info 0xC0000004 gets 0x13.
            const uint32_t flags = (info >> 30 & 1) | (info >> 31 & 1) << 1 | (r ? 0x10u : 0);
            view->rows[r] = {nullptr, flags, uint32_t(r), size, Zel_CoprocessorWordFormatter, uintptr_t(size)};
        }
        // Pointers are taken once the names are complete. The vector isn't resized afterwards, and
        // moving the unique_ptr leaves the strings where they are.
        for (size_t r = 0; r < rows; ++r) view->rows[r].name = view->names[r].c_str();
    } catch (const std::bad_alloc &) {
        return ErrMess_OutOfStore;
    }
    out = std::move(view);
    return 0;
}

// Nonzero direction turns words into text, zero turns text into words. A size that isn't a
// multiple of 4 is rounded up to whole words, and the odd bytes are in the first one.
int Zel_CoprocessorWordFormatter(ProcessorState *, int direction, char *text, uint32_t *value, uintptr_t size) {
    const size_t words = (size_t(size) + 3) / 4;
    if (direction) {
        std::string s;
        char piece[32];
        for (size_t i = 0; i < words && s.size() + 10 < RegFmt_TextMax; ++i) {
            // For a size of 6, r is 2: the low 16 bits of the first word print as four digits
            // after four spaces, which keeps the columns aligned, and the second word prints in
            // full.
            if (i == 0 && size % 4) {
                const unsigned r = unsigned(size % 4);
                const uint32_t low = value[0] & ((1u << (8 * r)) - 1);
                char format[16];
                std::snprintf(format, sizeof format, "0x%%.%ulx", 2 * r);
                s.append((4 - r) * 2, ' ');
                RegFmt_PrintWord(piece, sizeof piece, format, low);
            } else {
                RegFmt_PrintWord(piece, sizeof piece, i == 0 ? "0x%.8lx" : " %.8lx", value[i]);
            }
            s += piece;
        }
        std::memcpy(text, s.c_str(), s.size() + 1);
        return 0;
    }
    const char *t = text;
    for (size_t i = 0; i < words; ++i) {
        size_t used = 0;
        // Words scanned before a syntax error have already been stored in value.
        if (!RegFmt_ScanWord(t, "%i", &value[i], &used)) return ErrMess_Syntax;
        t += used;
    }
    return 0;
}

// Formats, reads, writes and rows go through view_of, so they answer ErrMess_CoProUnknown until
// fetch, describe or set_description has stored a view for that number.
int Zel_InstallCoprocessorGroup(ProcessorState *s) {
    ProcessorOps &o = s->ops;
    o.FetchCoprocessorDescriptions = fetch;
    o.DescribeCoprocessor = describe;
    o.SetCoprocessorDescription = set_description;
    o.SetCoprocessorFormat = set_format;
    o.ReadCoprocessor = read_coprocessor;
    o.WriteCoprocessorRegister = write_coprocessor;
    o.CoprocessorDescription = description_rows;
    return 0;
}
