/*
 * Turns each group of four characters into a 24-bit number and splits that into three bytes. The
 * coding alphabets are inverted once into shared 256-entry tables, and a decoder copies the one it
 * is constructed with, so decoding costs one lookup per character. DecodeText gathers a call's
 * output in a buffer that is reused by later calls.
 */
#include "decode/IdCoder3to4.h"

#include "base/IdException.h"

namespace glp {

namespace {

TIdSharedDecodeTables BuildSharedTables() {
    TIdSharedDecodeTables t;
    TIdDecoder4to3::BuildDecodeTable(kBase64CodingTable, t.Base64);
    TIdDecoder4to3::BuildDecodeTable(kUUECodingTable, t.UUE);
    TIdDecoder4to3::BuildDecodeTable(kXXECodingTable, t.XXE);
    return t;
}

// Building at load time keeps the first decoded line free of the set-up
// cost; SharedDecodeTables() also serves callers that run before it.
[[maybe_unused]] const TIdSharedDecodeTables& kTablesAtStartUp = SharedDecodeTables();

inline uint32_t GroupValue(const TIdDecodeTable& t, const unsigned char* g) noexcept {
    return (uint32_t{t[g[0]]} << 18) | (uint32_t{t[g[1]]} << 12) | (uint32_t{t[g[2]]} << 6) |
           uint32_t{t[g[3]]};
}

}  // namespace

const TIdSharedDecodeTables& SharedDecodeTables() {
    static const TIdSharedDecodeTables tables = BuildSharedTables();
    return tables;
}

void TIdDecoder4to3::BuildDecodeTable(TIdCodingTable coding, TIdDecodeTable& table) {
    table.fill(kNotInTable);
    // The bound of 64 keeps every stored value within six bits; a character that occurs twice in
    // coding would keep its later position.
    for (size_t i = 0; i < coding.size() && i < 64; ++i) {
        table[static_cast<unsigned char>(coding[i])] = static_cast<uint8_t>(i);
    }
}

std::array<uint8_t, 3> TIdDecoder4to3::DecodeGroup(char c1, char c2, char c3,
                                                   char c4) const noexcept {
    const unsigned char g[4] = {static_cast<unsigned char>(c1), static_cast<unsigned char>(c2),
                                static_cast<unsigned char>(c3), static_cast<unsigned char>(c4)};
    const uint32_t v = GroupValue(DecodeTable, g);
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

void TIdDecoder4to3::DecodeText(std::string_view input, TStream& destination) {
    if (input.size() % 4 != 0) throw EIdException(std::string(kUnevenSizeMessage));
    if (input.empty()) return;

    const size_t maxOut = input.size() / 4 * 3;
    // The buffer only grows, so it may be longer than this call's output; the count of produced
    // bytes, not its size, decides what is written.
    if (out_.size() < maxOut) out_.resize(maxOut);
    char* out = out_.data();
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = in + input.size();
    const unsigned char fill = static_cast<unsigned char>(FillChar);
    const TIdDecodeTable& t = DecodeTable;

    for (; in != end; in += 4) {
        // "TWFu" has the values 19, 22, 5 and 46, which give 0x4D616E, the bytes "Man". A fill
        // character outside the table contributes 255, but in the third or fourth position its
        // extra bits reach only bytes that are dropped below.
        const uint32_t v = GroupValue(t, in);
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>(v >> 8);
        out[2] = static_cast<char>(v);
        // Padding only counts in the third and fourth position of a group.
        if (in[2] == fill) {
            out += 1;
        } else if (in[3] == fill) {
            out += 2;
        } else {
            out += 3;
        }
    }
    const size_t produced = static_cast<size_t>(out - out_.data());
    if (produced) destination.Write(out_.data(), produced);
}

}  // namespace glp
