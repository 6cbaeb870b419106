// The layer's own list of source search directories, handed to every
// image that is loaded, and the paths window that shows it.
#include "ruk/layer/vnt_state.h"

int Vnt_AddPath(const char *) { return vnt::record(WErrMess_NotImplemented); }
const char *Vnt_GetPath(int32_t) { return nullptr; }
int Vnt_ClearPaths() { return vnt::record(WErrMess_NotImplemented); }
