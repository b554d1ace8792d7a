#include "message/IdMessage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/IdTempFile.h"
#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kContentTransfer = "Content-Transfer-Encoding";
constexpr std::string_view kContentDisposition = "Content-Disposition";
constexpr std::string_view kBoundaryParameter = "BOUNDARY";
// The RFC 2231 form of the parameter (charset'language'value).
constexpr std::string_view kExtendedBoundaryParameter = "BOUNDARY*";
constexpr std::string_view kMultipartType = "MULTIPART/";

// Copy buffer of SaveCopyAs; attachments are copied in pieces of this size.
constexpr size_t kCopyBufferSize = 64 * 1024;

// "Fehler beim Speichern der Anlage." and why, so the user can act on it.
[[noreturn]] void RaiseSaveFailed(int error) {
    std::string text = "Fehler beim Speichern der Anlage.";
    switch (error) {
        case EEXIST:
            text += " Die Datei existiert bereits.";
            break;
        case ENAMETOOLONG:
            text += " Der Dateiname ist zu lang.";
            break;
        case ENOENT:
        case ENOTDIR:
            text += " Der Ordner existiert nicht.";
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            text += " Keine Berechtigung.";
            break;
        case ENOSPC:
        case EDQUOT:
            text += " Kein Platz mehr auf dem Datenträger.";
            break;
        default:
            break;
    }
    throw EIdException(text);
}

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, data, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The mode a newly created file gets (0666 less the umask) instead of the
// hidden copy's 0600.
bool GiveUsualMode(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0;
}

// Renames from to to unless to exists; true when done, else errno set
// (EEXIST when something appeared at to meanwhile). File systems without
// the no-replace rename get a hard link, and those without links a
// placeholder made with O_EXCL that the rename then replaces.
bool PublishWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) return false;
    ::close(placeholder);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

bool CopyAll(int from, int to) {
    char buffer[kCopyBufferSize];
    for (;;) {
        const ssize_t k = ::read(from, buffer, sizeof buffer);
        if (k == 0) return true;
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteAll(to, buffer, static_cast<size_t>(k))) return false;
    }
}

// The text after the last path or drive separator.
std::string FileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

EIdCanNotCreateMessagePart::EIdCanNotCreateMessagePart()
    : EIdMessageException(
          "TIdMessagePart kann nicht erzeugt werden. Verwenden Sie abgeleitete Klassen. ") {}

// ---- parts ----

TIdMessagePart& TIdMessagePart::Create(TIdMessageParts& /*parts*/) {
    throw EIdCanNotCreateMessagePart();
}

std::string TIdMessagePart::ContentType() const {
    return HeaderLines.ValueOf(kContentType);
}

void TIdMessagePart::SetContentType(std::string_view value) {
    HeaderLines.StoreValue(kContentType, value);
}

std::string TIdMessagePart::ContentTransfer() const {
    return HeaderLines.ValueOf(kContentTransfer);
}

void TIdMessagePart::SetContentTransfer(std::string_view value) {
    HeaderLines.StoreValue(kContentTransfer, value);
}

TIdText& TIdText::Create(TIdMessageParts& parts, const TStringList& lines) {
    std::unique_ptr<TIdText> part(new TIdText());
    part->TextLines = lines;
    return parts.Append(std::move(part));
}

TIdAttachment& TIdAttachment::Create(TIdMessageParts& parts, const std::string& path) {
    std::unique_ptr<TIdAttachment> part(new TIdAttachment());
    part->StoragePath = path;
    part->SuggestedFileName = FileNamePart(path);
    return parts.Append(std::move(part));
}

std::string TIdAttachment::ContentDisposition() const {
    return HeaderLines.ValueOf(kContentDisposition);
}

void TIdAttachment::SetContentDisposition(std::string_view value) {
    HeaderLines.StoreValue(kContentDisposition, value);
}

TFileStream TIdAttachment::OpenStorageForWriting() {
    TFileStream stream = OpenNewTemporaryFile();
    StoragePath = stream.Path();
    return stream;
}

bool TIdAttachment::SaveCopyAs(const std::string& destination) const {
    // Anything at the name, a link too, is refused before a byte is copied.
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) == 0) RaiseSaveFailed(EEXIST);
    if (errno == ENAMETOOLONG) RaiseSaveFailed(errno);
    const int from = ::open(StoragePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) RaiseSaveFailed(0);
    // The copy is made under a hidden name in the same folder and renamed
    // when whole, so the named file appears complete or not at all; a
    // signal in between removes the hidden file.
    std::string partial;
    const int to = CreateTemporaryFileIn(FolderOf(destination), partial);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        RaiseSaveFailed(error);
    }
    bool written = CopyAll(from, to);
    int error = written ? 0 : errno;
    ::close(from);
    if (written && (!GiveUsualMode(to) || ::fsync(to) != 0)) {
        written = false;
        error = errno;
    }
    if (::close(to) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && !PublishWithoutReplacing(partial, destination)) {
        written = false;
        error = errno;
    }
    if (!written) {
        RemoveTemporaryFile(partial);
        RaiseSaveFailed(error);
    }
    ForgetTemporaryFile(partial);
    return true;
}

