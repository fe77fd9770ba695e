// Messages read as their bytes arrive and written as they are encoded.

#include "network/transfer/IncomingMessage.h"
#include "network/transfer/OutgoingMessage.h"

#include "MimeTestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <unistd.h>

using namespace mime_test;
using zendpost::IncomingMessage;
using zendpost::MailMessage;
using zendpost::OutgoingMessage;

namespace {

namespace fs = std::filesystem;

// Attachment names in order, so two receptions can be compared as lists.
std::vector<std::string> names(const MailMessage& m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m.AttachmentCount(); ++i) out.push_back(m.AttachmentName(i));
    return out;
}

// What one reception produced: whether Finish succeeded, the text, the attachment names, and every
// file in the folder by name with its bytes.
struct Received {
    bool ok = false;
    std::string text;
    std::vector<std::string> names;
    std::map<std::string, std::string> files;
};

// Feeds `bytes` in pieces of `piece` bytes into a fresh folder.
Received ReceiveInPieces(const std::string& bytes, std::size_t piece, const fs::path& folder)
{
    IncomingMessage incoming(folder.string(), false);
    // The last piece is shorter when the size is not a multiple of piece; min keeps it inside the
    // string.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        incoming.Write(bytes.data() + at, std::min(piece, bytes.size() - at));
    MailMessage m;
    Received r;
    // Finish hands the parsed message to m and says whether one was read.
    r.ok = incoming.Finish(m);
    r.text = m.Text();
    r.names = names(m);
    // Files are listed from the folder itself, so anything written besides the named attachments
    // would show as well.
    for (const auto& name : folderNames(folder)) r.files[name] = ReadBytes(folder / name);
    return r;
}

// A message with a nested multipart, a text, a base64 and a quoted-printable attachment, and
// an attachment of one line longer than any line buffer.
std::string NestedMessage(const std::string& longLine)
{
    // Besides the nested parts, the message holds a preamble and an epilogue to skip, a boundary
    // line with a trailing space, a quoted-printable soft line break and a base64 body over two
    // lines.
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: nested\r\nMessage-ID: <n@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "preamble\r\n--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
           "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nthe text\r\nline two\r\n"
           "--inner\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--inner--\r\n"
           "--outer\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\n"
           "AAECAwQF\r\nBgcICQ==\r\n"
           "--outer \r\nContent-Type: text/plain; name=\"q.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
           "Content-Disposition: attachment; filename=\"q.txt\"\r\n\r\ncaf=C3=A9 =\r\nsoft\r\n"
           "--outer\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"long.dat\"\r\n\r\n" +
           longLine + "\r\n--outer--\r\nepilogue\r\n";
}

// Any piece size must give the same text, names and file contents as the whole message in one
// piece.
TEST(MailStreaming, PiecesOfAnySizeGiveTheSameResult)
{
    const std::string longLine(200000, 'x');
    const std::string bytes = NestedMessage(longLine);
    TempDir dir;
    const Received whole = ReceiveInPieces(bytes, bytes.size(), dir.path() / "whole");
    ASSERT_TRUE(whole.ok);
    // The text is the text/plain alternative, not the HTML, and has no final CR LF because the
    // line break before a boundary belongs to it.
    EXPECT_EQ(whole.text, "the text\r\nline two");
    EXPECT_EQ(whole.names, (std::vector<std::string>{"a.bin", "q.txt", "long.dat"}));
    EXPECT_EQ(whole.files.at("a.bin"), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    // The = at the line end is a quoted-printable soft break, so the two lines join without a line
    // break.
    EXPECT_EQ(whole.files.at("q.txt"), "caf\xc3\xa9 soft");
    EXPECT_EQ(whole.files.at("long.dat"), longLine);

    // Pieces that split CR from LF, boundaries and the long line anywhere.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4095u, 65536u}) {
        const Received r = ReceiveInPieces(bytes, piece, dir.path() / ("p" + std::to_string(piece)));
        EXPECT_TRUE(r.ok) << piece;
        EXPECT_EQ(r.text, whole.text) << piece;
        EXPECT_EQ(r.names, whole.names) << piece;
        EXPECT_EQ(r.files, whole.files) << piece;
    }
}

// A reception dropped before Finish removes the attachments it had completed, and an existing file
// named like one stays as it was even though replacing is allowed.
TEST(MailStreaming, ATransferThatBreaksOffLeavesNothingBehind)
{
    TempDir dir;
    WriteFile(dir.path() / "a.bin", "kept");
    const std::string bytes = NestedMessage("y");
    {
        // The block ends without Finish, so destroying the message is what ends the transfer.
        IncomingMessage incoming(dir.path().string(), true);
        // Everything up to the middle of the last attachment: two attachments are complete.
        incoming.Write(bytes.data(), bytes.find("long.dat") + 20);
    }
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"a.bin"}));
    EXPECT_EQ(ReadBytes(dir.path() / "a.bin"), "kept");
}

