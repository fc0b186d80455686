// Lines of the tool on standard error, through the platform's one writer of them.
#include "cli/tool_message.h"

#include "platform/platform.h"
#include "run/program_messages.h"

void tool_message(const std::string& text) { platform_error_line(program_line(kToolName, text)); }
