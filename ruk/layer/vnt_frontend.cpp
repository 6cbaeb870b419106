// The WFE_ hooks: each passes the call to the view's object.
#include "ruk/layer/vnt_frontend.h"

#include "ruk/layer/vnt_state.h"

using vnt::layer;

// Just the pointer is kept, so the object must outlive its use; set null before destroying it.
void Vnt_SetFrontEnd(VntFrontEnd *front_end) { layer().front_end = front_end; }

int WFE_OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content) {
    VntFrontEnd *f = layer().front_end;
    // With no object the result is 0, so callers carry on as after success. The pointer is read at
    // each call, so a change applies from the next hook.
    return f ? f->OpenWindow(kind, argument, title, content) : 0;
}

int WFE_CloseWindow(VntWindow *record) {
    VntFrontEnd *f = layer().front_end;
    return f ? f->CloseWindow(record) : 0;
}

int WFE_UpdateWindow(VntWindow *record, int32_t line, int32_t show) {
    VntFrontEnd *f = layer().front_end;
    return f ? f->UpdateWindow(record, line, show) : 0;
}

int WFE_MarkLines(VntWindow *record) {
    VntFrontEnd *f = layer().front_end;
    return f ? f->MarkLines(record) : 0;
}

int WFE_DisplayValue(const char *text) {
    VntFrontEnd *f = layer().front_end;
    return f ? f->DisplayValue(text) : 0;
}

int32_t WFE_TargetCommsFailure(uintptr_t word1, int32_t code, uintptr_t word3) {
    VntFrontEnd *f = layer().front_end;
    // With no object the code itself comes back: 274 stays 274, which isn't the 0 that asks for a
    // retry.
    return f ? f->TargetCommsFailure(word1, code, word3) : code;
}

int WFE_SelectProcessor(int32_t kind) {
    VntFrontEnd *f = layer().front_end;
    return f ? f->SelectProcessor(kind) : 0;
}
