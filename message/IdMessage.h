// The parsed mail message: header fields, the received header block, and
// the content as an ordered list of text parts and attachments.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"
#include "base/DateTime.h"
#include "base/IdException.h"
#include "base/IdLimits.h"
#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"

namespace glp {

// Failures of the message model.
class EIdMessageException : public EIdException {
public:
    using EIdException::EIdException;
};

// Raised when the abstract message part kind itself is asked for.
class EIdCanNotCreateMessagePart : public EIdMessageException {
public:
    EIdCanNotCreateMessagePart();
};

// Stored in 8 bits. Header processing may store values outside the five
// named ones (the low 8 bits of a number read from the header).
enum TIdMessagePriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// Encoding for sending (the program never sends; kept as a setting).
enum TIdMessageEncoding : uint8_t { meMIME, meUU };

class TIdMessageParts;

// A part of a message: a text part (TIdText) or an attachment
// (TIdAttachment). Parts are made only through the Create operations of the
// two kinds, which append the new part to a parts list that owns it.
class TIdMessagePart {
public:
    TIdMessagePart(const TIdMessagePart&) = delete;
    TIdMessagePart& operator=(const TIdMessagePart&) = delete;
    virtual ~TIdMessagePart() = default;

    // The abstract kind is never created: always raises
    // EIdCanNotCreateMessagePart and leaves parts unchanged.
    [[noreturn]] static TIdMessagePart& Create(TIdMessageParts& parts);

    // The part's own Content-Type, Content-Transfer-Encoding and
    // Content-Disposition lines.
    TIdHeaderList HeaderLines;
    // Additional lines for sending; reception never fills it.
    TIdHeaderList ExtraHeaders;
    // Why the part's content could not be decoded ("" when it could). A
    // damaged part keeps what was decoded before the failure.
    std::string DecodeError;

    // "Content-Type" of HeaderLines; the setter stores with wrapping, so a
    // long value reads back with single spaces at the folds.
    std::string ContentType() const;
    void SetContentType(std::string_view value);
    // The same for "Content-Transfer-Encoding".
    std::string ContentTransfer() const;
    void SetContentTransfer(std::string_view value);

protected:
    TIdMessagePart() = default;
};

// A text part: the decoded text, one entry per line.
// How a text line ended.
enum class TLineEnd : uint8_t { None, Cr, Lf, CrLf };

class TIdText : public TIdMessagePart {
public:
    // Appends a new text part to parts (which owns it) and returns it;
    // TextLines is a copy of lines.
    static TIdText& Create(TIdMessageParts& parts, const TStringList& lines = {});

    TStringList TextLines;
    // How each line of TextLines ended in the decoded bytes: "\r\n", "\r",
    // "\n", or "" for a last line without an end. Lets text in a charset
    // whose line ends are not single bytes (UTF-16) be put together exactly.
    // Empty when not known (lines made otherwise).
    std::vector<TLineEnd> LineEnds;

private:
    TIdText() = default;
};

// An attachment: its decoded bytes live in a file of their own (StoragePath)
// in the temporary directory. Freeing the part never deletes that file.
class TIdAttachment : public TIdMessagePart {
public:
    // Appends a new attachment to parts (which owns it) and returns it.
    // StoragePath := path; SuggestedFileName := the text after the last '/'
    // or '\' of path (all of it when there is none).
    static TIdAttachment& Create(TIdMessageParts& parts, const std::string& path = "");

    // Full path of the file that holds the decoded bytes.
    std::string StoragePath;
    // The file name the sender gave (untrusted: never use it as a path as is).
    std::string SuggestedFileName;

    // "Content-Disposition" of HeaderLines, like ContentType.
    std::string ContentDisposition() const;
    void SetContentDisposition(std::string_view value);

    // Creates a fresh private storage file (NewTemporaryFile), records its
    // path in StoragePath and returns a stream that writes to it from its
    // start; close it (Close) to learn of write errors. Reception may write
    // content straight to this stream, or make the file itself with
    // OpenNewTemporaryFile and set StoragePath afterwards.
    TFileStream OpenStorageForWriting();

    // Copies the storage file to destination, which must not exist yet: the
    // destination is created exclusively and removed again when the copy
    // fails midway, so an existing file is never touched and no partial copy
    // stays. Returns true on success; any failure raises EIdException
    // "Fehler beim Speichern der Anlage." The part and its storage file stay
    // unchanged.
    bool SaveCopyAs(const std::string& destination) const;

private:
    TIdAttachment() = default;
};

// The parts of a message in the order reception found them; owns them.
class TIdMessageParts {
public:
    TIdMessageParts() = default;
    TIdMessageParts(const TIdMessageParts&) = delete;
    TIdMessageParts& operator=(const TIdMessageParts&) = delete;

    int Count() const noexcept { return static_cast<int>(parts_.size()); }
    // Part by 0-based index; raises EStringListError outside the list. Tell
    // the kinds apart with dynamic_cast to TIdText / TIdAttachment.
    TIdMessagePart& Items(int index);
    const TIdMessagePart& Items(int index) const;
    TIdMessagePart& operator[](int index) { return Items(index); }
    const TIdMessagePart& operator[](int index) const { return Items(index); }
    // Removes and frees every part (storage files stay on disk).
    void Clear() noexcept { parts_.clear(); }

    // Name of the encoding for outgoing attachments ("MIME" or "UUE").
    std::string AttachmentEncoding = "MIME";

private:
    friend class TIdText;
    friend class TIdAttachment;
    template <class Part>
    Part& Append(std::unique_ptr<Part> part) {
        Part& ref = *part;
        parts_.push_back(std::move(part));
        return ref;
    }

