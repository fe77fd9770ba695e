#pragma once
// The host-key side of an SFTP log-on: fingerprints in the form `ssh-keygen -lf` prints them,
// and the texts that tell a user why a server was refused and how to trust it.

#include <string>
#include <string_view>

namespace zendpost {

// What the known-hosts file says of the key a server offers.
enum class SftpKeyMatch {
    Known,   // the file holds exactly this key for the host
    Unknown, // the file holds no key for the host (or there is no file)
    Changed, // the file holds another key for the host
};

class SftpHostKey {
public:
    // "SHA256:<base64>" or the bare base64, with or without "=" padding: the bare base64
    // without padding; "" when the text is no SHA256 fingerprint.
    static std::string NormalizeFingerprint(std::string_view text);
    // "SHA256:<base64 without padding>" of a public key blob as the server sends it.
    static std::string Fingerprint(std::string_view keyBlob);

    // The log-on refusal for a key the known-hosts file does not vouch for.
    static std::string RefusalText(SftpKeyMatch match, const std::string& host, int port,
                                   const std::string& fingerprint, const std::string& knownHosts);
    // The log-on refusal when the key is not the one the setting SFTP_HostKey names: it names
    // the key the server offered (`offered`, "SHA256:…", "" when unknown) and how to pin it.
    static std::string SettingMismatchText(const std::string& host, int port, const std::string& offered,
                                           const std::string& setting);
    // The fingerprint of the offered key in libcurl's refusal ("… Remote <base64> is not equal
    // to <base64>") as "SHA256:…"; "" when the text names none.
    static std::string OfferedInRefusal(std::string_view refusal);

    // How a known-hosts file names a host: "name" on port 22, "[name]:port" otherwise.
    static std::string KnownHostsName(const std::string& host, int port);
};

} // namespace zendpost
