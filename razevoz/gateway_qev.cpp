// The gateway's procedure vector: entry checks, result conventions, the
// cold open and close of a probe session, Info and error texts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "dbg/semihost/semihost.h"
#include "gateway.h"
#include "gateway_exports.h"
#include "gui/core/ui_services.h"
#include "platform/dynlib.h"
#include "runtime/toolconf.h"

int razevoz_jtag_index = 2;
// Running totals for both directions: ReadProc and WriteProc add their counts and pass a pointer
// to this record to the progress callback when one is set. Opening or closing a session here does
// not reset them.
razevoz_progress razevoz_the_progress;
razevoz_progress_fn razevoz_progress_function = nullptr;
razevoz_yield_fn razevoz_yield_function = nullptr;
uintptr_t razevoz_yield_context = 0;
// The last non-null store handed to OpenAgentProc or OpenProc. It is borrowed and not freed here,
// and later calls look settings up in it again, so it has to stay valid as long as this points at
// it.
zel::toolconf_table *razevoz_config = nullptr;
// Set once a cold open has succeeded and cleared by close_session().
std::string razevoz_open_address;
// Atomic because QEVSignal_Stop may read it from a signal handler. It turns true at the end of a
// cold open and false in free_records().
std::atomic<bool> razevoz_session_open{false};

