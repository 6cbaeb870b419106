// The gateway's procedure vector: entry checks, result conventions, the
// cold open and close of a probe session, Info and error texts.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "gateway.h"
#include "gateway_exports.h"
#include "gui/core/ui_services.h"
#include "platform/dynlib.h"
#include "razevoz/semihost.h"
#include "runtime/toolconf.h"

int razevoz_jtag_index = 2;
razevoz_progress razevoz_the_progress;
razevoz_progress_fn razevoz_progress_function = nullptr;
razevoz_yield_fn razevoz_yield_function = nullptr;
uintptr_t razevoz_yield_context = 0;
zel::toolconf_table *razevoz_config = nullptr;
std::string razevoz_open_address;
std::atomic<bool> razevoz_session_open{false};

namespace {

bool g_jox = false;

int32_t code(int internal) { return internal ? 256 + internal : 0; }
uint32_t low(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
void put(void *p, uint32_t v) {
    if (p) *static_cast<uint32_t *>(p) = v;
}
uint32_t get(const void *p) { return p ? *static_cast<const uint32_t *>(p) : 0; }

const char *lookup(const char *name) {
    const char *v = razevoz_config ? zel::toolconf_lookup(razevoz_config, name) : nullptr;
    return v && *v ? v : nullptr;
}

bool big_endian_store() {
    const char *b = lookup("BYTESEX");
    return b && (b[0] == 'B' || b[0] == 'b');
}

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

void close_session() {
    razevoz_last_error.clear();
    if (razevoz_the_connection) razevoz_end_session(razevoz_the_connection, 1);
    razevoz_clear_messages();
    razevoz_open_address.clear();
    free_records();
}

int32_t OpenAgentProc(QEVHandle *agent, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *,
                      void *) {
    razevoz_log("Razevoz: OpenAgentProc called with type = %u\n", type);
    if (agent) *agent = 0;
    if (config) razevoz_config = config;
    g_jox = false;  // no trace macrocell is recognised
    const char *b = razevoz_config ? zel::toolconf_lookup(razevoz_config, "BYTESEX") : nullptr;
    if (!b) return 0;
    return (b[0] == 'B' || b[0] == 'b') ? QEV_BigEndian : QEV_LittleEndian;
}

int32_t CloseAgentProc(QEVHandle agent) {
    razevoz_log("Razevoz: CloseAgentProc called with agent = 0x%x\n", uint32_t(agent));
    return 0;
}

int32_t OpenProc(QEVHandle module, uint32_t type, zel::toolconf_table *config, const QEVHostOSInterface *host, void *) {
    razevoz_log("Razevoz: ICE_QEV_OPEN called with module = 0x%x, type = %u\n", uint32_t(module), type);
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (type & QEVOpen_WarmBit) {
        razevoz_log("Razevoz: Open was warm restart\n");
        return 0;
    }
    if (razevoz_the_session) close_session();
    auto *s = new (std::nothrow) razevoz_session;
    auto *c = new (std::nothrow) razevoz_connection;
    if (!s || !c) {
        delete s;
        delete c;
        return QEVError_SoftInitialiseError;
    }
    s->host = host;
    s->semihost = razevoz_semihost_new(host);
    razevoz_the_session = s;
    razevoz_the_connection = c;
    razevoz_last_error.clear();
    razevoz_run_state = 0;
    if (config) razevoz_config = config;
    const char *address = lookup("ETHERNETTARGET");
    const char *core = lookup("Razevoz_EmulatedCore");
    if (!address || !core) {
        free_records();
        return QEVError_UnableToInitialise;
    }
    c->timeout_ms = int(zel::toolconf_get_int(razevoz_config, "Razevoz_Timeout", 10000));
    void *dll = nullptr;
    uint32_t version = 0;
    if (int rc = razevoz_check_config_dll(nullptr, core, 0, &version, &dll)) {
        free_records();
        return code(rc);
    }
    const bool big = big_endian_store();
    s->little_endian = big ? 0 : 1;
    std::string addr = address, core_name = core;
    int rc = razevoz_start_session(c, addr.c_str(), core_name.c_str(), 1, s->little_endian);
    if (!rc) razevoz_byte_swap = big;
    // The coprocessor descriptions come from the core's file; then it goes.
    zel::dl_free(dll);
    if (rc) {
        close_session();
        return code(rc);
    }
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

int32_t ReadProc(QEVHandle module, uint32_t address, void *buffer, uint32_t *count, uint32_t access) {
    razevoz_log("Razevoz: ICE_QEV_readproc called with module = 0x%x, source = %u, dest = %u, nbytes = %u\n",
                uint32_t(module), address, low(buffer), get(count));
    if (module != kRazevozCore) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!count || (!buffer && *count)) return QEVError_Error;
    if (access == 4) return QEVError_UnimplementedType;
    auto *b = static_cast<uint8_t *>(buffer);
    int rc;
    if (!*count) rc = 0;
    else if (access == 1 || access == 9) rc = razevoz_read_memory(razevoz_the_connection, address, *count, b, 1);
    else if (access == 2 || access == 10) rc = razevoz_read_halfwords(address, b, count);
    else rc = razevoz_read_words(address, b, count);
    if (rc) return code(rc);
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

int32_t CPUReadProc(QEVHandle module, uint32_t mode, uint32_t mask, uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPUread called with module = 0x%x, mode = %u, mask = %u\n", uint32_t(module), mode,
                mask);
    if (module != kRazevozCore && module != kRazevozJox) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!values && mask) return QEVError_Error;
    return code(module == kRazevozCore ? ReadRegisters(mode, mask, values) : ReadJOXRegisters(mode, mask, values));
}

int32_t CPUWriteProc(QEVHandle module, uint32_t mode, uint32_t mask, const uint32_t *values) {
    razevoz_log("Razevoz: ICE_QEV_CPUwrite called with module = 0x%x, mode = %u, mask = %u\n", uint32_t(module), mode,
                mask);
    if (module != kRazevozCore && module != kRazevozJox) return QEVError_BadModuleHandle;
    if (!razevoz_the_connection) return code(RZ_NO_SESSION);
    if (!values && mask) return QEVError_Error;
    return code(module == kRazevozCore ? WriteRegisters(razevoz_the_session, mode, mask, values, 1)
                                       : WriteJOXRegisters(mode, mask, values));
}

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
        uint32_t capacity = get(arg1);
        razevoz_log("Razevoz: QEVInfo_Modules called with arg1 = %u and arg2 = %u\n", capacity, get(arg2));
        const uint32_t n = g_jox ? 2 : 1;
        if (capacity && arg2) {
            auto *d = static_cast<QEVModuleDesc *>(arg2);
            uint32_t written = std::min(capacity, n);
            std::memset(d, 0, sizeof(QEVModuleDesc) * written);
            std::strcpy(d[0].type, "ZEL");
            const char *core = lookup("Razevoz_EmulatedCore");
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
    case QEVInfo_GetLoadSize:
        razevoz_log("Razevoz: QEVInfo_GetLoadSize called\n");
        put(arg1, 0x8000);
        return 0;
    case QEV_Set_Cmdline:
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
    try {
        return F(args...);
    } catch (const std::bad_alloc &) {
        return code(RZ_NO_MEMORY);
    } catch (...) {
        return code(RZ_COMMS);
    }
}

const QEVProcVec kVector = [] {
    QEVProcVec v{};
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
    v.Info = guarded<InfoProc, QEVHandle, uint32_t, void *, void *>;
    v.ErrMess = guarded<ErrMessProc, QEVHandle, char *, uint32_t, int32_t>;
    return v;
}();

}  // namespace

const QEVProcVec *razevoz_vector() { return &kVector; }

int razevoz_check_config_dll(zel::gui::UiServices *owner, const char *core, int unload, uint32_t *version,
                             void **module) {
    if (module) *module = nullptr;
    if (!core || !*core) return RZ_NO_CONFIG;
    std::string name = std::string("gate_") + core + ".gcf";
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
    auto fn = reinterpret_cast<version_fn>(zel::dl_symbol(dll, "WhatVersionOfRazevozConfigDLL"));
    if (!fn) {
        zel::dl_free(dll);
        tell("Configuration file (%s) was invalid");
        return RZ_BAD_CONFIG;
    }
    uint32_t v = fn();
    if (version) *version = v;
    if (unload || !module) zel::dl_free(dll);
    else *module = dll;
    return 0;
}
