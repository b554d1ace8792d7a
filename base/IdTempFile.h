// Private temporary files for received attachments.
#pragma once

#include <string>

#include "base/Classes.h"

namespace glp {

// The user's temporary directory: TMPDIR when set and not empty, else /tmp.
// Read once, on first use; always ends with '/'.
const std::string& TemporaryDirectory();

// Creates a new, empty, uniquely named file in TemporaryDirectory() (name
// prefix "GLP", readable and writable by the owner only) and returns its
// full path. Raises EIdException "Temporäre Datei kann nicht angelegt
// werden." when the file cannot be created.
std::string NewTemporaryFile();

// As NewTemporaryFile, but keeps the file open: returns a stream that writes
// to it from its start (Path() is the full path). No second open, so nothing
// can swap the file in between.
TFileStream OpenNewTemporaryFile();

// Every file made by the two calls above is recorded until it is removed
// with RemoveTemporaryFile, so that the program can remove what is left when
// it ends, also on a signal.

// Removes the file and its record (nothing happens for an unknown path
// beyond the unlink). Never raises.
void RemoveTemporaryFile(const std::string& path) noexcept;
// Removes every recorded file. For the end of a program.
void RemoveAllTemporaryFiles() noexcept;
// On SIGINT, SIGTERM and SIGHUP: removes every recorded file, then ends the
// process by the signal's default action.
void RemoveTemporaryFilesOnSignals();

}  // namespace glp