namespace {

// While this is false QEVInfo_Modules reports one module; true adds a second descriptor for JOX.
bool g_jox = false;

// Success stays 0 and other internal codes move up by 256, so internal code 3 leaves the vector as
// 259. Apply it once to internal codes; QEVError values are returned as they are.
int32_t code(int internal) { return internal ? 256 + internal : 0; }
// Keeps the low 32 bits of a pointer. Besides the log lines, it serves Info calls whose argument
// is a number carried in the pointer itself.
uint32_t low(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
// A null destination is accepted and the value dropped, so an Info case that answers through arg1
// still returns its result code.
void put(void *p, uint32_t v) {
    if (p) *static_cast<uint32_t *>(p) = v;
}
// Null reads as 0, which lets the log lines print a count before the entry checks have looked at
// the pointer.
uint32_t get(const void *p) { return p ? *static_cast<const uint32_t *>(p) : 0; }

// Folds three cases into null: no store, no such entry and an empty value. Callers need one test
// for a setting that is not configured.
const char *lookup(const char *name) {
    const char *v = razevoz_config ? zel::toolconf_lookup(razevoz_config, name) : nullptr;
    return v && *v ? v : nullptr;
}

// The first letter decides, in either case; a missing or empty BYTESEX counts as little-endian.
bool big_endian_store() {
    const char *b = lookup("BYTESEX");
    return b && (b[0] == 'B' || b[0] == 'b');
}

// Drops the host's records without talking to the probe. The semihost state goes first because its
// pointer lives in the session record. A second call finds null pointers and frees nothing.
void free_records() {
    if (razevoz_the_session) {
        razevoz_semihost_free(razevoz_the_session->semihost);
        delete razevoz_the_session;
        razevoz_the_session = nullptr;
    }
    delete razevoz_the_connection;
    razevoz_the_connection = nullptr;
    razevoz_session_open = false;
    razevoz_run_state = 0;
}

// The probe's session is ended while the connection record still exists; free_records() comes last
// because it deletes that record. Without a connection the end step is skipped and the other state
// is still cleared, so CloseProc can call this with nothing open.
void close_session() {
    razevoz_last_error.clear();
    razevoz_free_points();
    if (razevoz_the_connection) razevoz_end_session(razevoz_the_connection, 1);
    razevoz_reset_cp15();
    razevoz_clear_messages();
    razevoz_open_address.clear();
    free_records();
}

// Contacts no probe: it zeroes the agent handle, remembers the store for OpenProc and answers with
// the byte order.
int32_t OpenAgentProc(QEVHandle *agent, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *,
                      void *) {
    razevoz_log("Razevoz: OpenAgentProc called with type = %u\n", type);
    if (agent) *agent = 0;
    // A null config keeps the store from an earlier call.
    if (config) razevoz_config = config;
    g_jox = false;  // no trace macrocell is recognised
    // Read directly and not through lookup(), because absent and empty differ here: an absent
    // BYTESEX returns 0, while an empty one reaches the last line and gives QEV_LittleEndian.
    const char *b = razevoz_config ? zel::toolconf_lookup(razevoz_config, "BYTESEX") : nullptr;
    if (!b) return 0;
    return (b[0] == 'B' || b[0] == 'b') ? QEV_BigEndian : QEV_LittleEndian;
}

int32_t CloseAgentProc(QEVHandle agent) {
    razevoz_log("Razevoz: CloseAgentProc called with agent = 0x%x\n", uint32_t(agent));
    return 0;
}

// A cold open creates the records, reads the settings, loads the core's configuration file, starts
// the probe, loads the coprocessor descriptions and then marks the session open. Failures before
// the start undo their work with free_records(); from the start onward they go through
// close_session(), which also ends the probe's session.
int32_t OpenProc(QEVHandle module, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host, void *) {
    razevoz_log("Razevoz: ICE_QEV_OPEN called with module = 0x%x, type = %u\n", uint32_t(module), type);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    // A warm restart returns before any session state is touched, so the connection, the points
    // and the settings stay as they were.
    if (type & QEVOpen_WarmBit) {
        razevoz_log("Razevoz: Open was warm restart\n");
        return 0;
    }
    // The globals hold one session at a time. Without this close the old records would be
    // overwritten and leaked further down.
    if (razevoz_the_session) close_session();
    auto *s = new (std::nothrow) razevoz_session;
    auto *c = new (std::nothrow) razevoz_connection;
    // Nothrow new gives null on failure and deleting null does nothing, so both can be deleted
    // whichever one failed.
    if (!s || !c) {
        delete s;
        delete c;
        return QEVError_SoftInitialiseError;
    }
    s->host = host;
    s->semihost = razevoz_semihost_new(host);
    // From here the globals own both records, which is why later failures release them through
    // free_records() and not with delete.
    razevoz_the_session = s;
    razevoz_the_connection = c;
    razevoz_last_error.clear();
    razevoz_run_state = 0;
    if (config) razevoz_config = config;
    razevoz_semihost_allow_commands(s->semihost, zel::toolconf_parse_bool(lookup(SEMIHOST_COMMANDS_KEY), 0));
    // The probe's address may come from the environment when the store has none.
    const char *address = lookup("ETHERNETTARGET");
    if (!address && (address = std::getenv("ETHERNETTARGET")) && !*address) address = nullptr;
    const char *core = lookup("Razevoz_EmulatedCore");
    if (!address || !core) {
        free_records();
        return QEVError_UnableToInitialise;
    }
    c->timeout_ms = int(zel::toolconf_get_int(razevoz_config, "Razevoz_Timeout", 10000));
    void *dll = nullptr;
    uint32_t version = 0;
    // The null owner keeps message boxes away during an open, and unload 0 leaves the library
    // loaded with its handle in dll. On failure dll is null, so the records are all there is to
    // free.
    if (int rc = razevoz_check_config_dll(nullptr, core, 0, &version, &dll)) {
        free_records();
        return code(rc);
    }
    const bool big = big_endian_store();
    s->little_endian = big ? 0 : 1;
    // Own copies, so the start does not depend on storage that belongs to the store or the
    // environment. addr is also what razevoz_open_address receives at the end.
    std::string addr = address, core_name = core;
    razevoz_free_points();
    razevoz_reset_run_pacing();
    int rc = razevoz_start_session(c, addr.c_str(), core_name.c_str(), 1, s->little_endian);
    if (!rc) {
        // Taken from the same setting as little_endian so that the two agree: a big-endian store
        // gives little_endian 0 and a swap flag of true.
        razevoz_byte_swap = big;
        // The new record may already say that semihosting is on; this brings the probe in line
        // with it.
        if (s->semihost_on) razevoz_set_semihosting(s, 1);
        // The coprocessor descriptions come from the core's file; then it goes.
        rc = razevoz_load_coprocessors(dll);
    } else {
        // On a successful start the coprocessor loader takes dll over, so a failed start has to
        // release it here.
        zel::dl_free(dll);
    }
    if (rc) {
        // rc is kept across the close, so the host is told about the failed open and not about
        // anything that happens while closing.
        close_session();
        return code(rc);
    }
    razevoz_comms_state(&s->comms_on);
    // Set after the start and the coprocessor load have both succeeded. Until then QEVSignal_Stop
    // is answered with QEVError_UnimplementedMessage.
    razevoz_session_open = true;
    razevoz_open_address = addr;
    return 0;
}

int32_t CloseProc(QEVHandle module) {
    razevoz_log("Razevoz: QEV_CloseProc called with module = 0x%x\n", uint32_t(module));
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    close_session();
    return 0;
}

// Picks the transfer routine by access: 1 and 9 read bytes, 2 and 10 halfwords, 4 is refused and
// other values read words. The count is both input and output.
int32_t ReadProc(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    razevoz_log("Razevoz: ICE_QEV_readproc called with module = 0x%x, source = %u, dest = %u, nbytes = %u\n",
                uint32_t(module), address, low(buffer), get(count));
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    // The count pointer is required; a null buffer is accepted when the count is 0.
    if (!count || (!buffer && *count)) return QEVError_Error;
    if (access == 4) return QEVError_UnimplementedType;
    auto *b = static_cast<uint8_t *>(buffer);
    int rc;
    if (!*count) rc = 0;
    else if (access == 1 || access == 9) rc = razevoz_read_memory(razevoz_the_connection, address, *count, b, 1);
    else if (access == 2 || access == 10) rc = razevoz_read_halfwords(address, b, count);
    else rc = razevoz_read_words(address, b, count);
    if (rc) return code(rc);
    // The halfword and word routines receive the count pointer itself, so the total grows by what
    // the count holds after the read. A failed read has already returned and adds nothing.
    razevoz_the_progress.read += *count;
    if (razevoz_progress_function) razevoz_progress_function(&razevoz_the_progress);
    return 0;
}

int32_t WriteProc(QEVHandle module, const void *buffer, uint32_t address, uint32_t *count, uint32_t access) {
    razevoz_log("Razevoz: ICE_QEV_writeproc called with module = 0x%x, source = %u, dest = %u, nbytes = %u\n",
                uint32_t(module), low(buffer), address, get(count));
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!count || (!buffer && *count)) return QEVError_Error;
    // Unlike ReadProc, which treats unlisted access values as words, this passes them on with
    // width 0 and leaves the decision to razevoz_write_memory.
    int width;
    switch (access) {
    case 0:
    case 3:
    case 8:
    case 11: width = 4; break;
    case 1:
    case 9: width = 1; break;
    case 2:
    case 10: width = 2; break;
    case 4: return QEVError_UnimplementedType;
    default: width = 0;
    }
    int rc = *count ? razevoz_write_memory(razevoz_the_connection, address, *count,
                                           static_cast<const uint8_t *>(buffer), width)
                    : 0;
    razevoz_the_progress.written += *count;
    if (razevoz_progress_function) razevoz_progress_function(&razevoz_the_progress);
    return code(rc);
}

// One entry serves two modules. For the core, mode is a processor mode; for JOX the same argument
// is a register bank from 0 to 7. Results are packed, one word per mask bit from the lowest up, so
// values needs as many words as the mask has bits set.
int32_t CPUReadProc(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPUread called with module = 0x%x, mode = %u, mask = %u\n", uint32_t(module), mode,
                mask);
    if (module != kRazevozCore && module != kRazevozJox) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    // An empty mask transfers nothing, so a null array is accepted with it.
    if (!values && mask) return QEVError_Error;
    return code(module == kRazevozCore ? ReadRegisters(mode, mask, values) : ReadJOXRegisters(mode, mask, values));
}

