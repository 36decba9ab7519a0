#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tarnwick::Testing {

// The server's side of a Windows sign-in: accepts SPNEGO or raw Kerberos tokens with the
// service key from a keytab (gss_acquire_cred_from, store "keytab"), and records who
// signed in, through which mechanism and with which flags. Given channel-binding data, it
// checks the client's binding against it as a server with Extended Protection does.
class KerberosAcceptor {
public:
    explicit KerberosAcceptor(const QString& keytab);
    ~KerberosAcceptor();
    KerberosAcceptor(const KerberosAcceptor&) = delete;
    KerberosAcceptor& operator=(const KerberosAcceptor&) = delete;

    struct Result {
        std::vector<std::uint8_t> Reply; // the token for the client (may be empty)
        bool Complete = false;
        QString Failure; // the library's reason when the token was refused
        bool BadBindings = false; // refused because the client bound it to another channel
    };
    // channelBinding: the application data of the channel this server sees (empty: the
    // exchange is not checked against a channel).
    Result Step(const std::vector<std::uint8_t>& token, const QByteArray& channelBinding = {});

    QString ClientPrincipal() const { return client_; }
    // "spnego" or "krb5".
    QString Mechanism() const { return mechanism_; }
    bool Mutual() const { return (flags_ & 0x2u) != 0; } // GSS_C_MUTUAL_FLAG
    bool Delegation() const { return (flags_ & 0x1u) != 0; } // GSS_C_DELEG_FLAG
    // The client's channel binding was checked and matched.
    bool ChannelBound() const { return (flags_ & 0x800u) != 0; } // GSS_C_CHANNEL_BOUND_FLAG

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    QString client_;
    QString mechanism_;
    unsigned flags_ = 0;
};

} // namespace Tarnwick::Testing
