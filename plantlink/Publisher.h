// SPDX-License-Identifier: GPL-3.0-or-later
// The plant link's connection to an MQTT broker: the ring's status, the encoders' descriptions
// and the bus fault as retained messages, the encoders' states as they change. One thread: the
// caller's poll loop hands it the time it may wait (service), and it waits on the broker's
// socket for that long; it never starts a thread of its own.
//
// While the broker is away it keeps only the newest state of every encoder and what must be
// retained at the broker, reconnects with a growing back-off and, once back, publishes the
// status, the retained messages and then every encoder's newest state, in that order.
#pragma once

#include "plantlink/Messages.h"
#include "plantlink/Outbox.h"
#include "plantlink/RingLink.h"
#include "plantlink/Setup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace plantlink {

struct LinkOptions {
    BrokerUrl broker;
    std::string prefix;                     // checked with CheckTopicPrefix
    std::optional<Credentials> credentials; // none: connect without a user name
    std::string caFile;                     // mqtts://: the CA to trust (empty: the system's)
    std::string certFile, keyFile;          // mqtts://: the client certificate, when the broker asks
    int mqttVersion = 4;                    // 4: MQTT 3.1.1, 5: MQTT 5
    std::string clientId;                   // empty: "enc-<host>-<pid>"
    int keepaliveS = 15;                    // s
    int reconnectMinMs = 250;               // first wait after a lost connection, ms
    // The wait doubles up to this, ms; a second, so that a broker back from a restart has every
    // encoder's newest state within about a second of its return.
    int reconnectMaxMs = 1000;
    // A broker that takes the connection and drops it again (at once, or before it has lasted
    // lastingAfterMs) does real work for every try: TCP, TLS, the login, everything the link
    // publishes on connecting. After such a drop the wait keeps doubling past reconnectMaxMs, up
    // to this, ms, and starts again from reconnectMinMs only after a connection that lasted.
    int droppedMaxMs = 30000;
    // A connection up this long counts as lasting, ms: far longer than the moment in which a
    // broker refuses us after its CONNACK (a login or ACL check, a client id taken over, an
    // overloaded broker shedding clients), shorter than the time a broker restarted by hand stays
    // up before it is restarted again.
    int lastingAfterMs = 5000;
    int connectTimeoutMs = 10000; // from the attempt to the broker's CONNACK, ms
    size_t maxUnwritten = 256;    // states handed to the client library, not yet written
    // Retained messages (status, descriptions, fault) the broker has not acknowledged, beyond the
    // one per retained topic every connection starts with. Past it the connection is taken for
    // dead: dropped without a DISCONNECT (the broker sends the last will) and made anew, which
    // sends the newest of every retained message again and frees what the library held.
    size_t maxUnacknowledged = 256;
    // The ring's status: "online" on every connection, "offline" at the clean end and as the last
    // will. Off for a connection that only delivers reports, so it does not speak for the ring.
    bool ringStatus = true;
};

// A message of another encoding than the JSON topics, published as it is.
struct Outgoing {
    std::string topic, payload;
    int qos = 0;
    bool retain = false;
    std::string shown; // what the log lines call it ("NDEATH")
};

// Another encoding on the connection in place of the ring's status (Sparkplug B): it gives the
// last will before every connection attempt (a new one each time), the message the clean end
// publishes in its place, what it reads, and it is told when the broker has taken the connection.
// Set LinkOptions::ringStatus false with it.
struct EncodingHooks {
    std::function<Outgoing()> will;
    std::function<Outgoing()> farewell;
    std::vector<std::string> subscriptions; // QoS 1, made again on every connection, before `connected`
    std::function<void(const std::string& topic, const std::string& payload)> received;
    std::function<void()> connected;
    std::string topics; // where its topics are, for the line that says the link is connected
};

class Publisher : public RingLink {
public:
    using Log = std::function<void(const std::string&)>;
    // Throws SetupError for a bad prefix or an unreadable TLS file.
    explicit Publisher(LinkOptions options, Log log = {}, EncodingHooks hooks = {});
    ~Publisher() override;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    void start() override;
    void service(int timeoutMs) override;
    // The clean end: "offline" (or the hooks' farewell) published and waited for (up to
    // timeoutMs), then a normal disconnect, so the broker does not send the last will. True when
    // it was acknowledged.
    bool stop(int timeoutMs = 3000) override;

