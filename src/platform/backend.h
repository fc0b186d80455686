// What each OS backend provides to the code its backends share (console-stdio.cc).
#pragma once

// Whether standard output is a terminal, asked once.
bool backend_stdout_is_terminal();
