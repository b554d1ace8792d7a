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

// Creates a new, empty, uniquely named hidden file in directory (name
// prefix ".GLP", owner only) for a file that is written whole there and
// then renamed into place; returns its descriptor and sets path, or returns
// -1 with errno set. Recorded like the files above until
// RemoveTemporaryFile or ForgetTemporaryFile.
int CreateTemporaryFileIn(const std::string& directory, std::string& path) noexcept;

// Every file made by the calls above is recorded until it is removed
// with RemoveTemporaryFile, so that the program can remove what is left when
// it ends, also on a signal.

// Drops the record of a file that has been renamed into place, so that it
// stays. Never raises.
void ForgetTemporaryFile(const std::string& path) noexcept;

// Removes the file and its record (nothing happens for an unknown path
// beyond the unlink). Never raises.
void RemoveTemporaryFile(const std::string& path) noexcept;
// Removes every recorded file. For the end of a program.
void RemoveAllTemporaryFiles() noexcept;
// On SIGINT, SIGTERM and SIGHUP: removes every recorded file, then ends the
// process by the signal's default action.
void RemoveTemporaryFilesOnSignals();

}  // namespace glp
