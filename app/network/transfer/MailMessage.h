#pragma once
// One mail message: built for sending (the SMTP side) or read from a mailbox (the POP3 side).
// MIME is GMime's; this class decides only what goes in and what is read out. The sending
// side is written in OutgoingMessage, the receiving side read in IncomingMessage.
//
// Written form. Only a body text (SetBodyText, or one AddText) gives a single text/plain
// message; further texts, an HTML body or attachments give multipart/mixed with the texts
// first, then the HTML bodies, then the attachments. A text declares charset utf-8 when it
// is valid UTF-8, else windows-1252; GMime picks 7bit, quoted-printable or base64. When the
// caller adds Content-Type, Content-Transfer-Encoding or Content-Disposition (the EDI form),
// the body text goes under exactly those header values, its bytes as given. Attachments are
// application/octet-stream, base64, named by their bare file name (when not ASCII: RFC 2231
// in the disposition, encoded words in the type's name).
// Header texts are UTF-8 or windows-1252 bytes; a CR or LF in them becomes a blank.
//
// Objects are independent: different messages may be used on different threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zendpost {

namespace mime { struct MessageData; }

// Header numbers of the message object.
enum MailHeader : int {
    hdrContentDisposition = 12,
    hdrContentTransferEncoding = 21,
    hdrContentType = 22,
    hdrDate = 26,
    hdrMessageID = 53,
    hdrReplyTo = 70,
    hdrXMailer = 84,
};

class MailMessage {
public:
    MailMessage();
    ~MailMessage();
    MailMessage(MailMessage&&) noexcept;
    MailMessage& operator=(MailMessage&&) noexcept;
    MailMessage(const MailMessage&) = delete;
    MailMessage& operator=(const MailMessage&) = delete;

    // Forgets addresses, headers, body, parts and attachments (the arguments are accepted as given).
    void Clear(int a = 1, int b = 0, const std::string& c = "");

    std::string Subject() const;
    void SetSubject(const std::string& subject);
    // Set as a quoted display name and an address in angle brackets; read as that text.
    // Written in the RFC 5322 form GMime gives it: `"Name"<addr>` goes out as `Name <addr>`
    // (quotes only where the name needs them, RFC 2047 when not ASCII), name and address exact.
    // A fetched message gives the decoded header in that form.
    std::string From() const;
    void SetFrom(const std::string& from);

    void AddTo(const std::string& address, int flag = 0);
    void ClearTo();
    const std::vector<std::string>& ToList() const;
    // The To list's text form: the addresses joined with ", ".
    std::string ToText() const;
    // The same joined with another separator (";" for matching fetched messages).
    std::string ToText(const std::string& separator) const;
    // Copy recipients: in the Cc header and the envelope.
    void AddCc(const std::string& address, int flag = 0);
    void ClearCc();
    const std::vector<std::string>& CcList() const;
    void AddBcc(const std::string& address, int flag = 0);
    void ClearBcc();
    const std::vector<std::string>& BccList() const;

    // Adds a header by number; `flag` is true only for the disposition header.
    void AddHeader(int number, const std::string& text, bool flag = false);
    // The first header of that number; "" when absent.
    std::string FindHeader(int number) const;

    // The whole single-part body.
    void SetBodyText(const std::string& text);
    // A further text part.
    void AddText(const std::string& text, int flag = 0);
    // An HTML body read from a file.
    void AddHtmlFile(const std::string& path);
    // A file as an attachment part; streamed from disk when the message is written.
    // Paths here and in AddHtmlFile may be Windows paths (veldar::WinPath).
    void Attach(const std::string& path);

    int AttachmentCount() const;
    // Stored file name of attachment i (from 0).
    std::string AttachmentName(int i) const;
    // Size of a fetched message in bytes.
    std::int64_t Size() const;
    // Where a fetched message's parts were stored (ending in a separator); "" when only listed.
    std::string Directory() const;
    // Decoded body text of a fetched message, in UTF-8: the first text/plain part that is
    // not an attachment, else the first such text/html part (its HTML source), else a
    // single-part body of another type (an EDI interchange sent without a file name).
    // For a message being built, its first body text.
    std::string Text() const;

    bool Option = false;

    // Sending: gives the message a Message-ID and Date (kept on the message, readable through
    // FindHeader) unless the caller set them; ones it made itself are made anew for every
    // transmission, so separate mails never share an id. WriteTo writes it whole, CR LF, to `path` without reading
    // attachments into memory. Bcc addresses never appear in what is written.
    // The Message-ID is "<unique@domain>" (the host's name when `domain` is empty), the Date
    // RFC 5322 with the local offset. WriteTo takes a native path and creates the file
    // owner-only; false when a body or attachment file cannot be read or the file written.
    void PrepareForSending(const std::string& domain);
    bool WriteTo(const std::string& path) const;
    // An independent copy (the files stay where they are): what a send takes to its thread.
    MailMessage Copy() const;

    // Receiving: a message known by its headers only (the header listing).
    static MailMessage FromHeaders(const std::string& rawHeaders, int number, std::int64_t size);
    int Number() const;
    // The server's unique id of a listed message (POP3 UIDL); "" when the server gave none.
    std::string Uidl() const;
    void SetUidl(const std::string& uidl);
    // Reads a whole fetched message from `path`, writes its attachments into `attachmentDir`
    // (bare names only; an existing file is replaced only with `overwrite`) and keeps headers,
    // text and the names. False when the file cannot be read or parsed.
    // Attachments are the parts with a file name or disposition attachment, stored decoded
    // under veldar::WinPath::bareFileName of their name ("attachment.dat" when nothing is
    // left). Without `overwrite` an existing file is kept and the part is stored as
    // name(1).ext, name(2).ext ...; AttachmentName reports the name actually used. Files are
    // written under a temporary name and renamed, so a link planted in the folder is replaced,
    // never followed. The folder is created when missing; with an empty `attachmentDir`
    // nothing is stored, Directory() stays "" and the names are those the parts would get.
    // False as well when an attachment cannot be stored.
    // Reads through IncomingMessage.
    bool LoadFromFile(const std::string& path, const std::string& attachmentDir, bool overwrite);

private:
    friend class IncomingMessage;
    friend class OutgoingMessage;
    std::unique_ptr<mime::MessageData> d;
};

} // namespace zendpost
