// What the junk filter reads of a message: the header block and the first
// lines of the body, as a preview listing ("TOP n L") receives them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"

namespace glp {

// Header bytes read from one message; the rest of a longer header is left
// out, so a huge header costs bounded time and memory.
inline constexpr size_t kMaxJunkHeaderBytes = 256 * 1024;
// Body bytes read from one message, whatever the number of lines asked for.
inline constexpr size_t kMaxJunkBodyBytes = 512 * 1024;
// Body lines a preview reads by default. Measured online over the public
// corpus's *-1 folders (scripts/junk-eval.py --sweep-lines): the header
// alone gives 1-ROCA 0.60 %, 5 lines 0.57 %, 10 lines 0.72 %, 20 lines
// 0.91 %, the whole message worse still, while each line costs listing time
// (1807 bytes a message for the header, 1998 with 5 lines, 2474 with 20).
inline constexpr int kDefaultJunkLines = 5;
// The body line count that stands for "the whole body".
inline constexpr int kAllJunkLines = -1;

struct TJunkPreview {
    // The header lines as received (continuation lines as their own
    // entries), without the empty line that ends the block.
    TStringList HeaderLines;
    // The first body lines, without their line ends.
    std::vector<std::string> BodyLines;
};

// Cuts a raw message (a file's bytes, untrusted) into its preview: the header
// lines up to the first empty line and at most maxLines body lines
// (kAllJunkLines: all of them), within kMaxJunkHeaderBytes and
// kMaxJunkBodyBytes. Lines end at LF, CR LF or CR. A first line "From ..."
// without a colon (an mbox separator) is not a header line. Never raises.
TJunkPreview PreviewOfMessage(std::string_view raw, int maxLines);

// The SHA-256 of the header block (line ends and trailing blanks left out),
// 32 bytes: the identity of a message for learning, the same whether it
// came from a file, a Maildir or a preview listing of any length.
std::string JunkMessageDigest(const TJunkPreview& preview);

}  // namespace glp
