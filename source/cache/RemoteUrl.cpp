/*
 * Parses a server's base URL strictly, piece by piece, and builds the credential header lines from
 * it. ParseRemoteUrl first settles the scheme and refuses characters that may stand nowhere, then
 * cuts the authority from the path, the user information from the authority, and the port from the
 * host. Each piece is checked by its own character test, and the first one that fails ends the
 * parse with a fixed reason. CredentialHeaders then takes either a given header line or the parsed
 * user and password.
 */
#include "cache/RemoteUrl.h"

#include <algorithm>
#include <cctype>

#include "Utils.h"

namespace {

// Only Text is lowered, so Prefix must be given in lower case.
bool StartsWithNoCase(const std::string& Text, const char* Prefix) {
    for (size_t i = 0; Prefix[i]; ++i) {
        if (i >= Text.size() || std::tolower(static_cast<unsigned char>(Text[i])) != Prefix[i])
            return false;
    }
    return true;
}

bool IsUnreservedOrSubDelim(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) ||
           std::string("-._~!$&'()*+,;=").find(C) != std::string::npos;
}

// Text with its %HH escapes decoded; false for a % without two hex digits
// or for any character a URL's user information cannot hold.
bool DecodeUserInfo(const std::string& Text, std::string& Decoded) {
    Decoded.clear();
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%') {
            // Both digits must lie inside the text; low is looked up only when high was a digit,
            // so a cut escape such as "%4" ends as -1 without a read past the end.
            const int high = i + 2 < Text.size() ? HexDigitValue(Text[i + 1]) : -1;
            const int low = high >= 0 ? HexDigitValue(Text[i + 2]) : -1;
            if (low < 0)
                return false;
            // "%40" gives 4 << 4 | 0 = 0x40, the "@" that cannot stand here unescaped.
            Decoded.push_back(static_cast<char>(high << 4 | low));
            i += 2;
        } else if (IsUnreservedOrSubDelim(Text[i])) {
            Decoded.push_back(Text[i]);
        } else {
            return false;
        }
    }
    return true;
}

