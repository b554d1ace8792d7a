#include "decode/IdMessageCoderUUE.h"

#include "base/SysUtils.h"
#include "decode/IdCoderUUE.h"
#include "decode/IdCoderXXE.h"

namespace glp {

namespace {

constexpr std::string_view kBeginKeyword = "begin ";
constexpr std::string_view kEndKeyword = "end";
constexpr std::string_view kMessageEndLine = ".";
// The "begin" line: mode in characters 7 to 9, a space in 10, name from 11.
constexpr size_t kModeOffset = 6;
constexpr size_t kModeWidth = 3;
constexpr size_t kNameOffset = 10;
// Length characters of a full 45-byte line in the two codings.
constexpr char kFullUUELine = 'M';
constexpr char kFullXXELine = 'h';
// A line of only this character is padding some encoders add.
constexpr std::string_view kFillLine = "~";

// The mode field read as a number: leading blanks and a sign allowed,
// anything else makes it 0.
int32_t ModeValue(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    return StrToIntDef(field, 0);
}

bool IsEndLine(std::string_view line) {
    return SameText(TrimView(line), kEndKeyword);
}

bool IsSkippedLine(std::string_view line) {
    return TrimView(line).empty() || line == kFillLine;
}

// The server doubles a leading dot; a UUE line for 14 bytes starts with one.
std::string_view WithoutStuffedDot(std::string_view line) {
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    return line;
}

// True when the line's length character, read in table, announces exactly
// the number of data characters the line has. UUE writers may use a space
// for the grave accent.
bool LengthAgrees(std::string_view line, const TIdDecodeTable& table, bool spaceIsZero) {
    if (line.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(line[0]);
    const uint8_t n = (spaceIsZero && first == ' ') ? 0 : table[first];
    if (n == kNotInTable) return false;
    const size_t announced = (n + 2u) / 3u * 4u;
    return line.size() - 1 == announced;
}

std::unique_ptr<TIdDecoder4to3> ChooseCoding(std::string_view line) {
    const auto& tables = SharedDecodeTables();
    if (LengthAgrees(line, tables.UUE, true)) return std::make_unique<TIdDecoderUUE>();
    if (LengthAgrees(line, tables.XXE, false)) return std::make_unique<TIdDecoderXXE>();
    if (!line.empty() && line[0] == kFullUUELine) return std::make_unique<TIdDecoderUUE>();
    if (!line.empty() && line[0] == kFullXXELine) return std::make_unique<TIdDecoderXXE>();
    throw EIdException(std::string(kUnknownUUESchemeMessage));
}

}  // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoUUE::RecognizePartStart(
    TIdMessage& message, const std::string& line) {
    if (line.size() < kNameOffset || !StartsText(kBeginKeyword, line)) return nullptr;
    if (line[kNameOffset - 1] != ' ') return nullptr;
    if (ModeValue(std::string_view(line).substr(kModeOffset, kModeWidth)) <= 0) return nullptr;
    return std::make_unique<TIdMessageDecoderUUE>(message, line.substr(kNameOffset));
}

TIdMessageDecoderUUE::TIdMessageDecoderUUE(TIdMessage& message, std::string fileName)
    : TIdMessageDecoder(message) {
    PartFileName = std::move(fileName);
    PartKind = pkAttachment;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderUUE::ReadPartBody(TStream& destination,
                                                                      bool& messageEnded) {
    messageEnded = false;
    std::string line = ReadSourceLine();
    while (IsSkippedLine(line)) line = ReadSourceLine();
    std::unique_ptr<TIdDecoder4to3> decoder;
    try {
        decoder = ChooseCoding(WithoutStuffedDot(line));
    } catch (const EIdException& e) {
        // This block is damaged; its lines are still read up to its end, so
        // what follows it is not lost.
        DecodeError = e.Message();
    }

    for (;;) {
        if (decoder && !IsSkippedLine(line))
            decoder->DecodeText(WithoutStuffedDot(line), destination);
        line = ReadSourceLine();
        if (line == kMessageEndLine) {
            messageEnded = true;
            break;
        }
        if (IsEndLine(line)) break;
    }
    return nullptr;
}

}  // namespace glp
