#include "TestHttpClient.h"

#include "support/certs/TestCertificates.h"

namespace Tarnwick::Testing {

Core::HttpClient& TestHttpClient()
{
    static Core::HttpClient client({QSslCertificate(TestCertificates::Shared().Authority().CertificatePem)});
    return client;
}

} // namespace Tarnwick::Testing