// A path's characters (RFC 3986 pchar and "/"), escapes well-formed.
bool IsPath(const std::string& Path) {
    for (size_t i = 0; i < Path.size(); ++i) {
        const char c = Path[i];
        if (c == '%') {
            if (i + 2 >= Path.size() || HexDigitValue(Path[i + 1]) < 0 ||
                HexDigitValue(Path[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!IsUnreservedOrSubDelim(c) && c != ':' && c != '@' && c != '/') {
            return false;
        }
    }
    return true;
}

bool IsHostName(const std::string& Host) {
    for (char c : Host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return !Host.empty();
}

// The colon is required, so a dotted IPv4 address in brackets is refused.
bool IsIpv6Literal(const std::string& Host) {
    for (char c : Host) {
        if (HexDigitValue(c) < 0 && c != ':' && c != '.')
            return false;
    }
    return Host.find(':') != std::string::npos;
}

// Starts from a fresh parse, so a user or password already decoded does not travel with the error.
TRemoteUrlParse Failed(const std::string& Why) {
    TRemoteUrlParse parse;
    parse.Error = Why;
    return parse;
}

// RFC 7230's token: the characters of a header's name.
bool IsToken(const std::string& Text) {
    for (char c : Text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("!#$%&'*+-.^_`|~").find(c) == std::string::npos)
            return false;
    }
    return !Text.empty();
}

std::string Trimmed(const std::string& Text) {
    const size_t first = Text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string TRemoteUrl::Shown() const {
    std::string shown = Secure ? "https://" : "http://";
    // Host is kept without brackets; a colon in it marks an IPv6 address, which needs them again
    // to keep its colons apart from the port's.
    shown += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    if (Port != (Secure ? 443 : 80))
        shown += ":" + std::to_string(Port);
    return shown + Path;
}

std::string TRemoteUrl::RequestPath(const std::string& Name) const {
    // Path never ends in "/" after parsing, and is empty for a bare host, so exactly one slash
    // comes before Name.
    return Path + "/" + Name;
}

TRemoteUrlParse ParseRemoteUrl(const std::string& Text) {
    TRemoteUrlParse parse;
    TRemoteUrl& url = parse.Url;
    size_t rest = 0;
    if (StartsWithNoCase(Text, "https://")) {
        url.Secure = true;
        rest = 8;
    } else if (StartsWithNoCase(Text, "http://")) {
        rest = 7;
    } else {
        return Failed("the URL does not start with http:// or https://");
    }
    // Unsigned, so that bytes from 0x80 up compare as large values and not as negative ones. This
    // also keeps CR and LF out of the host and path.
    for (unsigned char c : Text) {
        if (c <= ' ' || c >= 0x7F)
            return Failed("the URL holds a space, a control character or a non-ASCII character");
    }
    if (Text.find_first_of("?#", rest) != std::string::npos)
        return Failed("a server's base URL takes no query or fragment");

    // Without a slash, find gives npos and min turns it into the end of the text, which makes the
    // path empty.
    const size_t pathStart = std::min(Text.find('/', rest), Text.size());
    std::string authority = Text.substr(rest, pathStart - rest);
    // The last "@" ends the user information; an earlier one stays in it and is then refused by
    // DecodeUserInfo, which wants it as %40.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        // Split before decoding, so that an escaped colon (%3A) stays part of the name or password
        // and does not divide them.
        const size_t colon = userInfo.find(':');
        if (!DecodeUserInfo(userInfo.substr(0, colon), url.User) ||
            (colon != std::string::npos &&
             !DecodeUserInfo(userInfo.substr(colon + 1), url.Password)))
            return Failed("the user name or password is not written as a URL writes them "
                          "(%-escapes for other characters)");
        if (url.User.empty())
            return Failed("the URL has credentials without a user name");
        authority.erase(0, at + 1);
    }

    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return Failed("the URL's IPv6 address has no closing ]");
        // For "[::1]:8080" close is 4, so the host is the 3 characters "::1" and the port starts
        // at close + 2.
        url.Host = authority.substr(1, close - 1);
        if (!IsIpv6Literal(url.Host))
            return Failed("the URL's IPv6 address is not one");
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return Failed("the URL has text after its IPv6 address");
            port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.find(':');
        url.Host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
        if (url.Host.empty())
            return Failed("the URL names no host");
        if (!IsHostName(url.Host))
            return Failed("the URL's host is no host name or address");
    }
    url.Port = url.Secure ? 443 : 80;
    // An empty port, as in "host:", keeps the scheme's default.
    if (!port.empty()) {
        unsigned long value = 0;
        // The bound is tested after every digit, so value never exceeds 655359 and a long run of
        // digits cannot overflow it: "65536" fails at its last digit, when 6553 * 10 + 6 passes
        // 65535.
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)) ||
                (value = value * 10 + (c - '0')) > 65535)
                return Failed("the URL's port is no number from 1 to 65535");
        }
        if (value == 0)
            return Failed("the URL's port is no number from 1 to 65535");
        url.Port = static_cast<uint16_t>(value);
    }

    url.Path = Text.substr(pathStart);
    if (!IsPath(url.Path))
        return Failed("the URL's path holds characters a path cannot hold unescaped");
    // "/base//" becomes "/base" and "/" becomes empty, as RequestPath needs.
    while (!url.Path.empty() && url.Path.back() == '/')
        url.Path.pop_back();
    parse.Ok = true;
    return parse;
}

// A given header line replaces the URL's credentials entirely; the two are never sent together.
// Headers is cleared first, so it is empty after a failure, and also after a success with neither
// source set.
bool CredentialHeaders(const TRemoteUrl& Url, const std::string& HeaderLine, std::string& Headers,
                       std::string& Why) {
    Headers.clear();
    if (!HeaderLine.empty()) {
        const size_t colon = HeaderLine.find(':');
        // Not trimmed: a blank before the colon makes the name fail IsToken. Without a colon the
        // whole line is the name, and the empty value refuses it.
        const std::string name = HeaderLine.substr(0, colon);
        const std::string value =
            colon == std::string::npos ? "" : Trimmed(HeaderLine.substr(colon + 1));
        bool plain = true;
        for (unsigned char c : value)
            plain = plain && (c >= ' ' || c == '\t') && c != 0x7F;
        // A CR or LF would end the line and start headers of the caller's
        // choosing; a value is not quoted, it may be a secret.
        if (!IsToken(name) || value.empty() || !plain) {
            Why = "the header is not one line 'Name: value'";
            return false;
        }
        Headers = name + ": " + value + "\r\n";
        return true;
    }
    // The user name alone decides; with an empty password the text encoded is still "user:", colon
    // included.
    if (!Url.User.empty())
        Headers = "Authorization: Basic " + Base64(Url.User + ":" + Url.Password) + "\r\n";
    return true;
}

// Takes three bytes at a time as one 24-bit group and writes it as four 6-bit digits. A short last
// group is filled with zero bits, and count bytes give count + 1 digits before the padding: "Ma"
// makes the group 0x4D6100, whose digits 19, 22 and 4 give "TWE" and then one "=".
std::string Base64(const std::string& Bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < Bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, Bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < count ? static_cast<uint8_t>(Bytes[i + j]) : 0);
        for (size_t j = 0; j < 4; ++j)
            out.push_back(j <= count ? digits[group >> (18 - 6 * j) & 0x3F] : '=');
    }
    return out;
}
