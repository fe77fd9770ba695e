#include "network/transfer/MailMessage.h"

#include "network/transfer/MimeCommon.h"

#include "WinPath.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zendpost {

using namespace mime;

MailMessage::MailMessage() : d(std::make_unique<mime::MessageData>())
{
    ensureGMime();
}

MailMessage::~MailMessage() = default;
MailMessage::MailMessage(MailMessage&&) noexcept = default;
MailMessage& MailMessage::operator=(MailMessage&&) noexcept = default;

void MailMessage::Clear(int, int, const std::string&)
{
    d = std::make_unique<mime::MessageData>();
}

std::string MailMessage::Subject() const { return d->subject; }
void MailMessage::SetSubject(const std::string& subject) { d->subject = subject; }
std::string MailMessage::From() const { return d->from; }
void MailMessage::SetFrom(const std::string& from) { d->from = from; }

void MailMessage::AddTo(const std::string& address, int) { d->to.push_back(address); }
void MailMessage::ClearTo() { d->to.clear(); }
const std::vector<std::string>& MailMessage::ToList() const { return d->to; }

std::string MailMessage::ToText() const
{
    return ToText(", ");
}

std::string MailMessage::ToText(const std::string& separator) const
{
    std::string text;
    for (std::size_t i = 0; i < d->to.size(); ++i) {
        if (i) text += separator;
        text += d->to[i];
    }
    return text;
}

void MailMessage::AddCc(const std::string& address, int) { d->cc.push_back(address); }
void MailMessage::ClearCc() { d->cc.clear(); }
const std::vector<std::string>& MailMessage::CcList() const { return d->cc; }

void MailMessage::AddBcc(const std::string& address, int) { d->bcc.push_back(address); }
void MailMessage::ClearBcc() { d->bcc.clear(); }
const std::vector<std::string>& MailMessage::BccList() const { return d->bcc; }

void MailMessage::AddHeader(int number, const std::string& text, bool)
{
    const char* name = nameOfHeader(number);
    d->headers.push_back({number, name ? name : std::string(), text});
}

std::string MailMessage::FindHeader(int number) const
{
    const std::string* value = d->find(number);
    return value ? *value : std::string();
}

void MailMessage::SetBodyText(const std::string& text) { d->bodyText = text; }
void MailMessage::AddText(const std::string& text, int) { d->texts.push_back(text); }
void MailMessage::AddHtmlFile(const std::string& path) { d->htmlFiles.push_back(veldar::WinPath::resolve(path)); }

void MailMessage::Attach(const std::string& path)
{
    fs::path file = veldar::WinPath::resolve(path);
    d->attachmentNames.push_back(file.filename().string());
    d->attachments.push_back(std::move(file));
}

int MailMessage::AttachmentCount() const { return static_cast<int>(d->attachmentNames.size()); }

std::string MailMessage::AttachmentName(int i) const
{
    if (i < 0 || i >= AttachmentCount()) return {};
    return d->attachmentNames[static_cast<std::size_t>(i)];
}

std::int64_t MailMessage::Size() const { return d->size; }
std::string MailMessage::Directory() const { return d->directory; }

std::string MailMessage::Text() const
{
    if (d->received) return d->receivedText;
    if (d->bodyText) return *d->bodyText;
    return d->texts.empty() ? std::string() : d->texts.front();
}

MailMessage MailMessage::Copy() const
{
    MailMessage copy;
    *copy.d = *d;
    return copy;
}

int MailMessage::Number() const { return d->number; }
std::string MailMessage::Uidl() const { return d->uidl; }
void MailMessage::SetUidl(const std::string& uidl) { d->uidl = uidl; }

} // namespace zendpost