    // Retained messages; they are published again after every reconnection.
    void describe(const Description& d) override;
    void publishFault(const BusFault& f) override;
    // An encoder's state (already filtered); replaces a state of the same encoder still waiting.
    // It goes out with the next service(), together with the others of the same poll.
    void publishState(const EncoderState& s) override;

    // A message of the hooks' encoding, now: the library's mid, or -1 when not online or the
    // library refused it. QoS 0 ones count against maxUnwritten until written.
    int publishOther(const Outgoing& m);
    // Online, and fewer than maxUnwritten QoS 0 messages are waiting to be written.
    bool writable() const;

    // Sends every message waiting in `outbox` on the reports topic with QoS 1 and removes each
    // once the broker has acknowledged it; again after a reconnection. The outbox must outlive
    // the publisher.
    void sendOutbox(Outbox& outbox);
    size_t reportsWaiting() const { return reports_.size(); }
    // Services the connection until every report is acknowledged, the link has failed or
    // timeoutMs have passed; true when none waits.
    bool drain(int timeoutMs);

    bool online() const override { return phase_ == Phase::Online; }
    Failure failure() const override { return failure_; }
    const std::string& failureText() const override { return failureText_; }
    uint64_t statesWritten() const { return statesWritten_; }
    uint64_t statesReplaced() const { return statesReplaced_; } // superseded while waiting
    size_t statesWaiting() const { return unsent_.size(); }
    size_t retainedUnacknowledged() const { return unacknowledged_.size(); }
    int reconnectPauseMs() const { return backoffMs_; } // the wait before the next try

    const std::string& prefix() const { return options_.prefix; }
    std::string statusTopic() const;
    std::string faultTopic() const;
    std::string stateTopic(int encoder) const;
    std::string descriptionTopic(int encoder) const;
    std::string reportsTopic() const;

private:
    enum class Phase { Idle, Connecting, Online, Waiting, Failed, Stopped };

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* line);

    void makeClient();
    void attempt();
    void connected();
    // closedByBroker: the broker took the connection and closed it, before its CONNACK.
    void lost(const std::string& why, bool closedByBroker = false);
    void dropIfUnacknowledged();
    void fail(Failure f, const std::string& why);
    void flush();
    void writeStates();
    int serviceOnline(int timeoutMs);
    void sendReports();
    int publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    void say(const std::string& line);
    std::string tlsFailureText() const;

    LinkOptions options_;
    Log log_;
    EncodingHooks hooks_;
    mosquitto* mosq_ = nullptr;
    Phase phase_ = Phase::Idle;
    bool everConnected_ = false;
    bool quietFailures_ = false; // a failure of this series was reported already
    int backoffMs_ = 0;
    int64_t onlineSinceMs_ = 0;
    int64_t dueMs_ = 0;   // next attempt (Waiting) or give-up time (Connecting)
    int refusedCode_ = 0; // CONNACK's refusal, for Lost's message
    Failure failure_ = Failure::None;
    std::string failureText_;
    std::vector<std::string> libraryErrors_; // what the library reported of the current attempt

    std::map<std::string, std::string> retained_; // topic -> payload (besides the status)
    std::map<int, std::string> states_;           // newest state payload per encoder
    std::vector<int> unsent_;                     // encoders whose newest state waits, oldest first
    std::set<int> unwritten_;                     // mids handed to the library, not yet written
    std::set<int> unacknowledged_;                // mids of retained messages not yet acknowledged
    bool inPublish_ = false;                      // inside mosquitto_publish, which may write at once
    std::set<int> writtenInPublish_;              // mids written before mosquitto_publish returned them
    struct Report {
        std::string name, payload;
        int mid = -1; // -1: not handed to the library on this connection
    };
    Outbox* outbox_ = nullptr;
    std::vector<Report> reports_;
    int offlineMid_ = -1;
    bool offlineAcked_ = false;
    uint64_t statesWritten_ = 0, statesReplaced_ = 0;
};

} // namespace plantlink
