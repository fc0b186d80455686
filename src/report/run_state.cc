// Storage of the process-wide options and counters.
#include "run_state.h"

RunOptions run_options;

int32_t error_count = 0;
int32_t file_count = 0;
int32_t folder_count = 0;
double megabytes_done = 0.0;
