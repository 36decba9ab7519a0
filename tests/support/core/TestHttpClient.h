#pragma once

#include "core/HttpClient.h"

namespace Tarnwick::Testing {

// One HTTP client for the test process that also trusts the test authority, so the
// loopback servers' "Server" certificate is accepted (and only that one besides the
// system's).
Core::HttpClient& TestHttpClient();

} // namespace Tarnwick::Testing
