// The readable body of a message for glp: "show N --text" and the
// "readable" member of "show --json".
#pragma once

#include <ostream>

#include "cli/JsonOutput.h"
#include "message/IdMessage.h"

namespace glp {

// The readable body (HTML turned into text) as terminal-safe lines on out,
// each note on how it is shown (charset fall-back, HTML shown as its
// source) as a line on notes. preferPlain: plain text over HTML.
void PrintReadable(std::ostream& out, std::ostream& notes, const TIdMessage& msg, bool preferPlain);

class JsonStream;

// Writes {"part": index in "parts" or null for the message body, "html":
// whether the chosen part is shown as HTML, "charset", "text", "notices":
// [...]} as the next value of json. preferPlain: plain text over HTML.
void WriteReadableJson(JsonStream& json, const TIdMessage& msg, bool preferPlain);

}  // namespace glp