int32_t CPUWriteProc(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPUwrite called with module = 0x%x, mode = %u, mask = %u\n", uint32_t(module), mode,
                mask);
    if (module != kRazevozCore && module != kRazevozJox) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!values && mask) return QEVError_Error;
    // The final 1 asks WriteRegisters to reset the comms channel when the mask includes the pc
    // bit.
    return code(module == kRazevozCore ? WriteRegisters(razevoz_the_session, mode, mask, values, 1)
                                       : WriteJOXRegisters(mode, mask, values));
}

int32_t CPReadProc(QEVHandle module, uint32_t cp, uint32_t mask, uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPread called with module = 0x%x, CPnum = %u, mask = %u\n", uint32_t(module), cp,
                mask);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!values && mask) return QEVError_Error;
    // The first argument gives the direction: 1 reads into values, 0 in CPWriteProc writes from
    // them.
    return code(razevoz_coprocessor_registers(1, cp, mask, values));
}

int32_t CPWriteProc(QEVHandle module, uint32_t cp, uint32_t mask, const uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPwrite called with module = 0x%x, CPnum = %u, mask = %u\n", uint32_t(module), cp,
                mask);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!values && mask) return QEVError_Error;
    // The shared routine takes one non-const pointer for both directions, hence the cast on a
    // write.
    return code(razevoz_coprocessor_registers(0, cp, mask, const_cast<uint32_t *>(values)));
}

