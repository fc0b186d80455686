// What the POSIX backend's files share: the run's own shortage, which ends the run instead of
// becoming an error line.
#pragma once

// Throws ResourceShortage where `code` says the run itself is short of descriptors or memory
// (EMFILE, ENFILE, ENOMEM); returns for any other code.
void throw_if_shortage(int code);
