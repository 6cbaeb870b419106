// The host hooks: nine functions with fixed names that the command
// language calls and that each front end defines (bound at link time).
// The toolbox declares them only.
#pragma once
#include <cstdarg>
#include <cstdint>

extern "C" {

// The disassembler's symbol-name callback form.
typedef char *(*Host_DisasmSymbolFn)(int kind, int32_t value, uint32_t second, uint32_t third, void *argument,
                                     char *position);

int Host_PrintText(void *host, const char *text);
void Host_PrintMessage(void *host, const char *tag, va_list args);
void Host_PrintPrompt(void *host);
// 0 to go on, 4097 to stop the command file.
int Host_Pause(void *host, const char *text);
// Non-zero when the user asked to stop; never blocks.
int Host_PollInterrupt(void *host);
int Host_SystemCommand(void *host, const char *command_line);
// 0 success; 4128 without a target library that takes such commands.
int Host_ACICommand(const char *command);
char *Host_IdentityText(char *buffer);
char *Host_DisasmSymbol(int kind, int32_t value, uint32_t second, uint32_t third, void *argument, char *position);

}  // extern "C"