int32_t SetBreakProc(QEVHandle module, uint32_t address, uint32_t type, uint32_t bound, uintptr_t,
                     QEVHandle *out_point) {
    razevoz_log("Razevoz: ICE_QEV_setbreak called with module = 0x%x, address = %u, type = %u, bound = %u\n",
                uint32_t(module), address, type, bound);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_session || !razevoz_the_connection) return code(RZ_NO_SESSION);
    uint32_t handle = 0;
    int rc = razevoz_set_break(razevoz_the_session, address, type, 0, &handle);
    // The handle is passed out on success; after a failure the caller's variable keeps its old
    // value.
    if (!rc && out_point) *out_point = handle;
    return code(rc);
}

// Breakpoints and watchpoints share one list and one way out.
int32_t clear_host_point(QEVHandle module, QEVHandle point) {
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_session || !razevoz_the_connection) return code(RZ_NO_SESSION);
    // QEVHandle can be wider than the 32-bit handles of the point list. Without this test
    // 0x100000001 would be cut to 1 and clear a different point.
    if (point > 0xFFFFFFFFu) return code(RZ_NO_POINT);
    return code(razevoz_clear_point(razevoz_the_session, 0, uint32_t(point)));
}

int32_t ClearBreakProc(QEVHandle module, QEVHandle point) {
    razevoz_log("Razevoz: ICE_QEV_clearbreak called with module = 0x%x, handle = %u\n", uint32_t(module),
                uint32_t(point));
    return clear_host_point(module, point);
}

int32_t SetWatchProc(QEVHandle module, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound, uintptr_t,
                     QEVHandle *out_point) {
    razevoz_log(
        "Razevoz : ICE_QEV_setwatch called with module = 0x%x, address = %u, type = %u, datatype = %u, bound = "
        "%u\n",
        uint32_t(module), address, type, data_type, bound);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    // Tested before the session, so an unsupported type gets the same answer whether or not a
    // session is open.
    if (type != 0 && type != 7) return QEVError_UnimplementedMessage;
    if (!razevoz_the_session || !razevoz_the_connection) return code(RZ_NO_SESSION);
    uint32_t handle = 0;
    int rc = razevoz_set_watch(razevoz_the_session, address, type, data_type, bound, &handle);
    if (!rc && out_point) *out_point = handle;
    return code(rc);
}

int32_t ClearWatchProc(QEVHandle module, QEVHandle point) {
    razevoz_log("Razevoz: ICE_QEV_clearwatch called with module = 0x%x, handle = %u\n", uint32_t(module),
                uint32_t(point));
    return clear_host_point(module, point);
}

// Turns a stop reason into the host's result. The point handle is written for reasons from
// RZ_STOP_HW_BREAK to RZ_STOP_WATCH; for others out_point is left alone. The range test relies on
// the order of those constants, so a new reason placed between them would count as a point stop.
int32_t stop_result(int reason, uint32_t point, QEVHandle *out_point) {
    if (reason >= RZ_STOP_HW_BREAK && reason <= RZ_STOP_WATCH && out_point) *out_point = point;
    return razevoz_stop_code_to_qev(reason, nullptr);
}

int32_t ExecuteProc(QEVHandle agent, QEVHandle *module, uint8_t stop_others, QEVHandle *out_point) {
    razevoz_log("Razevoz: ICE_QEV_execute called with agent = 0x%x, stop_others = %u\n", uint32_t(agent),
                unsigned(stop_others));
    // The module comes by pointer here, so null is refused along with a foreign handle.
    if (!module || *module != kRazevozCore) return QEVError_BadModuleHandle;
    if (stop_others) return QEVError_UnimplementedMessage;
    if (!razevoz_the_session || !razevoz_the_connection) return code(RZ_NO_SESSION);
    uint32_t point = 0;
    int reason = razevoz_execute(razevoz_the_session, &point);
    return stop_result(reason, point, out_point);
}

