// The UUE/XXE part decoder: a "begin <mode> <name>" block inside a plain
// body becomes an attachment.
#pragma once

#include <memory>
#include <string>

#include "decode/IdMessageCoder.h"

namespace glp {

// Raised when a block's first data line fits neither coding.
inline constexpr std::string_view kUnknownUUESchemeMessage =
    "Nicht erkannter UUE-Codierungsschema.";

// Recognises "begin " (any letter case), a mode of exactly three characters
// with a positive value, a space and the file name (the rest of the line,
// unchanged; untrusted).
class TIdMessageDecoderInfoUUE : public TIdMessageDecoderInfo {
public:
    std::unique_ptr<TIdMessageDecoder> RecognizePartStart(TIdMessage& message,
                                                          const std::string& line) override;
};

class TIdMessageDecoderUUE : public TIdMessageDecoder {
public:
    // PartKind is pkAttachment from the start; fileName is the name from
    // the "begin" line.
    TIdMessageDecoderUUE(TIdMessage& message, std::string fileName);

    // Decodes the block's data lines into destination up to the line "end"
    // (consumed) or the message's last line "." (sets messageEnded). Blank
    // lines and "~" lines are skipped; one leading dot is removed. The
    // coding (UUE or XXE) is chosen by the first data line that is not
    // skipped: the coding whose length character announces exactly the
    // line's length wins (UUE first); failing that, "M" chooses UUE and
    // "h" XXE. Raises EIdException kUnknownUUESchemeMessage when none
    // applies. Always returns null.
    std::unique_ptr<TIdMessageDecoder> ReadPartBody(TStream& destination,
                                                    bool& messageEnded) override;
};

}  // namespace glp
