// A certificate authority of its own for the simulated services over TLS: its key and
// self-signed certificate are made in memory, and it issues server certificates for the names a
// test gives. A client that trusts its certificate (a PEM file) trusts what it issued.
#pragma once

#include <memory>
#include <string>

namespace websim {

// A server's certificate and private key, PEM.
struct TlsIdentity {
    std::string certificatePem;
    std::string keyPem;
};

class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // False when the key or the certificate could not be made.
    bool IsValid() const;
    // The authority's own certificate, PEM: the bundle a client is given to trust.
    std::string CertificatePem() const;
    // A server certificate for the given names, as a certificate lists them ("DNS:localhost,IP:127.0.0.1");
    // empty texts when it could not be made.
    TlsIdentity Issue(const std::string& subjectAltNames) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace websim
