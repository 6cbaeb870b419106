// The Ossia coprocessor's register windows (kind WT_OSARegs, one per
// register group) and the entries of the GUI's Ossia dialogs.
#pragma once
#include <cstdint>

#include "ruk/layer/vnt_records.h"

// Register groups: the window's argument.
enum : int32_t {
    VntOssia_Private = 0,
    VntOssia_General = 1,
    VntOssia_Reorder = 2,
    VntOssia_Fifo = 3,
    VntOssia_Special = 4,
};

// Number styles of a register's value.
enum : int32_t { VntOssiaStyle_Hex = 0, VntOssiaStyle_Decimal = 1, VntOssiaStyle_Fraction = 2 };
// How a register's parts are shown: as one word, or as halves.
enum : int32_t { VntOssiaParts_Word = 0, VntOssiaParts_Halves = 1 };

// What SetLineFormat reads (read set) or sets: a setting whose keep word
// is non-zero is left as it is.
struct VntOssiaSettings {
    int32_t keep_parts;
    int32_t keep_style;
    int32_t keep_point;
    int32_t parts;
    int32_t style;
    int32_t point;  // binary point of the fraction style
    int32_t read;
    int32_t read_only;  // answered when read
};

// One register's contents for the dialogs.
struct VntOssiaValue {
    uint16_t high;
    uint16_t low;
    int32_t high_valid;
    int32_t low_valid;
    int32_t long_flag;  // reorder-buffer entries
    int32_t target;     // reorder-buffer entries: the register it writes
    uint32_t extra;     // accumulators a0-a3: the extension byte
};

extern const VntWindowOps Vnt_OssiaOps;
int Vnt_OssiaCreate(VntContent *content, int32_t group, const char *title);

// Register `index` (from 0) of the record's group; 8197 past the group.
int Vnt_GetOssiaRegister(VntWindow *record, int32_t index, VntOssiaValue *out, int32_t *out_extra);
int Vnt_SetOssiaRegister(VntWindow *record, int32_t index, const VntOssiaValue *value);
