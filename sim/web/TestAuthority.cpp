#include "sim/web/TestAuthority.h"

#include <atomic>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace websim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() { return Key(EVP_EC_gen("P-256")); }

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value)
{
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext)
        return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// A certificate for `key` named `commonName`, signed by issuerKey as issuer (itself when null),
// valid from an hour ago for thirty days, with the extensions given as (nid, value) pairs.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                     std::initializer_list<std::pair<int, const char*>> extensions)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    X509* c = cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("QUV tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions)
        if (!AddExtension(c, &ctx, nid, value))
            return nullptr;
    if (X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

template <class Write>
std::string Pem(Write write)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get()))
        return std::string();
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, size_t(size)) : std::string();
}

} // namespace

struct TestAuthority::Impl {
    Key key;
    Cert cert;
};

TestAuthority::TestAuthority() : d(std::make_unique<Impl>())
{
    d->key = NewKey();
    if (d->key)
        d->cert = MakeCertificate(d->key.get(), "QUV test authority", 1, nullptr, nullptr,
                                  {{NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                   {NID_subject_key_identifier, "hash"}});
}

TestAuthority::~TestAuthority() = default;

bool TestAuthority::IsValid() const { return d->key && d->cert; }

std::string TestAuthority::CertificatePem() const
{
    if (!IsValid())
        return std::string();
    return Pem([this](BIO* b) { return PEM_write_bio_X509(b, d->cert.get()) == 1; });
}

TlsIdentity TestAuthority::Issue(const std::string& subjectAltNames) const
{
    if (!IsValid())
        return {};
    static std::atomic<long> serial{1};
    const Key key = NewKey();
    if (!key)
        return {};
    const Cert cert = MakeCertificate(key.get(), "QUV test server", ++serial, d->cert.get(), d->key.get(),
                                      {{NID_basic_constraints, "critical,CA:FALSE"},
                                       {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                       {NID_ext_key_usage, "serverAuth"},
                                       {NID_subject_key_identifier, "hash"},
                                       {NID_authority_key_identifier, "keyid:always"},
                                       {NID_subject_alt_name, subjectAltNames.c_str()}});
    if (!cert)
        return {};
    TlsIdentity id;
    id.certificatePem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()) == 1; });
    id.keyPem = Pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return id;
}

} // namespace websim
