// The text of one finding, as a plain line or as a JSON object, and the JSON summary: what the
// printer writes, composed apart from where it goes.
#pragma once

#include <string>
#include <vector>

#include "verify/findings.h"

namespace verify {

// "STATUS path", "STATUS old -> new" or "STATUS path: reason", its names escaped; a line that
// needed an escape begins with a backslash. A folder's path ends with `separator`.
std::string text_finding_line(const Finding& finding, bool folder, char separator);

// {"status":...,"kind":...,"path":...} and the fields the finding knows, on one line.
std::string json_finding_line(const Finding& finding, bool folder, char separator);

// {"files":{...},"folders":{...},"release_0_9_partial":N,"notes":[...],"exit_status":N}; no
// folder counts where `folders` is null.
std::string json_summary_line(const Counts& files, const Counts* folders, uint64_t legacy_partial,
                              const std::vector<std::string>& notes, int exit_status);

}  // namespace verify