TIdMessagePart& TIdMessageParts::Items(int index) {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    return *parts_[static_cast<size_t>(index)];
}

const TIdMessagePart& TIdMessageParts::Items(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    return *parts_[static_cast<size_t>(index)];
}

// ---- boundary stack ----

const std::string& TIdMIMEBoundary::CurrentBoundary() const noexcept {
    static const std::string none;
    return Boundaries.empty() ? none : Boundaries.back();
}

void TIdMIMEBoundary::PushBoundary(std::string_view b) {
    if (b.empty() || (!Boundaries.empty() && SameText(b, Boundaries.back()))) return;
    if (MaxDepth > 0 && Count() >= MaxDepth)
        throw EIdLimitExceeded(kNestingLimitName, MaxDepth, "");
    Boundaries.emplace_back(b);
}

void TIdMIMEBoundary::PopBoundary() {
    if (Boundaries.empty()) throw EStringListError::ForIndex(0);
    Boundaries.pop_back();
}

namespace {

// A parameter value at the start of rest: up to the closing quote when
// quoted (all of it when the quote is not closed), else a token, which
// ends at ";" or a blank.
std::string_view ParameterValue(std::string_view rest) {
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return rest.substr(0, rest.find_first_of("; \t"));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The value of the first parameter called name in value: the name at the
// start of a parameter (after ";" or a blank), then "=". RFC 2045's tokens
// may stand apart by white space (RFC 822), so blanks around the "=" are
// skipped.
std::optional<std::string_view> ParameterAfterName(std::string_view value, std::string_view name) {
    for (size_t at = value.find(name); at != std::string_view::npos;
         at = value.find(name, at + 1)) {
        if (at > 0 && value[at - 1] != ';' && !IsBlank(value[at - 1])) continue;
        size_t i = at + name.size();
        while (i < value.size() && IsBlank(value[i])) ++i;
        if (i == value.size() || value[i] != '=') continue;
        ++i;
        while (i < value.size() && IsBlank(value[i])) ++i;
        return ParameterValue(value.substr(i));
    }
    return std::nullopt;
}

// The bytes of an RFC 2231 value "charset'language'text" with percent
// escapes.
std::string ExtendedValueBytes(std::string_view value) {
    const size_t first = value.find('\'');
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second != std::string_view::npos) value.remove_prefix(second + 1);
    std::string bytes;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && value.size() - i > 2 && HexDigitValue(value[i + 1]) >= 0 &&
            HexDigitValue(value[i + 2]) >= 0) {
            bytes +=
                static_cast<char>(HexDigitValue(value[i + 1]) * 16 + HexDigitValue(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

}  // namespace

std::string TIdMIMEBoundary::BoundaryFromContentType(std::string_view contentType) {
    const std::string upper = UpperCase(contentType);
    // Only a multipart type has a boundary (RFC 2046, 5.1.1): a stray
    // boundary parameter of a text part splits nothing.
    const size_t typeStart = upper.find_first_not_of(" \t");
    if (typeStart == std::string::npos ||
        upper.compare(typeStart, kMultipartType.size(), kMultipartType) != 0)
        return {};
    if (const auto value = ParameterAfterName(upper, kBoundaryParameter))
        return std::string(*value);
    if (const auto value = ParameterAfterName(upper, kExtendedBoundaryParameter))
        return UpperCase(ExtendedValueBytes(*value));
    return {};
}

// ---- message ----

TIdMessage::TIdMessage() {
    Reset();
    SetEncoding(meMIME);
}

void TIdMessage::SetEncoding(TIdMessageEncoding value) {
    encoding_ = value;
    SetAttachmentEncoding(value == meUU ? "UUE" : "MIME");
}

void TIdMessage::SetUseNowForDate(bool value) noexcept {
    if (value) Date = 0;
}

void TIdMessage::Reset() {
    ResetHeaderFields();
    ResetContent();
}

void TIdMessage::ResetHeaderFields() {
    CCList.Clear();
    BccList.Clear();
    Date = 0;
    From.SetText("");
    FromList.Clear();
    HeaderFaults.clear();
    NewsGroups.clear();
    Organization.clear();
    References.clear();
    ReplyTo.Clear();
    Subject.clear();
    Recipients.Clear();
    Priority = mpNormal;
    ReceiptRecipient.SetText("");
    ContentType.clear();
    CharSet.clear();
    ContentTransferEncoding.clear();
    ContentDisposition.clear();
    Sender.SetText("");
    HeaderLines.clear();
    ExtraHeaders.clear();
    BoundaryStack.ClearBoundaries();
    SetUseNowForDate(true);
}

void TIdMessage::ResetContent() {
    PartList.Clear();
    Body.clear();
}

}  // namespace glp
