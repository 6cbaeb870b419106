// The dependency output: one "object:<tab>source" line per source of the
// object, to the -depend file, to standard output, or as records to a host
// that takes them.
#ifndef ZEL_ASM_DEPEND_H
#define ZEL_ASM_DEPEND_H

// Nothing open, nothing written: the state of a fresh run.
void depend_reset_run();
// The object the pairs of depend_write_source name.
void depend_set_object(const char *object);
// One (object, source) pair.
void depend_write(const char *object, const char *source);
void depend_write_source(const char *source);
void depend_close();
// 0 when the dependency file could not be opened or written in full.
int depend_written();

#endif