// Bytes after the last line break of a body are kept; pieces of 5 bytes also split that body.
TEST(MailStreaming, AMessageWithoutALineBreakAtTheEndKeepsItsLastBytes)
{
    TempDir dir;
    const std::string bytes = "Subject: edi\r\nContent-Type: application/EDIFACT\r\n\r\nUNA:+.? 'UNB+UNOC'";
    const Received r = ReceiveInPieces(bytes, 5, dir.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, "UNA:+.? 'UNB+UNOC'");
    EXPECT_TRUE(r.names.empty());
}

// Finish with no bytes written returns false.
TEST(MailStreaming, NothingAtAllIsNoMessage)
{
    TempDir dir;
    IncomingMessage incoming(dir.path().string(), false);
    MailMessage m;
    EXPECT_FALSE(incoming.Finish(m));
}

// Size() of a built OutgoingMessage equals the bytes WriteTo puts into the descriptor, and those
// bytes load back to the same attachment.
TEST(MailStreaming, OutgoingSizeIsWhatIsWritten)
{
    TempDir dir;
    std::string payload;
    for (int i = 0; i < 100000; ++i) payload += static_cast<char>(i * 7);
    WriteFile(dir.path() / "data.bin", payload);
    MailMessage m;
    m.SetFrom("\"Sender\"<s@example.org>");
    m.AddTo("t@example.org");
    m.SetSubject("size");
    m.AddText("body\r\n");
    m.Attach((dir.path() / "data.bin").string());
    m.PrepareForSending("example.org");

    std::string error;
    // On failure Build gives an empty result and puts the reason into error.
    const auto outgoing = OutgoingMessage::Build(m, error);
    ASSERT_TRUE(outgoing) << error;
    const fs::path file = dir.path() / "out.eml";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(outgoing->WriteTo(fd));
    ::close(fd);
    EXPECT_EQ(outgoing->Size(), static_cast<std::int64_t>(fs::file_size(file)));

    // What was written reads back whole.
    MailMessage back;
    ASSERT_TRUE(back.LoadFromFile(file.string(), (dir.path() / "in").string(), false));
    EXPECT_EQ(ReadBytes(dir.path() / "in" / "data.bin"), payload);
}

// The size is worked out from the attachments' sizes, not by encoding them: it must still be
// exactly what is written, at every place a base64 line or group can end.
TEST(MailStreaming, OutgoingSizeIsWhatIsWrittenForEveryAttachmentSize)
{
    // The sizes lie on both sides of multiples of 3, the bytes of one base64 group, and of 57, the
    // bytes filling one 76-character base64 line; the last lists mix several attachments, an empty
    // one included.
    const std::vector<std::vector<std::size_t>> cases = {
        {0}, {1}, {2}, {3}, {4}, {56}, {57}, {58}, {59}, {113}, {114}, {115}, {171}, {1000003},
        {0, 57, 58}, {1, 2, 3, 4, 5}, {65536, 0, 77},
    };
    for (const auto& sizes : cases) {
        TempDir dir;
        MailMessage m;
        m.SetFrom("\"Sender\"<s@example.org>");
        m.AddTo("t@example.org");
        m.SetSubject("sizes");
        m.AddText("body\r\n");
        std::string label;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string payload;
            // Adding i makes each attachment's bytes differ from the others'.
            for (std::size_t b = 0; b < sizes[i]; ++b) payload += static_cast<char>(b * 31 + i);
            const fs::path file = dir.path() / ("part" + std::to_string(i) + ".bin");
            WriteFile(file, payload);
            m.Attach(file.string());
            label += std::to_string(sizes[i]) + " ";
        }
        m.PrepareForSending("example.org");
        std::string error;
        const auto outgoing = OutgoingMessage::Build(m, error);
        ASSERT_TRUE(outgoing) << error;
        const fs::path out = dir.path() / "out.eml";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(outgoing->WriteTo(fd));
        ::close(fd);
        EXPECT_EQ(outgoing->Size(), static_cast<std::int64_t>(fs::file_size(out))) << "attachments of " << label;
        // Measuring leaves the message as it was: written again, it is the same.
        const fs::path again = dir.path() / "again.eml";
        const int fd2 = ::open(again.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd2, 0);
        ASSERT_TRUE(outgoing->WriteTo(fd2));
        ::close(fd2);
        EXPECT_EQ(ReadBytes(again), ReadBytes(out)) << "attachments of " << label;
    }
}

// Build fails on an attachment that cannot be opened, and the error names the file.
TEST(MailStreaming, AnAttachmentThatCannotBeReadFailsTheBuild)
{
    MailMessage m;
    m.AddTo("t@example.org");
    m.Attach("/nonexistent/zendpost/none.bin");
    std::string error;
    EXPECT_FALSE(OutgoingMessage::Build(m, error));
    EXPECT_NE(error.find("none.bin"), std::string::npos);
}

} // namespace
