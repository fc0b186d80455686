// The volume summary of a POSIX system: statvfs for the figures, and where the system has them
// the mount table and the label links for the file-system name and the label.
#pragma once

#include <string>

#include "file_system.h"

// `start` is resolved against the directory `base_fd` (the run's starting directory).
bool posix_volume_info(int base_fd, const std::string& start, VolumeInfo* info, int* error_code);
void posix_volume_space(int base_fd, const std::string& start, VolumeSpace* space);

// Whether the volume that holds `start` lies on a rotational disk; false when it cannot be told.
bool posix_rotational(int base_fd, const std::string& start);
