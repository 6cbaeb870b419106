// Downloading a new debug agent into a target that can take one.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dbg/target/toolbox.h"

// What Dbg_AgentReader hands to the target piece by piece.
struct AgentReaderBlock {
    FILE *file = nullptr;
    char *buffer = nullptr;
    uint32_t buffer_size = 0;
    uint32_t file_left = 0;   // bytes still to come from the file
    uint32_t zeros_left = 0;  // then this many zero bytes
    int error = 0;            // 4149 or 4150 when a read came up short
};

int Dbg_LoadAgent(ProcessorState *state, const char *path);
const void *Dbg_AgentReader(void *block, uint32_t *piece_size);

// A raw agent is recognised by its first instruction.
inline constexpr uint32_t kRawAgentMask = 0xFFFF0FFFu;
inline constexpr uint32_t kRawAgentWord = 0xE24F0008u;
inline constexpr uint32_t kRawAgentAddress = 0x8000u;
// An image that cannot be an agent: its header is loaded, or its
// read-write part does not follow its read-only part.
inline constexpr int kNotAgentImage = 157;
