// Opening and saving projects: the .kiv file read into the model and the
// model written back at the template (0), files (1) or full (2) level.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "kiv_project.h"

// Save levels.
enum : int { KIV_SAVE_TEMPLATE = 0, KIV_SAVE_FILES = 1, KIV_SAVE_FULL = 2 };

// Opens (mode 0) or creates (mode 1) the project at path, reading from the
// stream when one is given: 0, -2 no path, -3 cannot open or create, -4 read
// or close error or a damaged file, -5 not a project file of this format.
// For -4 and -5, *problem (when given) says which check refused the file.
int kiv_open(const char *path, int mode, kiv_project **out, FILE *stream, std::string *problem = nullptr);

// Saves through a temporary file beside the target that is renamed over it
// (with a stream: written there at its position): 0, -3 the file cannot be
// created, -4 a write, close or rename error, or a project the format cannot
// hold; *problem (when given) then says why. Clears the modified flag.
int kiv_save(kiv_project *project, const char *new_path, int level, FILE *stream, std::string *problem = nullptr);

// The one temporary file a save of target writes and renames over it
// ("<name>.LJW"): a save removes or reuses what a killed save left there.
std::string kiv_temporary_name(const std::string &target);

// The whole format at the stream's position; 0 or -4 (with *problem).
int kiv_write_file(kiv_project *project, int level, FILE *stream, std::string *problem = nullptr);
// Reads the format from the stream's position into a project that has
// nothing read yet; 0, or -4 for a read error or a damaged file (the
// project must then be freed); *problem says which check refused it.
int kiv_read_file(kiv_project *project, FILE *stream, std::string *problem = nullptr);
// Same, from bytes in memory.
int kiv_read_bytes(kiv_project *project, const uint8_t *data, size_t size, std::string *problem = nullptr);

// 1 when the stream holds a project file of this format; the position is kept.
int kiv_probe(FILE *stream);

// The last build time in another project file's header, or with an entry
// the change time of that file's entry of the same kind and name (-1 when
// it is 0, or when there is no such entry); 0 when the file cannot be read
// or is no project file.
uint32_t kiv_subproject_time(const char *path, const kiv_entry *entry);
