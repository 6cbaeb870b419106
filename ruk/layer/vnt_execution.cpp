// Running and stepping, image loading, the listeners the layer registers
// with the toolbox and the refresh of every window after a stop or a load.
#include "ruk/layer/vnt_state.h"

int Vnt_Execute(int32_t, int32_t, int32_t *) { return vnt::record(WErrMess_NotImplemented); }
int Vnt_ExecuteToLine(int32_t, const VntLineRef *, int32_t *) { return vnt::record(WErrMess_NotImplemented); }
int Vnt_LoadFileExt(const char *, int, int) { return vnt::record(WErrMess_NotImplemented); }
int32_t Vnt_SourceObjectLine(VntContent *) { return 0; }
int Vnt_RefreshAfterLoad(int) { return vnt::record(WErrMess_NotImplemented); }
int Vnt_RefreshAfterStop(ProcessorState *, int32_t) { return vnt::record(WErrMess_NotImplemented); }
int Vnt_AddStateHook(VntStateHook, void *) { return vnt::record(WErrMess_NotImplemented); }
int Vnt_RemoveStateHook(VntStateHook, void *) { return vnt::record(WErrMess_NotImplemented); }
int32_t Vnt_LastProgramState() { return 0; }
