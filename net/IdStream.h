// Line and text operations on byte streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Classes.h"

namespace glp {

// Reads one line without its line end (LF, and one CR directly before it).
// On a TIdTCPStream this is the connection's ReceiveLine(maxLength), -1
// meaning its MaxLineLength, with all its errors. On any other stream the
// line is read byte by byte; maxLength > 0 cuts it there (the rest is the
// next line), and the end of the stream ends the line ("" at the end).
std::string ReadStreamLine(TStream& stream, int32_t maxLength = -1);
// Writes the text's bytes (nothing for an empty text).
void WriteStreamText(TStream& stream, std::string_view text);
// Writes the text followed by CR LF.
void WriteStreamLine(TStream& stream, std::string_view text);

}  // namespace glp
