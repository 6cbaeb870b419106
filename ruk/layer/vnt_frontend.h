// The seven hooks through which the window-content layer calls the window
// debugger's view back. The view implements them and installs its object
// once with Vnt_SetFrontEnd; every hook runs on the view's thread, inside a
// layer call.
#pragma once
#include <cstdint>

#include "ruk/layer/vnt_records.h"

class VntFrontEnd {
  public:
    virtual ~VntFrontEnd() = default;
    // Show something in a new window: the view makes a record of that kind,
    // argument, title (null or empty: its own for the kind) and content, and
    // opens it with Vnt_NewWindow, or activates a window of that title.
    virtual int OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content) = 0;
    // Close the window now; its close ends in Vnt_CloseWindow on the record.
    virtual int CloseWindow(VntWindow *record) = 0;
    // The content changed: refetch with Vnt_FillBuffers and redraw (line to
    // redraw, 0 all; line to bring into view, 0 none).
    virtual int UpdateWindow(VntWindow *record, int32_t line, int32_t show) = 0;
    // The record's marks changed.
    virtual int MarkLines(VntWindow *record) = 0;
    virtual int DisplayValue(const char *text) = 0;
    // The toolbox's words after a communication failure (274 time-out, 275
    // target rebooted); 0 retries.
    virtual int32_t TargetCommsFailure(uintptr_t word1, int32_t code, uintptr_t word3) = 0;
    // The target stopped on a processor of this kind.
    virtual int SelectProcessor(int32_t kind) = 0;
};

// The view's object; null: windows are neither opened nor closed, updates
// and marks go nowhere, and a communication failure is not retried.
void Vnt_SetFrontEnd(VntFrontEnd *front_end);

int WFE_OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content);
int WFE_CloseWindow(VntWindow *record);
int WFE_UpdateWindow(VntWindow *record, int32_t line, int32_t show);
int WFE_MarkLines(VntWindow *record);
int WFE_DisplayValue(const char *text);
int32_t WFE_TargetCommsFailure(uintptr_t word1, int32_t code, uintptr_t word3);
int WFE_SelectProcessor(int32_t kind);
