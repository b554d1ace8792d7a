/*
 * Tests the message model together with the real files behind its attachments: defaults and Reset,
 * the list of parts, boundaries, temporary files and saving. Parts are created into a list that
 * owns them, but their storage files outlive them, so the fixture records the files made through
 * Storage and deletes them after each test. Saving is tested for its result and for what it leaves
 * behind. A failed or interrupted copy must leave no file, and an existing destination must stay
 * as it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IdTempFile.h"
#include "message/IdMessage.h"

namespace glp {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so the file is closed at the end of this statement and can be
    // read at once. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A private scratch directory, removed with everything in it afterwards;
// storage files made through the message model are removed too.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = TemporaryDirectory() + "glp-model-test-XXXXXX";
        // mkdtemp writes the real name over the X characters, so it needs a writable buffer. dir_
        // is set only after it succeeds; TearDown thus never sees the unfilled pattern.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern + "/";
    }
    void TearDown() override {
        // The overloads taking an error code do not throw, so a file that is already gone does not
        // stop the rest of the cleanup.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        for (const auto& f : storageFiles_) fs::remove(f, ignored);
    }
    std::string Storage(const std::string& bytes) {
        const std::string path = NewTemporaryFile();
        // Recorded before it is written, so TearDown removes it whatever happens next.
        storageFiles_.push_back(path);
        WriteFile(path, bytes);
        return path;
    }

    std::string dir_;
    std::vector<std::string> storageFiles_;
};

TEST_F(ModelTest, NewMessageHasTheDocumentedDefaults) {
    const TIdMessage msg;
    EXPECT_EQ(msg.Encoding(), meMIME);
    EXPECT_EQ(msg.AttachmentEncoding(), "MIME");
    EXPECT_EQ(msg.Priority, mpNormal);
    EXPECT_EQ(msg.Date, 0);
    // A Date of 0 stands for "use the current time"; there is no separate flag to set.
    EXPECT_TRUE(msg.UseNowForDate());
    EXPECT_FALSE(msg.NoDecode);
    EXPECT_FALSE(msg.NoEncode);
    EXPECT_EQ(msg.PartList.Count(), 0);
}

TEST_F(ModelTest, ResetClearsHeaderFieldsAndPartsButKeepsSettingsAndStorageFiles) {
    TIdMessage msg;
    // Every field gets a value other than its default first; otherwise a field that Reset forgot
    // would pass unnoticed.
    msg.Subject = msg.Organization = msg.References = "x";
    msg.CharSet = msg.ContentType = msg.ContentTransferEncoding = msg.ContentDisposition = "x";
    for (TIdEMailAddressList* list : {&msg.Recipients, &msg.CCList, &msg.BccList, &msg.ReplyTo})
        list->AssignFromText("a@x.org");
    for (TIdEMailAddressItem* item : {&msg.From, &msg.Sender, &msg.ReceiptRecipient})
        item->SetText("A <a@x.org>");
    msg.Priority = mpHighest;
    msg.Date = 45000.5;
    msg.NewsGroups = {"comp.lang"};
    msg.HeaderLines = {"Subject: x"};
    msg.ExtraHeaders = {"X-Extra: 1"};
    msg.Body = {"body"};
    msg.BoundaryStack.PushBoundary("B");
    msg.MessageIdValue = "<id@x>";
    msg.NoDecode = msg.NoEncode = true;
    msg.SetEncoding(meUU);
    // Two attachments with a text part between them, so that clearing has to deal with mixed
    // kinds.
    const std::string first = Storage("one"), second = Storage("two");
    TIdAttachment::Create(msg.PartList, first);
    TIdText::Create(msg.PartList, {"text"});
    TIdAttachment::Create(msg.PartList, second);

    msg.Reset();

    for (const std::string* s :
         {&msg.Subject, &msg.Organization, &msg.References, &msg.CharSet, &msg.ContentType,
          &msg.ContentTransferEncoding, &msg.ContentDisposition})
        EXPECT_EQ(*s, "");
    for (const TIdEMailAddressList* list :
         {&msg.Recipients, &msg.CCList, &msg.BccList, &msg.ReplyTo})
        EXPECT_EQ(list->Count(), 0);
    for (const TIdEMailAddressItem* item : {&msg.From, &msg.Sender, &msg.ReceiptRecipient}) {
        EXPECT_EQ(item->Text(), "");
        EXPECT_EQ(item->Name, "");
    }
    EXPECT_EQ(msg.Priority, mpNormal);
    EXPECT_EQ(msg.Date, 0);
    EXPECT_TRUE(msg.UseNowForDate());
    EXPECT_TRUE(msg.NewsGroups.empty());
    EXPECT_TRUE(msg.HeaderLines.empty());
    EXPECT_TRUE(msg.ExtraHeaders.empty());
    EXPECT_TRUE(msg.Body.empty());
    EXPECT_EQ(msg.BoundaryStack.Count(), 0);
    EXPECT_EQ(msg.PartList.Count(), 0);
    // Left alone: settings and the message id.
    EXPECT_EQ(msg.MessageIdValue, "<id@x>");
    EXPECT_TRUE(msg.NoDecode);
    EXPECT_TRUE(msg.NoEncode);
    EXPECT_EQ(msg.Encoding(), meUU);
    EXPECT_EQ(msg.AttachmentEncoding(), "UUE");
    // Freeing the parts never deletes their files.
    EXPECT_EQ(ReadFile(first), "one");
    EXPECT_EQ(ReadFile(second), "two");
}

TEST_F(ModelTest, EncodingSetsAttachmentEncoding) {
    TIdMessage msg;
    msg.SetEncoding(meUU);
    EXPECT_EQ(msg.AttachmentEncoding(), "UUE");
    // The part list holds the setting that AttachmentEncoding() reports, so SetEncoding has to
    // reach it as well.
    EXPECT_EQ(msg.PartList.AttachmentEncoding, "UUE");
    msg.SetEncoding(meMIME);
    EXPECT_EQ(msg.AttachmentEncoding(), "MIME");
}

TEST_F(ModelTest, UseNowForDateFollowsDate) {
    TIdMessage msg;
    msg.Date = 2.25;
    EXPECT_FALSE(msg.UseNowForDate());
    // Turning the option off leaves a real date alone; turning it on, below, is what writes 0 over
    // it.
    msg.SetUseNowForDate(false);
    EXPECT_EQ(msg.Date, 2.25);
    msg.SetUseNowForDate(true);
    EXPECT_EQ(msg.Date, 0);
}

TEST_F(ModelTest, AbstractPartIsRefused) {
    TIdMessageParts parts;
    try {
        TIdMessagePart::Create(parts);
        FAIL() << "no error";
    } catch (const EIdMessageException& e) {
        // The handler catches the base class and then asks for the exact one, so the test covers
        // both the type and its place below EIdMessageException.
        EXPECT_NE(dynamic_cast<const EIdCanNotCreateMessagePart*>(&e), nullptr);
        EXPECT_STREQ(
            e.what(),
            "TIdMessagePart kann nicht erzeugt werden. Verwenden Sie abgeleitete Klassen. ");
    }
    // The refused part must not stay behind in the list.
    EXPECT_EQ(parts.Count(), 0);
}

TEST_F(ModelTest, PartsAreAppendedInOrderAndToldApartByKind) {
    TIdMessageParts parts;
    const TStringList lines{"a", "b"};
    TIdText& text = TIdText::Create(parts, lines);
    TIdAttachment& file = TIdAttachment::Create(parts, "/tmp/dir/report.pdf");
    TIdText::Create(parts);
    ASSERT_EQ(parts.Count(), 3);
    // The references were taken before more parts were added. Equal addresses show that growing
    // the list does not move the parts, so callers may keep such references.
    EXPECT_EQ(&parts[0], &text);
    EXPECT_EQ(&parts[1], &file);
    EXPECT_EQ(text.TextLines, lines);
    EXPECT_NE(dynamic_cast<TIdAttachment*>(&parts[1]), nullptr);
    EXPECT_EQ(dynamic_cast<TIdText*>(&parts[1]), nullptr);
    EXPECT_TRUE(dynamic_cast<TIdText&>(parts[2]).TextLines.empty());
    // With three parts the last index is 2; index 3 throws and does not read past the end.
    EXPECT_THROW(parts.Items(3), EStringListError);
}

TEST_F(ModelTest, SuggestedFileNameIsTheTextAfterTheLastSeparator) {
    // A slash, a backslash and a colon each count as a separator, so Windows paths work on every
    // platform: "C:name.txt" gives "name.txt". A path ending in a separator gives an empty name.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/tmp/dir/report.pdf", "report.pdf"},
        {"C:\\Temp\\GLP1A2B.TMP", "GLP1A2B.TMP"},
        {"C:name.txt", "name.txt"},
        {"plain", "plain"},
        {"", ""},
        {"/tmp/dir/", ""},
    };
    TIdMessageParts parts;
    for (const auto& c : cases) {
        const TIdAttachment& a = TIdAttachment::Create(parts, c.path);
        EXPECT_EQ(a.StoragePath, c.path);
        EXPECT_EQ(a.SuggestedFileName, c.name) << c.path;
    }
}

TEST_F(ModelTest, PartHeaderValuesLiveInHeaderLines) {
    TIdMessageParts parts;
    TIdAttachment& a = TIdAttachment::Create(parts);
    // Longer than one line, so it is stored folded. Each comma is followed by a blank, hence the
    // joined text equals the original.
    const std::string longType =
        "application/octet-stream; name=\"report.pdf\"; x-first=" + std::string(30, 'a') +
        ", x-second=" + std::string(20, 'b');
    a.SetContentType(longType);
    a.SetContentTransfer("base64");
    a.SetContentDisposition("attachment");
    // Three headers without folds would make exactly three lines; more proves that the long type
    // was wrapped.
    EXPECT_GT(a.HeaderLines.size(), 3u);
    EXPECT_EQ(a.ContentType(), longType);
    EXPECT_EQ(a.ContentTransfer(), "base64");
    EXPECT_EQ(a.ContentDisposition(), "attachment");
    // Storing a short value has to remove the old folds too, and Content-Type stays first in the
    // list.
    a.SetContentType("text/plain");
    EXPECT_EQ(a.HeaderLines,
              (TIdHeaderList{"Content-Type: text/plain", "Content-Transfer-Encoding: base64",
                             "Content-Disposition: attachment"}));
}

TEST_F(ModelTest, BoundaryFromContentType) {
    // Results are in upper case. The starred form holds a character set, a language and then the
    // text, parted by single quotes, with %XX for a byte: Ee%51f becomes EeQf and then EEQF. The
    // first boundary parameter wins, and a quoted value that is never closed runs to the end.
    const struct {
        const char* contentType;
        const char* boundary;
    } cases[] = {
        {"multipart/mixed; boundary=\"abc\"", "ABC"},
        // An unquoted value is a token: it ends at ";" or a blank.
        {"multipart/mixed; boundary=abc; x=y", "ABC"},
        {"multipart/mixed; boundary=abc x", "ABC"},
        {"multipart/signed; boundary*=\"us-ascii''Ee%51f\"", "EEQF"},
        {"multipart/mixed; boundary*=us-ascii'en'a%20b; x=y", "A B"},
        // Only a multipart type has a boundary.
        {"text/html; boundary=\"abc\"", ""},
        {" Multipart/Mixed; boundary=abc", "ABC"},
        {"multipart/mixed; BOUNDARY=\"a b\"; boundary=c", "A B"},
        {"multipart/mixed; boundary=\"unclosed", "UNCLOSED"},
        {"multipart/mixed; boundary=", ""},
        // Tokens may stand apart by white space (RFC 2045 with RFC 822).
        {"multipart/mixed; boundary = abc", "ABC"},
        {"multipart/mixed;boundary= \"XYZ\"", "XYZ"},
        {"multipart/mixed; boundary*= us-ascii''a%20b", "A B"},
        // Only a parameter's name counts, not the end of another one's.
        {"multipart/mixed; xboundary=no; boundary=yes", "YES"},
        {"text/plain", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIdMIMEBoundary::BoundaryFromContentType(c.contentType), c.boundary)
            << c.contentType;
}

TEST_F(ModelTest, BoundaryStackPushesPopsAndIgnoresRepeats) {
    TIdMIMEBoundary stack;
    EXPECT_EQ(stack.CurrentBoundary(), "");
    // An empty boundary, as found in a type without one, is ignored, so callers can push without
    // checking.
    stack.PushBoundary("");
    EXPECT_EQ(stack.Count(), 0);
    stack.PushBoundary("OUTER");
    stack.PushBoundary("INNER");
    stack.PushBoundary("inner");  // equal to the innermost one, ignoring case
    EXPECT_EQ(stack.Boundaries, (TStringList{"OUTER", "INNER"}));
    stack.PushBoundary("");
    EXPECT_EQ(stack.Count(), 2);
    stack.PopBoundary();
    EXPECT_EQ(stack.CurrentBoundary(), "OUTER");
    // OUTER is the innermost again after the pop, so this push is a repeat and the count stays at
    // 1.
    stack.PushBoundary("OUTER");
    EXPECT_EQ(stack.Count(), 1);
    stack.PopBoundary();
    try {
        // The stack is empty now. Popping it is an error that the caller has to avoid, unlike
        // CurrentBoundary, which answers with an empty string.
        stack.PopBoundary();
        FAIL() << "no error";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (0)");
    }
    stack.PushBoundary("A");
    stack.PushBoundary("B");
    stack.ClearBoundaries();
    EXPECT_EQ(stack.CurrentBoundary(), "");
}

TEST_F(ModelTest, BoundaryStackRefusesNestingPastItsDepth) {
    TIdMIMEBoundary stack;
    stack.MaxDepth = 2;
    stack.PushBoundary("A");
    stack.PushBoundary("B");
    stack.PushBoundary("b");  // a repeat adds nothing, so it is no deeper
    // Only a push that would add a third entry throws, and the stack keeps its two entries.
    EXPECT_THROW(stack.PushBoundary("C"), EIdLimitExceeded);
    EXPECT_EQ(stack.Boundaries, (TStringList{"A", "B"}));
}

TEST_F(ModelTest, TemporaryFilesArePrivateUniqueAndEmpty) {
    const std::string& dir = TemporaryDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    const std::string a = Storage(""), b = Storage("");
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(path.rfind(dir + "GLP", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask keeps the permission bits alone; 0600 lets only the owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(st.st_size, 0);
    }
}

TEST_F(ModelTest, AttachmentContentIsWrittenStraightToItsStorage) {
    TIdMessageParts parts;
    TIdAttachment& a = TIdAttachment::Create(parts);
    TFileStream out = a.OpenStorageForWriting();
    // The part was created without a path and gets one when its storage is opened, so the file can
    // be recorded for removal only now.
    storageFiles_.push_back(a.StoragePath);
    EXPECT_EQ(out.Path(), a.StoragePath);
    out.WriteString("decoded bytes");
    // Closed before it is read back, so the check sees the finished file.
    out.Close();
    EXPECT_EQ(ReadFile(a.StoragePath), "decoded bytes");
}

TEST_F(ModelTest, SaveCopyAsCopiesTheWholeFile) {
    // Larger than one copy buffer, with every byte value.
    std::string bytes;
    // 7 has no factor in common with 256, so the low byte runs through all 256 values before it
    // repeats.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
    TIdMessageParts parts;
    const TIdAttachment& a = TIdAttachment::Create(parts, Storage(bytes));
    // The mask belongs to the whole process. 022 makes the expected mode of the copy certain,
    // 0644, and the old mask is put back right after the save.
    const mode_t mask = umask(022);
    EXPECT_TRUE(a.SaveCopyAs(dir_ + "copy.bin"));
    umask(mask);
    EXPECT_EQ(ReadFile(dir_ + "copy.bin"), bytes);
    EXPECT_EQ(ReadFile(a.StoragePath), bytes);
    // A file of the usual mode, and no hidden copy left beside it.
    EXPECT_EQ(fs::status(dir_ + "copy.bin").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// The copy is written under a hidden name and renamed when whole: while it
// runs nothing has the attachment's name, and a signal then leaves no file.
TEST_F(ModelTest, ASignalDuringASaveLeavesNoFileBehind) {
    // A named pipe stands in for the storage file: its reader waits for as long as a writer has it
    // open, which holds the copy in the middle.
    const std::string fifo = dir_ + "storage";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ + "saved/";
    fs::create_directory(folder);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Called in the child only, so the signal handling of the test process stays as it is.
        RemoveTemporaryFilesOnSignals();
        TIdMessageParts parts;
        try {
            TIdAttachment::Create(parts, fifo).SaveCopyAs(folder + "report.pdf");
        } catch (...) {
        }
        // Leaves without running destructors or the fixture's TearDown, which would delete the
        // directory the parent is still using.
        _exit(0);
    }
    // The storage file never ends: the copy waits for more.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // More than a Linux pipe holds by default (64 KiB), so the write can finish only after the
    // child has read part of it: the copy is then under way.
    const std::string chunk(256 * 1024, 'x');
    ASSERT_EQ(write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    // Waits up to 5 seconds, 500 times 10 ms, for the hidden file to appear.
    for (int i = 0; i < 500 && fs::is_empty(folder); ++i) usleep(10000);
    ASSERT_FALSE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(folder + "report.pdf"));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The writing end stays open until the child is gone; closed earlier, it would give the copy
    // its end of file and let it finish normally.
    close(writer);
    // The child has to die of the signal itself; a normal exit would mean that the copy ended or
    // failed first.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ModelTest, SaveCopyAsFailsWithoutTouchingOrLeavingFiles) {
    const std::string existing = dir_ + "existing.txt";
    WriteFile(existing, "keep me");
    fs::create_directory(dir_ + "sub");
    const std::string source = Storage("attachment");
    // A folder used as storage can be opened on Linux, but reading it fails, which gives the error
    // midway. The name of 300 characters is over the usual limit of 255.
    const struct {
        const char* what;
        std::string storage;
        std::string destination;
        std::string why;  // after "Fehler beim Speichern der Anlage."
    } cases[] = {
        {"destination exists", source, existing, " Die Datei existiert bereits."},
        {"storage file missing", dir_ + "missing", dir_ + "out1", ""},
        {"no storage path", "", dir_ + "out2", ""},
        {"destination folder missing", source, dir_ + "nowhere/out3",
         " Der Ordner existiert nicht."},
        {"name too long", source, dir_ + std::string(300, 'n'), " Der Dateiname ist zu lang."},
        // Reading fails after the destination was created: it must go again.
        {"copy fails midway", dir_ + "sub", dir_ + "out4", ""},
    };
    for (const auto& c : cases) {
        TIdMessageParts parts;
        const TIdAttachment& a = TIdAttachment::Create(parts, c.storage);
        std::error_code ignored;  // a name too long has no status at all
        // One check then fits all rows: the existing destination must still be there afterwards,
        // and the others must not have appeared.
        const bool existedBefore = fs::exists(c.destination, ignored);
        try {
            a.SaveCopyAs(c.destination);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Fehler beim Speichern der Anlage." + c.why) << c.what;
        }
        EXPECT_EQ(fs::exists(c.destination, ignored), existedBefore) << c.what;
    }
    // The refused destination keeps its content, and the source is still whole after the failed
    // saves.
    EXPECT_EQ(ReadFile(existing), "keep me");
    EXPECT_EQ(ReadFile(source), "attachment");
}

TEST_F(ModelTest, SaveCopyAsDoesNotFollowALinkPlacedAtTheDestination) {
    const std::string target = dir_ + "target.txt";
    WriteFile(target, "keep me");
    fs::create_symlink(target, dir_ + "link");
    // This link points to nothing, so a check that follows links would report the name as free,
    // and creating the file through it would make the target. The save has to refuse the link
    // itself.
    fs::create_symlink(dir_ + "dangling-target", dir_ + "dangling");
    TIdMessageParts parts;
    const TIdAttachment& a = TIdAttachment::Create(parts, Storage("attachment"));
    EXPECT_THROW(a.SaveCopyAs(dir_ + "link"), EIdException);
    EXPECT_THROW(a.SaveCopyAs(dir_ + "dangling"), EIdException);
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_FALSE(fs::exists(dir_ + "dangling-target"));
}

}  // namespace
}  // namespace glp
