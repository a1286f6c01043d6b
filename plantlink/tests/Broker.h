// SPDX-License-Identifier: GPL-3.0-or-later
// Test support: a mosquitto broker of the test's own (its own configuration, a free port on
// the loopback, never the system's service) and a subscriber that records every message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace plantlink::test {

struct BrokerOptions {
    std::map<std::string, std::string> users; // user -> password; none: anonymous clients allowed
    bool tls = false;                         // the listener speaks TLS with a certificate for localhost
    // The names the server certificate is issued for (its subjectAltName); its common name is
    // the first of them.
    std::string serverNames = "DNS:localhost,IP:127.0.0.1";
    bool tcpNoDelay = false; // the broker's set_tcp_nodelay: off by default, as a plant's broker has it
};

// Certificates made with openssl in `dir`: a CA and a server certificate for `serverNames`
// signed by it, and a second CA that signed nothing the broker shows.
struct TestCa {
    explicit TestCa(const std::string& dir, const std::string& serverNames = "DNS:localhost,IP:127.0.0.1");
    std::string ca, serverCert, serverKey, otherCa;
};

class Broker {
public:
    explicit Broker(BrokerOptions options = {});
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    const TestCa* ca() const { return ca_.get(); }
    std::string url() const;

    void start(); // on the same port as before (a restart)
    void stop();  // SIGTERM, then waits for its end

private:
    BrokerOptions options_;
    std::string dir_;
    int port_ = 0;
    int pid_ = -1;
    std::unique_ptr<TestCa> ca_;
};

struct Message {
    std::string topic, payload;
    bool retained = false;
    int64_t receivedMs = 0; // wall clock, ms since 1970
};

class Subscriber {
public:
    struct Login {
        std::string user, password, caFile;
    };
    // Connects (as user, with TLS when caFile is given) and subscribes to `filter`; throws
    // std::runtime_error when that fails within 5 s.
    Subscriber(int port, const std::string& filter, Login login = {});
    ~Subscriber();

    std::vector<Message> messages() const;
    std::vector<Message> on(const std::string& topic) const; // the messages on one topic
    void clear();
    // Waits until `done` holds for the messages received, calling `pump` (e.g. a publisher's
    // Service) in between; false after timeoutMs.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done, int timeoutMs = 5000,
                 const std::function<void()>& pump = {});

private:
    static void OnMessage(mosquitto*, void*, const mosquitto_message*);
    static void OnConnect(mosquitto*, void*, int);
    static void OnSubscribe(mosquitto*, void*, int, int, const int*);

    mosquitto* mosq_ = nullptr;
    std::string filter_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    bool subscribed_ = false;
};

// A free TCP port on the loopback.
int FreePort();

// A broker that is slow or silent: a listener on the loopback that speaks just enough MQTT
// 3.1.1 to answer a CONNECT with its CONNACK and a QoS 1 PUBLISH with its PUBACK, each after a
// delay of the test's choosing or never, and records every PUBLISH it is sent.
struct SlowBrokerScript {
    // Per connection, in the order they come (the last entry for every later one): the CONNACK
    // this long after the CONNECT, ms; negative: never.
    std::vector<int> connackDelayMs{0};
    // The same for the PUBACK of a QoS 1 PUBLISH.
    std::vector<int> pubackDelayMs{0};
    bool readAfterConnack = true; // false: stops reading once it has answered the CONNECT
    // The same for closing the connection after its CONNACK, ms; negative: kept open.
    std::vector<int> closeAfterConnackMs{-1};
};

class SlowBroker {
public:
    explicit SlowBroker(SlowBrokerScript script);
    ~SlowBroker();
    SlowBroker(const SlowBroker&) = delete;
    SlowBroker& operator=(const SlowBroker&) = delete;

    int port() const { return port_; }
    std::string url() const;

    struct Publish {
        int connection = 0; // 1 for the first connection accepted
        std::string topic, payload;
        int qos = 0;
        bool retain = false, dup = false;
    };
    int connections() const;
    std::vector<int64_t> acceptedAtMs() const; // when each connection was accepted (steady clock)
    std::vector<Publish> publishes() const;
    // Closes every connection it holds, as a broker that goes away for a moment.
    void dropConnections();

private:
    struct Connection;
    void run();

    SlowBrokerScript script_;
    int listener_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    int connections_ = 0;
    std::vector<int64_t> acceptedAtMs_;
    bool drop_ = false;
    std::vector<Publish> publishes_;
    std::thread thread_;
};

} // namespace plantlink::test