int32_t StepProc(QEVHandle agent, QEVHandle *module, uint8_t stop_others, uint32_t count, QEVHandle *out_point) {
    razevoz_log("Razevoz: ICE_QEV_step called with agent = 0x%x, stop_others = %u, ninstr = %u\n", uint32_t(agent),
                unsigned(stop_others), count);
    if (!module || *module != kRazevozCore) return QEVError_BadModuleHandle;
    // A step of zero instructions gets the same refusal as a request to stop other modules.
    if (stop_others || count == 0) return QEVError_UnimplementedMessage;
    if (!razevoz_the_session || !razevoz_the_connection) return code(RZ_NO_SESSION);
    uint32_t point = 0;
    int reason = razevoz_step(razevoz_the_session, count, &point);
    // For a step, having no particular reason to stop is changed to 0 before translation.
    // ExecuteProc passes that reason on unchanged.
    if (reason == RZ_STOP_NO_REASON) reason = 0;
    return stop_result(reason, point, out_point);
}

// The comms channel handlers of one direction.
int32_t comms_handler(razevoz_session *s, bool to_host, void *handler, void *context) {
    const bool registered = to_host ? s->to_host != nullptr : s->from_host != nullptr;
    // A direction holds one handler. To replace it the host first passes null, which removes the
    // old one, and then registers the new one.
    if (registered && handler) return code(RZ_COMMS_IN_USE);
    // Worked out before the slot is overwritten, since afterwards the old handler can no longer be
    // seen.
    const bool removing = registered && !handler;
    if (to_host) {
        s->to_host = reinterpret_cast<razevoz_to_host_fn>(handler);
        s->to_host_context = reinterpret_cast<uintptr_t>(context);
    } else {
        s->from_host = reinterpret_cast<razevoz_from_host_fn>(handler);
        s->from_host_context = reinterpret_cast<uintptr_t>(context);
    }
    // Called after the slot is updated, so the switch finds the new handler, or null, already in
    // the session.
    return code(razevoz_comms_switch(s, to_host, removing));
}

// An unknown coprocessor has a QEV code of its own; other results take the usual shift by 256.
int32_t coprocessor_answer(int rc) { return rc == RZ_UNKNOWN_COPRO ? QEVError_UnknownCoPro : code(rc); }

