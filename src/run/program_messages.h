// The lines both programs say on standard error: each opens with the program's name, and the
// line said when fewer worker threads could be started than were asked for.
#pragma once

#include <string>

constexpr char kToolName[] = "quorvel";
constexpr char kCheckName[] = "quorvel-verify";

// "PROGRAM: TEXT".
std::string program_line(const char* program, const std::string& text);

// "K of the N worker threads asked for could be started; the WORK goes on with K", where WORK
// is what the program does ("run", "check").
std::string fewer_workers_text(unsigned started, unsigned asked, const char* work);
