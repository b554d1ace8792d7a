// Table-driven decoding of four 6-bit characters into three bytes, the
// common core of base64, UUE and XXE.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/IdCoder.h"

namespace glp {

// Raised when a 4-to-3 input is not a whole number of 4-character groups.
inline constexpr std::string_view kUnevenSizeMessage = "Ungleichmäßige Größe in DecodeToStream.";

// The 64 characters of a coding, in the order of their 6-bit values.
using TIdCodingTable = std::string_view;

inline constexpr TIdCodingTable kBase64CodingTable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr TIdCodingTable kUUECodingTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
inline constexpr TIdCodingTable kXXECodingTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Marks a character outside the coding table.
inline constexpr uint8_t kNotInTable = 255;

// Decode table indexed by the byte itself: the 6-bit value of every
// character of the coding, kNotInTable for every other byte (so also for
// NUL and every byte above 127).
using TIdDecodeTable = std::array<uint8_t, 256>;

// The shared tables, built once per process in the order base64, UUE, XXE.
struct TIdSharedDecodeTables {
    TIdDecodeTable Base64;
    TIdDecodeTable UUE;
    TIdDecodeTable XXE;
};
const TIdSharedDecodeTables& SharedDecodeTables();

class TIdDecoder4to3 : public TIdDecoder {
public:
    // Raises EIdException(kUnevenSizeMessage) when input's length is not a
    // multiple of 4, before writing anything. Otherwise decodes group after
    // group: a group whose third character is FillChar keeps one byte, else
    // one whose fourth is FillChar keeps two, else all three. Characters
    // outside the table are not reported; they decode to wrong bytes.
    void DecodeText(std::string_view input, TStream& destination) override;

    // Fills table from the 64 characters of coding.
    static void BuildDecodeTable(TIdCodingTable coding, TIdDecodeTable& table);

    // The three bytes of one group. The table values are ORed in shifted,
    // unmasked, so a value of 255 spills into the neighbouring bits.
    std::array<uint8_t, 3> DecodeGroup(char c1, char c2, char c3, char c4) const noexcept;

    TIdDecodeTable DecodeTable{};
    char FillChar = '=';

protected:
    TIdDecoder4to3(const TIdDecodeTable& table, char fillChar)
        : DecodeTable(table), FillChar(fillChar) {}

private:
    // Output of one call, kept between calls so a part is decoded without
    // an allocation per line.
    std::vector<char> out_;
};

}  // namespace glp
