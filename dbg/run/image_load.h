// Loading an image into the target (its sections written, the load's
// listeners told, the breakpoints placed again), reading an image's
// symbols only, and making an image record.
#pragma once
#include "dbg/image/images.h"

int Dbg_LoadImage(ProcessorState *state, const char *path, ImageRecord **out_image);
int Dbg_LoadImageWith(ProcessorState *state, const char *path, ImageRecord **out_image, SectionWriter writer,
                      void *writer_arg);
int Dbg_ReadSymbols(ProcessorState *state, const char *path, ImageRecord **out_image);
// A new image record, listed first; the "$" image is made once per root
// and gets the toolbox variables.
ImageRecord *Dbg_CreateImage(ProcessorState *state, const char *name);
