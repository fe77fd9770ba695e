"""Server certificates with the faults TLS clients meet: expired, not yet valid, self-signed,
and made out to other names. All use the key of the good server certificate.

    faulty_certs.py --ca CA.pem --ca-key CA.key --key SERVER.key --out DIR
writes DIR/expired.pem, future.pem, selfsigned.pem and wrongname.pem.
"""
import argparse
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID


def load(path, private=False):
    with open(path, "rb") as f:
        data = f.read()
    if private:
        return serialization.load_pem_private_key(data, password=None)
    return x509.load_pem_x509_certificate(data)


def name(common, org=None):
    parts = [x509.NameAttribute(NameOID.COMMON_NAME, common)]
    if org:
        parts.append(x509.NameAttribute(NameOID.ORGANIZATION_NAME, org))
    return x509.Name(parts)


def make(key, subject, issuer, issuer_key, names, not_before, not_after):
    alt = [x509.DNSName(n) if not n[0].isdigit() else x509.IPAddress(ipaddress.ip_address(n)) for n in names]
    return (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(issuer)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(not_before).not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(issuer_key, hashes.SHA256()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ca", required=True)
    ap.add_argument("--ca-key", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    ca, ca_key, key = load(args.ca), load(args.ca_key, True), load(args.key, True)
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    day = datetime.timedelta(days=1)
    local = ["localhost", "127.0.0.1"]
    certs = {
        "expired": make(key, name("localhost"), ca.subject, ca_key, local, now - 30 * day, now - day),
        "future": make(key, name("localhost"), ca.subject, ca_key, local, now + 30 * day, now + 60 * day),
        "selfsigned": make(key, name("localhost", "Zendpost self-signed"), name("localhost", "Zendpost self-signed"),
                           key, local, now - day, now + 2 * day),
        "wrongname": make(key, name("mail.example.org"), ca.subject, ca_key,
                          ["mail.example.org", "smtp.example.org"], now - day, now + 2 * day),
    }
    for stem, cert in certs.items():
        path = os.path.join(args.out, stem + ".pem")
        with open(path, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        os.chmod(path, 0o644)


if __name__ == "__main__":
    main()
