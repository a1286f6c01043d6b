// SPDX-License-Identifier: GPL-3.0-or-later
#include "plantlink/Setup.h"

#include "platform/InputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plantlink {

namespace {

// Turns the text a plant link is set up with into checked values before anything connects: the
// broker's URL, the topic prefix and the credentials. It also supplies the default prefix and the
// state folder, and makes folders. Input that cannot be used goes to Refuse, which throws
// SetupError, so a caller has one exception type to catch for it. The functions share no state;
// ParseBrokerUrl leaves the port to ParsePort, and LoadCredentials leaves the file's text to
// ParseCredentials.
constexpr size_t kMaxCredentialsFile = 4096; // bytes

[[noreturn]] void Refuse(const std::string& text) {
    throw SetupError(text);
}

int ParsePort(const std::string& text, const std::string& url) {
    // At most five digits reach std::stoi, so it can neither throw nor overflow: "99999" gets as
    // far as the range check, while "", "-1" and "+80" stop here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        Refuse("broker URL " + url + ": the port must be a number from 1 to 65535");
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        Refuse("broker URL " + url + ": the port must be a number from 1 to 65535");
    return port;
}

} // namespace

std::string BrokerUrl::text() const {
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "mqtts://" : "mqtt://") + shownHost + ":" + std::to_string(port);
}

BrokerUrl ParseBrokerUrl(const std::string& url) {
    BrokerUrl b;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        b.tls = true;
        b.port = 8883;
        rest = url.substr(8);
    } else {
        Refuse("broker URL " + url + ": must begin with mqtt:// or mqtts://");
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // Must stay ahead of the checks below, whose messages quote the URL; this message leaves it
    // out, so it does not repeat a password.
    if (rest.find('@') != std::string::npos)
        Refuse("broker URL: a user name or password in the URL is not accepted (it would show in the "
               "process list); use --credentials FILE or ENC_MQTT_USERNAME and ENC_MQTT_PASSWORD");
    if (rest.find_first_of("/?# \t") != std::string::npos)
        Refuse("broker URL " + url + ": only mqtt[s]://host[:port] is accepted");
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            Refuse("broker URL " + url + ": the IPv6 address lacks its ']'");
        // For "[::1]:1884", close is 4: the host is "::1" and ":1884" remains for the port.
        b.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                Refuse("broker URL " + url + ": only mqtt[s]://host[:port] is accepted");
            b.port = ParsePort(after.substr(1), url);
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets is refused: "fe80::1"
        // leaves ":1" as the port.
        const auto colon = rest.find(':');
        b.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            b.port = ParsePort(rest.substr(colon + 1), url);
    }
    if (b.host.empty())
        Refuse("broker URL " + url + ": names no host");
    return b;
}

void CheckTopicPrefix(const std::string& prefix) {
    const std::string shown = "topic prefix \"" + prefix + "\"";
    if (prefix.empty())
        Refuse("the topic prefix is empty");
    if (prefix.size() > 32767)
        Refuse("the topic prefix is longer than 32767 bytes");
    if (prefix.find_first_of("+#") != std::string::npos)
        Refuse(shown + ": MQTT wildcards (+ #) are not allowed in a topic we publish to");
    if (prefix.find('\0') != std::string::npos)
        Refuse("the topic prefix holds a NUL character");
    if (prefix.front() == '$')
        Refuse(shown + ": topics that begin with $ belong to the broker");
    // front() and back() need a character to look at; the check for an empty prefix at the top
    // guarantees one.
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
        Refuse(shown + ": has an empty level (a leading, trailing or doubled /)");
}

std::string DefaultTopicPrefix() {
    char host[256] = {};
    // The buffer is zeroed and its last byte withheld from gethostname, so a name cut short is
    // still terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::strcpy(host, "localhost");
    std::string level;
    for (const char* p = host; *p; ++p) {
        const char c = *p;
        // A host name is letters, digits, '-' and '.'; anything else would not make one level.
        level += (c == '/' || c == '+' || c == '#') ? '_' : c;
    }
    return "enc/" + level + "/ring1";
}

std::string StateFolder() {
    // A relative XDG_STATE_HOME is ignored, and an empty HOME counts as unset.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/enc-test";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/enc-test";
}

void MakeFolders(const std::string& path, const std::string& what) {
    // The search starts at 1 to pass over the leading slash. "/a/b" makes "/a", then finds no
    // further slash, makes the whole path and returns.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            Refuse(what + " " + part + ": " + std::strerror(errno));
        if (slash == std::string::npos)
            return;
    }
}

Credentials LoadCredentials(const std::string& path) {
    std::string text;
    try {
        text = platform::ReadInputFile(path, kMaxCredentialsFile);
    } catch (const platform::InputFileError& e) {
        Refuse("credentials file " + path + ": " + e.reason());
    }
    return ParseCredentials(text, path);
}

Credentials ParseCredentials(const std::string& text, const std::string& source) {
    const std::string shown = "credentials file " + source;
    Credentials c;
    std::string* field[] = {&c.username, &c.password};
    size_t line = 0, start = 0;
    // A newline at the end of the text starts no further line: "ann\r\npw\n" gives "ann" and "pw".
    // Empty lines after the second are tolerated, and a missing second line leaves the password
    // empty.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string value = text.substr(start, end - start);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        if (line < 2)
            *field[line] = value;
        else if (!value.empty())
            Refuse(shown + ": holds more than two lines (user name, password)");
        ++line;
        start = end + 1;
    }
    if (c.username.empty())
        Refuse(shown + ": the first line (the user name) is empty");
    return c;
}

std::optional<Credentials> CredentialsFromEnvironment() {
    const char* user = std::getenv("ENC_MQTT_USERNAME");
    if (!user || !*user)
        return std::nullopt;
    const char* password = std::getenv("ENC_MQTT_PASSWORD");
    return Credentials{user, password ? password : ""};
}

} // namespace plantlink
