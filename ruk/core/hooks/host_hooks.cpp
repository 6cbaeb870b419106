// The command language's host hooks under the names the toolbox calls;
// linked into the program (and the tests that run RUK's own hooks) only.
#include "dbg/target/host_hooks.h"
#include "ruk/core/host.h"

using namespace zel::ruk;

extern "C" {

int Host_PrintText(void *host, const char *text) { return HostPrintText(host, text); }
void Host_PrintMessage(void *host, const char *tag, va_list args) { HostPrintMessage(host, tag, args); }
void Host_PrintPrompt(void *host) { HostPrintPrompt(host); }
int Host_Pause(void *host, const char *text) { return HostPause(host, text); }
int Host_PollInterrupt(void *host) { return HostPollInterrupt(host); }
int Host_SystemCommand(void *host, const char *command_line) { return HostSystemCommand(host, command_line); }
int Host_ACICommand(const char *command) { return HostAciCommand(command); }
char *Host_IdentityText(char *buffer) { return HostIdentityText(buffer); }
char *Host_DisasmSymbol(int, int32_t, uint32_t, uint32_t, void *, char *) { return nullptr; }

}  // extern "C"