    std::vector<std::unique_ptr<TIdMessagePart>> parts_;
};

// The stack of MIME boundaries met while a body is split into parts.
// Boundaries are kept upper-cased; lines are compared with them ignoring case.
class TIdMIMEBoundary {
public:
    // The last entry is the innermost boundary (pushing and popping at the
    // end costs the same at any depth).
    TStringList Boundaries;
    // Most boundaries in force at once; 0 = no limit.
    int32_t MaxDepth = kDefaultMaxMimeNesting;

    int Count() const noexcept { return static_cast<int>(Boundaries.size()); }
    // The innermost boundary; "" when the stack is empty.
    const std::string& CurrentBoundary() const noexcept;
    // Makes b the innermost boundary, unless b is empty or equals the
    // innermost one (ignoring case). Raises EIdLimitExceeded when that would
    // put more than MaxDepth boundaries in force.
    void PushBoundary(std::string_view b);
    // Removes the innermost boundary. On an empty stack raises
    // EStringListError "Listenindex überschreitet das Maximum (0)".
    void PopBoundary();
    void ClearBoundaries() noexcept { Boundaries.clear(); }

    // The boundary parameter of a multipart Content-Type value (untrusted),
    // upper-cased: the text after the first "BOUNDARY=", up to the closing
    // double quote when it is quoted, else up to ";" or a blank; without it
    // the RFC 2231 form "BOUNDARY*=charset'language'value" (percent escapes
    // decoded). "" when there is none or the type is not multipart/*.
    static std::string BoundaryFromContentType(std::string_view contentType);
};

// Called when header text would be encoded for sending; never raised here.
using TIdInitializeIsoHandler = std::function<void(char& headerEncoding, std::string& charSet)>;

// One mail message. The application keeps one and calls Reset before every
// fetch; reception fills HeaderLines, calls FillFromHeaders and adds parts.
class TIdMessage {
public:
    // Creates every owned list and item, then Reset; Encoding meMIME,
    // AttachmentEncoding "MIME", NoDecode and NoEncode false.
    TIdMessage();
    TIdMessage(const TIdMessage&) = delete;
    TIdMessage& operator=(const TIdMessage&) = delete;
    virtual ~TIdMessage() = default;

    // Name of the encoding for outgoing attachments, kept by PartList.
    const std::string& AttachmentEncoding() const noexcept { return PartList.AttachmentEncoding; }
    void SetAttachmentEncoding(std::string_view value) {
        PartList.AttachmentEncoding = std::string(value);
    }
    // Body lines that belong to no part (the whole body with NoDecode).
    TStringList Body;
    // Blind-copy recipients; reception never fills it.
    TIdEMailAddressList BccList;
    // Character set from the Content-Type header, upper case.
    std::string CharSet;
    TIdEMailAddressList CCList;
    std::string ContentType;
    std::string ContentTransferEncoding;
    std::string ContentDisposition;
    // The Date header in local time; 0 when unknown.
    TDateTime Date = 0;
    // Stores value and sets AttachmentEncoding: meMIME "MIME", meUU "UUE".
    TIdMessageEncoding Encoding() const noexcept { return encoding_; }
    void SetEncoding(TIdMessageEncoding value);
    // Additional header lines for sending; reception never fills it.
    TIdHeaderList ExtraHeaders;
    // The first mailbox of From: the program's single sender.
    TIdEMailAddressItem From;
    // Every mailbox of From (a mailbox-list, RFC 5322, 3.6.2), in order.
    TIdEMailAddressList FromList;
    // One entry per header field that could not be read whole:
    // "<field>: <reason>". The field then shows its text as received.
    TStringList HeaderFaults;
    // Newsgroups header, one group per entry.
    TStringList NewsGroups;
    // Sending only.
    bool NoEncode = false;
    // True: reception keeps the body undecoded in Body.
    bool NoDecode = false;
    std::string Organization;
    TIdMessagePriority Priority = mpNormal;
    // Address that asks for a read receipt.
    TIdEMailAddressItem ReceiptRecipient;
    // To recipients.
    TIdEMailAddressList Recipients;
    std::string References;
    TIdEMailAddressList ReplyTo;
    // Subject with encoded words decoded.
    std::string Subject;
    TIdEMailAddressItem Sender;
    // True exactly when Date is 0; setting it true sets Date to 0 (false
    // changes nothing).
    bool UseNowForDate() const noexcept { return Date == 0; }
    void SetUseNowForDate(bool value) noexcept;
    TIdInitializeIsoHandler OnInitializeISO;

    // The received header block, one entry per received line.
    TIdHeaderList HeaderLines;
    // The parts in the order reception found them.
    TIdMessageParts PartList;
    // MIME boundaries in use while the body is split into parts.
    TIdMIMEBoundary BoundaryStack;
    // The Message-Id header value (Reset leaves it alone).
    std::string MessageIdValue;

    // ResetHeaderFields, then ResetContent.
    virtual void Reset();
    // Empties every header-derived field, HeaderLines, ExtraHeaders and the
    // boundary stack; Priority mpNormal, Date 0. Leaves the settings
    // (NoDecode, NoEncode, Encoding, AttachmentEncoding, OnInitializeISO)
    // and MessageIdValue alone.
    void ResetHeaderFields();
    // Frees every part (their storage files stay on disk), then clears Body.
    void ResetContent();

    // Fills the header-derived fields from HeaderLines and pushes the
    // message's boundary (defined with the header processing).
    void FillFromHeaders();

private:
    // Reads the header field name into list (TIdEMailAddressList::ReadField)
    // and notes a fault in HeaderFaults.
    void ReadAddressField(std::string_view name, TIdEMailAddressList& list);
    // The same for a field that names one mailbox: its first item.
    TIdEMailAddressItem ReadMailboxField(std::string_view name);

    TIdMessageEncoding encoding_ = meMIME;
};

}  // namespace glp
