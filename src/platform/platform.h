// The operating-system services outside the file-system seam, one header per concept: the
// process and console, the files written, the files read. One backend per OS implements them.
#pragma once

#include "files_read.h"
#include "files_written.h"
#include "process.h"
