#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace velmora::testing {

namespace {

// Calls the library free function given as the template argument, so one deleter template serves
// keys, certificates and BIOs.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

KeyPtr makeKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer is passed so that extensions referring to the signer, such as the authority key
    // identifier, can read its key; for the CA the issuer is the certificate itself.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                        bool isCa)
{
    CertPtr certificate(X509_new());
    X509* c = certificate.get();
    // Version value 2 is X.509 v3, the version that carries extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from 3600 seconds before now until 7 * 24 * 3600 = 604800 seconds (seven days) after.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A null issuer makes the certificate self-signed: its own subject becomes the issuer name,
    // and its own key signs it below.
    X509* signer = issuer ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));

    bool ok = addExtension(c, signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(c, signer, NID_key_usage, "critical,digitalSignature")
             && addExtension(c, signer, NID_ext_key_usage, "serverAuth")
             && addExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
             && addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signs with the issuer's key, or with its own key for the CA; X509_sign returns 0 on failure.
    if (!ok || X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

template <typename Write>
QByteArray toPem(Write write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!write(bio.get()))
        return {};
    char* data = nullptr;
    // The memory BIO owns the bytes; the QByteArray copies them before bio is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, length);
}

}  // namespace

std::optional<TestCertificates> makeTestCertificates(QString* error)
{
    // Reports the reason through the optional out-parameter, which may be null.
    auto fail = [error](const char* what) -> std::optional<TestCertificates> {
        if (error)
            *error = QString::fromLatin1(what);
        return std::nullopt;
    };

    KeyPtr caKey = makeKey();
    KeyPtr serverKey = makeKey();
    if (!caKey || !serverKey)
        return fail("could not make the keys");
    CertPtr ca = makeCertificate(caKey.get(), "Velmora Test CA", 1, nullptr, nullptr, true);
    if (!ca)
        return fail("could not make the CA certificate");
    CertPtr server = makeCertificate(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), false);
    if (!server)
        return fail("could not make the server certificate");

    TestCertificates pem;
    pem.caCertificate = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()) == 1; });
    pem.serverCertificate = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()) == 1; });
    pem.serverKey = toPem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    // An empty PEM means that write failed, because toPem returns {} in that case.
    if (pem.caCertificate.isEmpty() || pem.serverCertificate.isEmpty() || pem.serverKey.isEmpty())
        return fail("could not write the certificates");
    return pem;
}

}  // namespace velmora::testing