// The two pointers change meaning with type: a place for the answer (put), a number to read (get),
// a number held in the pointer itself (low), or a handler with its context. Check the case before
// changing how an argument is used; reading a carried number as an address would crash.
int32_t InfoProc(QEVHandle, uint32_t type, void *arg1, void *arg2) {
    if (type == QEVSignal_Stop) {
        // May run in a signal handler: only the atomic run state changes;
        // the run loop logs it.
        if (!razevoz_session_open) return QEVError_UnimplementedMessage;
        razevoz_run_state = 1;
        razevoz_stop_signalled = true;
        return 0;
    }
    razevoz_log("Razevoz: ICE_QEV_info called with type = %u, *arg1 = %u, *arg2 = %u\n", type, low(arg1), low(arg2));
    // Null when no session is open. Cases that use it test it first, while fixed answers such as
    // QEVInfo_Target work without a session.
    razevoz_session *s = razevoz_the_session;
    switch (type) {
    case QEVInfo_Target:
        razevoz_log("Razevoz: QEVInfo_Target called\n");
        put(arg1, 0x19010);
        return 0;
    case QEVInfo_Points:
        razevoz_log("Razevoz: QEVInfo_Points called\n");
        put(arg1, 0x1FC);
        return 0;
    case QEVInfo_Step:
        razevoz_log("Razevoz: QEVInfo_Step called\n");
        put(arg1, 0);
        return 0;
    case QEVInfo_SemiHosting: razevoz_log("Razevoz: QEVInfo_SemiHosting called\n"); return 0;
    case QEVInfo_CoPro: razevoz_log("Razevoz: QEVInfo_CoPro called\n"); return 0;
    case QEVInfo_SetTopMem:
        razevoz_log("Razevoz: QEVInfo_SetTopMem called with arg1 = %u\n", low(arg1));
        if (!s) return QEVError_UnimplementedMessage;
        razevoz_semihost_set_top(s->semihost, low(arg1));
        return 0;
    case QEVInfo_Modules: {
        // On entry *arg1 is the room in the arg2 array and on return it is the number of
        // descriptors written. With no room or no array it returns how many there are, so a host
        // can ask first and allocate afterwards. With one module and room for 5, one descriptor is
        // written and *arg1 becomes 1.
        uint32_t capacity = get(arg1);
        razevoz_log("Razevoz: QEVInfo_Modules called with arg1 = %u and arg2 = %u\n", capacity, get(arg2));
        const uint32_t n = g_jox ? 2 : 1;
        if (capacity && arg2) {
            auto *d = static_cast<QEVModuleDesc *>(arg2);
            uint32_t written = std::min(capacity, n);
            // Clears just the descriptors about to be filled, so bytes not set below read as zero.
            std::memset(d, 0, sizeof(QEVModuleDesc) * written);
            std::strcpy(d[0].type, "ZEL");
            const char *core = lookup("Razevoz_EmulatedCore");
            // At most four characters of the core's name are copied: abcdef is reported as abcd.
            std::strncpy(d[0].name, core ? core : "", 4);
            d[0].handle = kRazevozCore;
            if (written > 1) {
                std::strcpy(d[1].type, "JOX");
                std::strcpy(d[1].name, "JOX");
                d[1].handle = kRazevozJox;
            }
            put(arg1, written);
        } else {
            put(arg1, n);
        }
        return 0;
    }
    case QEVInfo_CP15CacheSelection:
        razevoz_log("Razevoz: QEVInfo_CP15CacheSelection called\n");
        return razevoz_cp15_cache_known() ? 0 : QEVError_UnimplementedMessage;
    case QEVInfo_CP15CurrentMemoryArea:
        razevoz_log("Razevoz: QEVInfo_CP15CurrentMemoryArea called\n");
        return razevoz_cp15_area_known() ? 0 : QEVError_UnimplementedMessage;
    case QEVVector_Catch:
        razevoz_log("Razevoz: QEVVector_Catch called with arg1 = %u\n", low(arg1));
        if (!s) return QEVError_UnimplementedMessage;
        // Keeps the low nine bits, so 0xFFFF is stored as 0x1FF.
        s->vector_catch = low(arg1) & 0x1FF;
        return 0;
    case QEVSemiHosting_SetState: {
        razevoz_log("Razevoz: QEVSemiHosting_SetState called with arg1 = %u\n", low(arg1));
        if (!s || !razevoz_the_connection) return QEVError_UnimplementedMessage;
        // The pointer's value is the switch: null turns semihosting off and anything else turns it
        // on. The probe is contacted when the state really changes.
        const uint32_t on = arg1 ? 1 : 0;
        return on != s->semihost_on ? code(razevoz_set_semihosting(s, int(on))) : 0;
    }
    case QEVSemiHosting_GetState:
        razevoz_log("Razevoz: QEVSemiHosting_GetState called\n");
        if (!s) return QEVError_UnimplementedMessage;
        put(arg1, s->semihost_on);
        return 0;
    case QEVSemiHosting_SetVector: {
        razevoz_log("Razevoz: QEVSemiHosting_SetVector called with arg1 = %u\n", low(arg1));
        if (!s || !razevoz_the_connection) return QEVError_UnimplementedMessage;
        const bool was_on = s->semihost_on != 0;
        // Semihosting goes off while semihost_trap still holds the old address and comes back on
        // after the new one is stored. If switching off fails, the old vector stays in force.
        if (was_on) {
            if (int rc = razevoz_set_semihosting(s, 0)) return code(rc);
        }
        s->semihost_vector = low(arg1);
        // A vector of 0 selects the default, 8 bytes above the vector base: a base of 0xFFFF0000
        // gives a trap at 0xFFFF0008. semihost_vector keeps the 0, so QEVSemiHosting_GetVector
        // returns what the host asked for.
        s->semihost_trap = s->semihost_vector ? s->semihost_vector : s->vector_base + 8;
        return was_on ? code(razevoz_set_semihosting(s, 1)) : 0;
    }
    case QEVSemiHosting_GetVector:
        razevoz_log("Razevoz: QEVSemiHosting_GetVector called\n");
        if (!s) return QEVError_UnimplementedMessage;
        put(arg1, s->semihost_vector);
        return 0;
    case QEVCommsChannel_ToHost:
        razevoz_log("Razevoz: QEVCommsChannel_ToHost called\n");
        if (!s) return QEVError_UnimplementedMessage;
        return comms_handler(s, true, arg1, arg2);
    case QEVCommsChannel_FromHost:
        razevoz_log("Razevoz: QEVCommsChannel_FromHost called\n");
        if (!s) return QEVError_UnimplementedMessage;
        return comms_handler(s, false, arg1, arg2);
    case QEVInfo_GetCP15CacheSelected:
        razevoz_log("Razevoz: QEVInfo_GetCP15CacheSelected called\n");
        if (!razevoz_cp15_cache_known()) return QEVError_UnimplementedMessage;
        put(arg1, razevoz_cp15_cache_selected);
        return 0;
    case QEVInfo_SetCP15CacheSelected:
        razevoz_log("Razevoz: QEVInfo_SetCP15CacheSelected called with arg1 = %u\n", low(arg1));
        if (!razevoz_cp15_cache_known()) return QEVError_UnimplementedMessage;
        razevoz_cp15_cache_selected = low(arg1);
        return 0;
    case QEVInfo_GetCP15CurrentMemoryArea:
        razevoz_log("Razevoz: QEVInfo_GetCP15CurrentMemoryArea called\n");
        if (!razevoz_cp15_area_known()) return QEVError_UnimplementedMessage;
        put(arg1, razevoz_cp15_area_selected);
        return 0;
    case QEVInfo_SetCP15CurrentMemoryArea:
        razevoz_log("Razevoz: QEVInfo_SetCP15CurrentMemoryArea called with arg1 = %u\n", low(arg1));
        if (!razevoz_cp15_area_known()) return QEVError_UnimplementedMessage;
        razevoz_cp15_area_selected = low(arg1);
        return 0;
    case QEVInfo_DescribeCoPro:
        razevoz_log("Razevoz: QEVInfo_DescribeCoPro called with arg2 = %u\n", get(arg2));
        if (!razevoz_the_connection) return code(RZ_NO_SESSION);
        return coprocessor_answer(razevoz_send_coprocessor(static_cast<const QEVCoProDesc *>(arg2), low(arg1)));
    case QEVInfo_RequestCoProDesc:
        razevoz_log("Razevoz: QEVInfo_RequestCoProDesc called\n");
        if (!razevoz_the_connection) return code(RZ_NO_SESSION);
        return coprocessor_answer(razevoz_request_coprocessor(static_cast<QEVCoProDesc *>(arg2), low(arg1)));
    case QEVInfo_GetLoadSize:
        razevoz_log("Razevoz: QEVInfo_GetLoadSize called\n");
        put(arg1, 0x8000);
        return 0;
    case QEV_Set_Cmdline:
        // Null is replaced for the log line because %s needs a string; the semihost call below
        // receives the original pointer.
        razevoz_log("Razevoz: QEV_Set_Cmdline with command = %s\n", arg1 ? static_cast<const char *>(arg1) : "");
        if (!s) return QEVError_UnimplementedMessage;
        razevoz_semihost_set_cmdline(s->semihost, static_cast<const char *>(arg1));
        return 0;
    case QEVInfo_Log:
        razevoz_log("Razevoz: QEVInfo_Log called\n");
        if (!s) return QEVError_UnimplementedMessage;
        put(arg1, s->log_flags);
        return 0;
    case QEVInfo_SetLog:
        razevoz_log("Razevoz: QEVInfo_SetLog called with arg1 = %u\n", low(arg1));
        if (!s) return QEVError_UnimplementedMessage;
        s->log_flags = low(arg1);
        return 0;
    default: razevoz_log("Razevoz: QEVInfoProc called with unknown type\n"); return QEVError_UnimplementedMessage;
    }
}

