// One line of the tool on standard error, after its name: a refusal, a failed output or a
// warning. Every such line of quorvel goes through here.
#pragma once

#include <string>

// "quorvel: TEXT".
void tool_message(const std::string& text);
