// The folder_tree run: the folder title, the walk, the run summary with the volume and its
// space, the elapsed time and the error total.
#include <cstdint>

#include "platform/platform.h"
#include "report/emit.h"
#include "report/format.h"
#include "report/run_state.h"
#include "run.h"
#include "walk/name_pool.h"
#include "walk/scan_folder.h"

namespace {

// The text lives in one static buffer that the next call overwrites, so each result must be
// formatted into its line before another size is asked for.
const char* size_text(uint64_t value) {
  static char text[20];
  format_size(value, text);
  return text;
}

}  // namespace

void run_folder_tree(const std::string& target_path, uint32_t start_time) {
  emit(compose("SHA1 of folders: %s\n", target_path.c_str()), 0);
  walk_tables_create();
  // Only a path of at most three characters gets here: "C:\" does, "C:\a" with its four does not.
  if (run_options.change_dir && target_path.size() < 4) platform_prewalk_change_dir(target_path);

  uint64_t total = 0;
  scan_folder(target_path.c_str(), &total);
  if (!run_options.save_to_file) console_write("\n", 1);

  // The total and the global counts are printed only after the scan has returned.
  emit(compose("Total size:    %s\n", size_text(total)), 0);
  emit(compose("Files            :% 16i\n", file_count), 0);
  emit(compose("Folders          :% 16i\n\n", folder_count), 0);

  VolumeInfo volume;
  int error_code = 0;
  if (!platform_volume_info(target_path, &volume, &error_code)) {
    ++error_count;
    // A failed query counts as an error but does not end the run: the fields are reset, so the
    // lines below print defaults.
    volume = VolumeInfo();
    emit(compose("Error %i in get volume info.\n", error_code), 0);
  }
  emit(compose("Label            :%16s\n", volume.label.c_str()), 0);
  // The serial is shown as two 16-bit halves: 0x1234ABCD prints as 1234:ABCD.
  emit(compose("Number           :       %04X:%04X\n", volume.serial >> 16, volume.serial & 0xFFFFu), 0);
  emit(compose("ComponLen        :%16u\n", volume.component_length), 0);
  emit(compose("SysFlag          :        %08X\n", volume.flags), 0);
  emit(compose("System           :%16s\n\n", volume.file_system.c_str()), 0);

  VolumeSpace space;
  platform_volume_space(target_path, &space);
  emit(compose("Total space      :%s bytes\n", size_text(space.total)), 0);
  emit(compose("Free space       :%s bytes\n", size_text(space.free)), 0);
  emit(compose("Available To User:%s bytes\n", size_text(space.available)), 0);

  walk_tables_release();
  // Unsigned subtraction survives a wrap of the 32-bit millisecond count: from 0xFFFFFF00 to 0x100
  // gives 512, printed as 0.5 sec.
  const int32_t elapsed = static_cast<int32_t>(platform_millis() - start_time);
  emit(compose("\nWorked in %.01f sec.\n", elapsed * 0.001), 0);
  emit(compose("TOTAL ERRORS: %i\n", error_count), 0);
  close_streams();
}