// Returns the number of bytes stored, terminator included, or 0 when there is no text or no room.
// A ten-character text with size 4 is cut to three characters and returns 4.
int32_t ErrMessProc(QEVHandle agent, char *buffer, uint32_t size, int32_t number) {
    razevoz_log("Razevoz: ICE_QEV_errmess called with agent = 0x%x, errnum = %d\n", uint32_t(agent), number);
    const char *text = razevoz_error_text(number);
    if (!text || !buffer || size == 0) return 0;
    size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return int32_t(n + 1);
}

// No exception leaves the vector.
template <auto F, typename... A>
int32_t guarded(A... args) {
    // F is a template argument, so each entry becomes a plain function whose address fits a vector
    // slot. Running out of memory gets its own code; other exceptions are reported as RZ_COMMS.
    try {
        return F(args...);
    } catch (const std::bad_alloc &) {
        return code(RZ_NO_MEMORY);
    } catch (...) {
        return code(RZ_COMMS);
    }
}

// Built once by a lambda called on the spot, so the table can stay const. v starts zeroed, which
// leaves a slot that is not assigned null. The argument types are spelled out because each
// wrapper's signature has to match its slot.
const QEVProcVec kVector = [] {
    QEVProcVec v{};
    // Eight bytes are the seven letters and the terminator.
    std::memcpy(v.name, "Razevoz", 8);
    v.OpenAgent =
        guarded<OpenAgentProc, QEVHandle *, uint32_t, zel::toolconf_table *, const QEVHostOSInterface *, void *>;
    v.CloseAgent = guarded<CloseAgentProc, QEVHandle>;
    v.Open = guarded<OpenProc, QEVHandle, uint32_t, zel::toolconf_table *, const QEVHostOSInterface *, void *>;
    v.Close = guarded<CloseProc, QEVHandle>;
    v.Read = guarded<ReadProc, QEVHandle, uint32_t, void *, uint32_t *, uint32_t>;
    v.Write = guarded<WriteProc, QEVHandle, const void *, uint32_t, uint32_t *, uint32_t>;
    v.CPURead = guarded<CPUReadProc, QEVHandle, uint32_t, uint32_t, uint32_t *>;
    v.CPUWrite = guarded<CPUWriteProc, QEVHandle, uint32_t, uint32_t, const uint32_t *>;
    v.CPRead = guarded<CPReadProc, QEVHandle, uint32_t, uint32_t, uint32_t *>;
    v.CPWrite = guarded<CPWriteProc, QEVHandle, uint32_t, uint32_t, const uint32_t *>;
    v.SetBreak = guarded<SetBreakProc, QEVHandle, uint32_t, uint32_t, uint32_t, uintptr_t, QEVHandle *>;
    v.ClearBreak = guarded<ClearBreakProc, QEVHandle, QEVHandle>;
    v.SetWatch = guarded<SetWatchProc, QEVHandle, uint32_t, uint32_t, uint32_t, uint32_t, uintptr_t, QEVHandle *>;
    v.ClearWatch = guarded<ClearWatchProc, QEVHandle, QEVHandle>;
    v.Execute = guarded<ExecuteProc, QEVHandle, QEVHandle *, uint8_t, QEVHandle *>;
    v.Step = guarded<StepProc, QEVHandle, QEVHandle *, uint8_t, uint32_t, QEVHandle *>;
    v.Info = guarded<InfoProc, QEVHandle, uint32_t, void *, void *>;
    v.ErrMess = guarded<ErrMessProc, QEVHandle, char *, uint32_t, int32_t>;
    return v;
}();

}  // namespace

