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

}  // namespace glp
