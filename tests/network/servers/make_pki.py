"""Writes the certificates of the network tests into a folder.

ca.pem            the test root that clients are told to trust
server.pem/.key   signed by the root for "localhost" and 127.0.0.1
selfsigned.pem/.key  for "localhost" too, but signed by nobody the client trusts
otherhost.pem/.key   signed by the root for "other.invalid" only
"""
import datetime
import ipaddress
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out = sys.argv[1]
now = datetime.datetime.now(datetime.timezone.utc)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def write(stem, cert, private):
    with open(f"{out}/{stem}.pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(f"{out}/{stem}.key", "wb") as f:
        f.write(private.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))


def build(subject, issuer, public, signer, is_ca, sans):
    b = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
         .public_key(public).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=1))
         .not_valid_after(now + datetime.timedelta(days=30))
         .add_extension(x509.BasicConstraints(ca=is_ca, path_length=None), critical=True))
    if sans:
        b = b.add_extension(x509.SubjectAlternativeName(sans), critical=False)
    if is_ca:
        b = b.add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                          crl_sign=True, content_commitment=False,
                                          key_encipherment=False, data_encipherment=False,
                                          key_agreement=False, encipher_only=False,
                                          decipher_only=False), critical=True)
    return b.sign(signer, hashes.SHA256())


ca_key = key()
ca = build("Kelbrin Test Root", "Kelbrin Test Root", ca_key.public_key(), ca_key, True, None)
write("ca", ca, ca_key)
local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
k = key()
write("server", build("localhost", "Kelbrin Test Root", k.public_key(), ca_key, False, local), k)
k = key()
write("selfsigned", build("localhost", "localhost", k.public_key(), k, False, local), k)
k = key()
write("otherhost", build("other.invalid", "Kelbrin Test Root", k.public_key(), ca_key, False,
                         [x509.DNSName("other.invalid")]), k)