// The table has static storage: callers may keep the pointer and must not free it.
const QEVProcVec *razevoz_vector() { return &kVector; }

// Loads the core's configuration library, checks it by its version function and hands it over or
// lets it go. A null owner makes failures silent.
int razevoz_check_config_dll(zel::gui::UiServices *owner, const char *core, int unload, uint32_t *version,
                             void **module) {
    // Cleared first, so every failure leaves the caller with null.
    if (module) *module = nullptr;
    if (!core || !*core) return RZ_NO_CONFIG;
    std::string name = std::string("gate_") + core + ".gcf";
    // The whole name is lowered, so core Ab7 looks for gate_ab7.gcf. The cast matters because
    // tolower is undefined for negative char values.
    for (char &ch : name) ch = char(std::tolower((unsigned char)ch));
    auto tell = [&](const char *format) {
        if (!owner) return;
        char text[400];
        std::snprintf(text, sizeof text, format, name.c_str());
        owner->MessageBox(text, "Error", zel::gui::MB_OK | zel::gui::MB_ICONEXCLAMATION);
    };
    // The name comes from the probe's list: it never names a folder.
    void *dll = name.find('/') == std::string::npos ? zel::dl_load(name.c_str()) : nullptr;
    if (!dll) {
        tell("Failed to find configuration file (%s)");
        return RZ_NO_CONFIG;
    }
    using version_fn = uint32_t (*)();
    // This symbol marks a library as a configuration file; one that loads without it is released
    // and reported as RZ_BAD_CONFIG.
    auto fn = reinterpret_cast<version_fn>(zel::dl_symbol(dll, "WhatVersionOfRazevozConfigDLL"));
    if (!fn) {
        zel::dl_free(dll);
        tell("Configuration file (%s) was invalid");
        return RZ_BAD_CONFIG;
    }
    // fn points into the library, so the call has to come before any dl_free.
    uint32_t v = fn();
    if (version) *version = v;
    // With unload set, or nowhere to put the handle, the call was just a check. Otherwise the
    // caller now owns the handle and has to free it.
    if (unload || !module) zel::dl_free(dll);
    else *module = dll;
    return 0;
}
