/*
 * Defines the one settings object, starting from the header's default values.
 */
#include "run_settings.h"

AsmRunSettings asm_settings;
