// The base URL of a build-cache server and the credentials that go to it.
// Credentials are kept apart from everything meant for display: Shown() and
// every reason given here leave them out.
#pragma once

#include <cstdint>
#include <string>

// A parsed http:// or https:// base URL.
struct TRemoteUrl {
    bool Secure = false; // https
    // A name or an IPv4 address as written, or an IPv6 address without its
    // brackets.
    std::string Host;
    uint16_t Port = 0; // 80 or 443 when the URL names none
    // Empty, or "/"-led segments without a trailing "/", escapes as written.
    std::string Path;
    // From "user:password@", %-escapes decoded; empty when the URL has none.
    std::string User;
    std::string Password;

    // The URL without credentials: scheme, host, port when not the default,
    // path.
    std::string Shown() const;
    // The request path of Name under the base path: "/base/ac/<hex>".
    std::string RequestPath(const std::string& Name) const;
};

// ParseRemoteUrl's answer: the URL, or the reason there is none.
struct TRemoteUrlParse {
    bool Ok = false;
    TRemoteUrl Url;
    // Quotes nothing of the text parsed: a password with a character that
    // needs escaping can end up anywhere in it.
    std::string Error;
};

TRemoteUrlParse ParseRemoteUrl(const std::string& Text);

// The header lines sent with every request to the server, each ending in
// CR LF: HeaderLine as given ("Name: value", FERRULECC_CACHE_REMOTE_HEADER,
// for a bearer token) when not empty, and otherwise an Authorization header
// of the basic scheme from the URL's user and password. Empty when neither
// has any. False with a reason (naming neither the name's value nor the
// URL's credentials) when HeaderLine is no single well-formed header line.
bool CredentialHeaders(const TRemoteUrl& Url, const std::string& HeaderLine, std::string& Headers,
                       std::string& Why);

// RFC 4648's base64 with padding.
std::string Base64(const std::string& Bytes);
