/*
 * Makes SHA256 host-key fingerprints and the refusal texts shown when an SFTP server's key is not
 * trusted. Fingerprint hashes a key blob with Qt and prints it as "SHA256:" followed by unpadded
 * base64. NormalizeFingerprint reduces user text to the same base64 without the prefix, so the two
 * can be compared. KnownHostsName renders the host as known-hosts files name it; the text builders
 * use it once with the real port and once with port 22 for the bare name given to ssh-keyscan.
 * OfferedInRefusal takes the offered fingerprint out of libcurl's mismatch message so the texts
 * can show it.
 */
#include "network/transfer/SftpHostKey.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cctype>

namespace zendpost {

std::string SftpHostKey::NormalizeFingerprint(std::string_view text)
{
    // Whitespace around the text, as pasted from a terminal, is dropped before anything else.
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    constexpr std::string_view prefix = "SHA256:";
    // Only the text side is upper-cased, so "sha256:" and "Sha256:" are stripped as well as
    // "SHA256:".
    if (text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
        text.remove_prefix(prefix.size());
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // 32 bytes of hash are 43 base64 characters without padding.
    if (text.size() != 43) return {};
    // Only the standard base64 alphabet is accepted, so text using "-" or "_" gives "". Letter
    // case is kept, because it carries the hash.
    const bool base64 = std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
    });
    return base64 ? std::string(text) : std::string();
}

std::string SftpHostKey::Fingerprint(std::string_view keyBlob)
{
    // The blob is hashed exactly as given.
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(keyBlob.data(), static_cast<qsizetype>(keyBlob.size())), QCryptographicHash::Sha256);
    // 32 bytes would pad to 44 characters with one "="; OmitTrailingEquals leaves 43, the same as
    // a normalized setting.
    return "SHA256:" + hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string SftpHostKey::KnownHostsName(const std::string& host, int port)
{
    std::string bare = host;
    // A host already in brackets is unwrapped, so "[::1]" on port 2222 gives "[::1]:2222" and not
    // doubled brackets.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    // Example: "example.org" on port 22 gives "example.org", and on 2222 it gives
    // "[example.org]:2222".
    if (port == 22) return bare;
    return "[" + bare + "]:" + std::to_string(port);
}

std::string SftpHostKey::RefusalText(SftpKeyMatch match, const std::string& host, int port,
                                     const std::string& fingerprint, const std::string& knownHosts)
{
    const std::string name = KnownHostsName(host, port);
    const std::string offered = fingerprint.empty() ? std::string() : " (the server offers " + fingerprint + ")";
    // Only Changed adds the ssh-keygen -R step. Every other match value, Known included, gets the
    // unknown-key text.
    if (match == SftpKeyMatch::Changed)
        return "SFTP host key of " + name + " has changed" + offered + ": it differs from the key in " + knownHosts
            + ". Log-on refused. If the change is expected, remove the old key (ssh-keygen -R '" + name
            + "') and trust the new one: add it to that file (ssh-keyscan -p " + std::to_string(port) + " "
            + KnownHostsName(host, 22) + ") or put its fingerprint in the setting SFTP_HostKey";
    return "SFTP host key of " + name + " is unknown" + offered + ": it is not in " + knownHosts
        + ". Log-on refused. To trust it, add it to that file (ssh-keyscan -p " + std::to_string(port) + " "
        + KnownHostsName(host, 22) + ") or put its fingerprint in the setting SFTP_HostKey";
}

std::string SftpHostKey::SettingMismatchText(const std::string& host, int port, const std::string& offered,
                                             const std::string& setting)
{
    // The setting is normalized only so it can be shown as "SHA256:…". A setting that is no
    // fingerprint is left out of the text.
    const std::string pinned = NormalizeFingerprint(setting);
    std::string text = "SFTP host key of " + KnownHostsName(host, port) + " does not match the setting SFTP_HostKey";
    if (!offered.empty())
        text += " (the server offers " + offered + (pinned.empty() ? "" : ", the setting names SHA256:" + pinned) + ")";
    text += ". Log-on refused. If the server's key was changed on purpose, check the key it offers (ssh-keyscan -p " +
            std::to_string(port) + " " + KnownHostsName(host, 22) + " | ssh-keygen -lf -) and put its fingerprint";
    // When the offered key is known, the text ends with the exact value to paste into the setting.
    if (!offered.empty()) text += " " + offered;
    return text + " into the setting SFTP_HostKey";
}

std::string SftpHostKey::OfferedInRefusal(std::string_view refusal)
{
    constexpr std::string_view marker = "Remote ";
    // The first "Remote " in the message counts, and the fingerprint runs up to the next space or
    // to the end.
    const auto at = refusal.find(marker);
    if (at == std::string_view::npos) return {};
    std::string_view rest = refusal.substr(at + marker.size());
    // Anything other than 43 base64 characters gives "", so an unrelated message that holds
    // "Remote " yields no fingerprint.
    const std::string bare = NormalizeFingerprint(rest.substr(0, rest.find(' ')));
    return bare.empty() ? std::string() : "SHA256:" + bare;
}

} // namespace zendpost
