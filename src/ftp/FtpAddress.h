#pragma once

#include <QString>

// The schemes the session speaks, in lower case: "ftp" (plain), "ftpes" (TLS
// asked for with AUTH TLS on the FTP port) and "ftps" (TLS from the first
// byte, port 990).
bool isFtpScheme(const QString& scheme);

// A server address as a user types it, "ftp://user:password@host:port/dir",
// taken apart at its login. The scheme may be missing or another one (the
// session puts ftp:// in front of or in place of it). As the session reads
// it, the login ends at the last '@' before the first '/' after the scheme,
// and the password begins after the first ':' of the login; nothing in it is
// decoded.
class FtpAddress {
public:
    explicit FtpAddress(const QString& text);

    QString User() const { return m_user; }
    // True when the login holds a ':' (an empty password counts).
    bool HasPassword() const { return m_hasPassword; }
    QString Password() const { return m_password; }

    // The address as typed, less ":password": what may be stored and shown.
    QString WithoutPassword() const;
    // The address as typed, less the whole login: what the session connects to
    // once it has the login apart.
    QString WithoutLogin() const;
    // Who logs in where: "user@host:port", the host in lower case and the
    // scheme's own port (990 for ftps, else 21) when none is given.
    QString LoginKey() const;

private:
    QString m_text;
    QString m_scheme;
    qsizetype m_loginStart = 0; // where the login (or the host) begins
    qsizetype m_at = -1;        // the '@' that ends the login; -1 without one
    qsizetype m_hostEnd = 0;    // the end of host and port
    QString m_user;
    QString m_password;
    bool m_hasPassword = false;
};
