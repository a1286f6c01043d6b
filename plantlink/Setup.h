// SPDX-License-Identifier: GPL-3.0-or-later
// What a plant link is told before it connects: the broker's URL, the topic prefix and the
// credentials. Each is checked here, so a bad one is refused before anything is sent.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace plantlink {

// A setting that cannot be used: a bad URL, a bad topic prefix, an unreadable credentials
// file. `what()` names the setting and says why.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BrokerUrl {
    bool tls = false; // mqtts://
    std::string host;
    int port = 1883;

    std::string text() const; // "mqtt://host:port", for messages
};

// "mqtt://host[:port]" (default port 1883) or "mqtts://host[:port]" (8883); an IPv6 address in
// brackets. User names or passwords in the URL are refused: they would show in the process list.
BrokerUrl ParseBrokerUrl(const std::string& url);

// Checks a topic prefix: one or more levels separated by '/', none empty, no MQTT wildcard
// ('+', '#'), no NUL, no leading '$' (reserved for the broker), at most 32767 bytes of UTF-8.
// Throws SetupError.
void CheckTopicPrefix(const std::string& prefix);
// "enc/<host name>/ring1", the host name made fit for a topic level.
std::string DefaultTopicPrefix();
// Where the plant link keeps what must outlive a run: $XDG_STATE_HOME/enc-test, else
// ~/.local/state/enc-test.
std::string StateFolder();
// Makes the folder and those above it that are missing, mode 0700. Throws SetupError
// "<what> <folder>: <reason>".
void MakeFolders(const std::string& path, const std::string& what);

struct Credentials {
    std::string username;
    std::string password;
};

// A credentials file: the user name on its first line, the password on its second; nothing
// else. It must be a regular file of at most 4 KiB. The password never leaves the returned
// value: no message names it.
Credentials LoadCredentials(const std::string& path);
// The same from the file's text; `source` names it in errors.
Credentials ParseCredentials(const std::string& text, const std::string& source);
// ENC_MQTT_USERNAME and ENC_MQTT_PASSWORD, when the user name is set.
std::optional<Credentials> CredentialsFromEnvironment();

} // namespace plantlink
