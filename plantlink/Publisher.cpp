// SPDX-License-Identifier: GPL-3.0-or-later
#include "plantlink/Publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plantlink {

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
constexpr int kRetainedQos = 1; // status, descriptions, fault: the broker acknowledges them
constexpr int kStateQos = 0;
constexpr int kReportQos = 1; // reports: kept on disk until the broker acknowledges them    // states: the
                              // next one follows soon; only the newest matters

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr); // a signal ends it early, as it should
}

void CheckReadable(const std::string& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw SetupError(std::string(what) + " " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw SetupError(std::string(what) + " " + path + ": not a regular file");
    if (::access(path.c_str(), R_OK) != 0)
        throw SetupError(std::string(what) + " " + path + ": " + std::strerror(errno));
}

std::string DefaultClientId() {
    char host[64] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return std::string("enc-") + host + "-" + std::to_string(::getpid());
}

// CONNACK codes of both protocol versions that no retry with the same settings can pass.
bool IsRefusal(int rc) {
    switch (rc) {
    case 1:    // 3.1.1: unacceptable protocol version
    case 2:    // 3.1.1: identifier rejected
    case 4:    // 3.1.1: bad user name or password
    case 5:    // 3.1.1: not authorized
    case 0x84: // 5: unsupported protocol version
    case 0x85: // 5: client identifier not valid
    case 0x86: // 5: bad user name or password
    case 0x87: // 5: not authorized
    case 0x8A: // 5: banned
    case 0x8C: // 5: bad authentication method
        return true;
    default:
        return false;
    }
}

std::string RefusalText(int rc, int version) {
    if (version == 5)
        return mosquitto_reason_string(rc);
    return mosquitto_connack_string(rc);
}

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};

} // namespace

Publisher::Publisher(LinkOptions options, Log log, EncodingHooks hooks)
    : options_(std::move(options)), log_(std::move(log)), hooks_(std::move(hooks)) {
    static LibraryInit init;
    CheckTopicPrefix(options_.prefix);
    if (options_.broker.tls) {
        if (!options_.caFile.empty())
            CheckReadable(options_.caFile, "CA file");
        if (!options_.certFile.empty() || !options_.keyFile.empty()) {
            if (options_.certFile.empty() || options_.keyFile.empty())
                throw SetupError("a client certificate needs both its certificate and its key file");
            CheckReadable(options_.certFile, "client certificate");
            CheckReadable(options_.keyFile, "client key");
        }
    } else if (!options_.caFile.empty() || !options_.certFile.empty()) {
        throw SetupError("CA and client certificate files need an mqtts:// broker URL");
    }
    if (options_.mqttVersion != 4 && options_.mqttVersion != 5)
        throw SetupError("the MQTT version must be 3.1.1 or 5");
    if (options_.clientId.empty())
        options_.clientId = DefaultClientId();
    // A write to a connection the broker closed must come back as an error, not end the
    // program: OpenSSL writes without MSG_NOSIGNAL.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);

    makeClient();
}

// A client handle of its own for every connection: libmosquitto would send the QoS 1 messages
// it still holds from a lost connection again on the next one, after the newer ones the link
// publishes there, and a broker would keep a stale fault or status as the retained one. What
// a new connection needs the link sends itself (connected()).
void Publisher::makeClient() {
    mosq_ = mosquitto_new(options_.clientId.c_str(), true, this);
    if (!mosq_)
        throw SetupError(std::string("the MQTT client cannot be made: ") + std::strerror(errno));
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION,
                         options_.mqttVersion == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &Publisher::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &Publisher::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &Publisher::OnPublish);
    if (hooks_.received)
        mosquitto_message_callback_set(mosq_, &Publisher::OnMessage);
    mosquitto_log_callback_set(mosq_, &Publisher::OnLog);
    // A state goes out at once, not held back by Nagle's algorithm until the broker has
    // acknowledged the segment before it (up to the 40 ms of a delayed acknowledgement).
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    const std::string status = statusTopic();
    if (options_.ringStatus)
        mosquitto_will_set(mosq_, status.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline,
                           kRetainedQos, true);
    if (options_.credentials)
        mosquitto_username_pw_set(mosq_, options_.credentials->username.c_str(),
                                  options_.credentials->password.c_str());
    if (options_.broker.tls) {
        const char* cert = options_.certFile.empty() ? nullptr : options_.certFile.c_str();
        const char* key = options_.keyFile.empty() ? nullptr : options_.keyFile.c_str();
        int rc;
        if (options_.caFile.empty()) {
            mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", cert, key, nullptr);
        } else {
            rc = mosquitto_tls_set(mosq_, options_.caFile.c_str(), nullptr, cert, key, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            throw SetupError(std::string("TLS cannot be set up: ") + mosquitto_strerror(rc));
    }
}

Publisher::~Publisher() {
    if (mosq_)
        mosquitto_destroy(mosq_);
}

std::string Publisher::statusTopic() const {
    return options_.prefix + "/status";
}
std::string Publisher::faultTopic() const {
    return options_.prefix + "/fault";
}
std::string Publisher::stateTopic(int encoder) const {
    return options_.prefix + "/encoder/" + std::to_string(encoder) + "/state";
}
std::string Publisher::reportsTopic() const {
    return options_.prefix + "/reports";
}
std::string Publisher::descriptionTopic(int encoder) const {
    return options_.prefix + "/encoder/" + std::to_string(encoder) + "/description";
}

void Publisher::say(const std::string& line) {
    if (log_)
        log_("broker " + options_.broker.text() + ": " + line);
}

void Publisher::start() {
    if (phase_ == Phase::Idle)
        attempt();
}

void Publisher::attempt() {
    refusedCode_ = 0;
    libraryErrors_.clear();
    if (phase_ != Phase::Idle) { // a retry: a fresh handle (see makeClient)
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        try {
            makeClient();
        } catch (const SetupError& e) { // a TLS file gone since the start
            fail(Failure::Unusable, e.what());
            return;
        }
    }
    if (hooks_.will) { // the encoding's own will, made anew for every connection
        const Outgoing will = hooks_.will();
        mosquitto_will_set(mosq_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                           will.payload.data(), will.qos, will.retain);
    }
    const int rc = mosquitto_connect_async(mosq_, options_.broker.host.c_str(), options_.broker.port,
                                           options_.keepaliveS);
    if (rc == MOSQ_ERR_SUCCESS) {
        phase_ = Phase::Connecting;
        dueMs_ = MonotonicMs() + options_.connectTimeoutMs;
        return;
    }
    if (rc == MOSQ_ERR_EAI && !everConnected_) {
        fail(Failure::Unusable, "unknown host " + options_.broker.host);
        return;
    }
    if (rc == MOSQ_ERR_TLS) {
        fail(Failure::Unusable, tlsFailureText());
        return;
    }
    lost(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
}

void Publisher::fail(Failure f, const std::string& why) {
    failure_ = f;
    failureText_ = why;
    phase_ = Phase::Failed;
    mosquitto_disconnect(mosq_);
    say(why);
}

void Publisher::lost(const std::string& why, bool closedByBroker) {
    if (phase_ == Phase::Failed || phase_ == Phase::Stopped)
        return;
    const bool wasOnline = phase_ == Phase::Online;
    const int64_t now = MonotonicMs();
    const int64_t upMs = wasOnline ? now - onlineSinceMs_ : 0;
    const bool lasted = wasOnline && upMs >= options_.lastingAfterMs;
    const bool dropped = (wasOnline && !lasted) || closedByBroker;
    phase_ = Phase::Waiting;
    unwritten_.clear();
    unacknowledged_.clear(); // the next connection has a fresh handle and sends them anew
    for (auto& r : reports_)
        r.mid = -1; // sent again on the next connection: only an acknowledgement removes it
    // States handed to the library may have died with the socket: connected() sends every
    // encoder's newest state again, those still waiting first.
    //
    // A broker that cannot be reached (down, refusing, silent) costs nothing to try again, and
    // one restarted is back in a second or two: its tries wait 0.25 s, doubling up to 1 s. A
    // broker that took the connection and dropped it works for every try, and one that does so
    // every time is overloaded or refuses us for good: its tries wait ever longer, up to
    // droppedMaxMs, until a connection lasts.
    if (lasted)
        backoffMs_ = options_.reconnectMinMs;
    else if (backoffMs_ == 0)
        backoffMs_ = options_.reconnectMinMs;
    else if (dropped)
        backoffMs_ = std::min(backoffMs_ * 2, std::max(options_.droppedMaxMs, options_.reconnectMaxMs));
    else // not beyond reconnectMaxMs, and not below what drops before have made it
        backoffMs_ = std::max(backoffMs_, std::min(backoffMs_ * 2, options_.reconnectMaxMs));
    dueMs_ = now + backoffMs_;
    char pause[128];
    if (dropped && backoffMs_ > options_.reconnectMaxMs) {
        std::snprintf(pause, sizeof pause, "; the broker keeps dropping the connection: trying again in %g s",
                      backoffMs_ / 1000.0);
        say((wasOnline ? "connection lost: " : "cannot connect: ") + why + pause);
        quietFailures_ = true;
    } else if (wasOnline || !quietFailures_) {
        std::snprintf(pause, sizeof pause, "; trying again, every %g s at most",
                      options_.reconnectMaxMs / 1000.0);
        say((wasOnline ? "connection lost: " : "cannot connect: ") + why + pause);
        quietFailures_ = true;
    }
}

// A broker that stays connected but acknowledges nothing would have the library hold every
// retained message published to it, one more with every change of the fault. Past the limit the
// connection is dropped as a lost one is (a shutdown, no DISCONNECT: the broker sends the last
// will, as it should for a client it no longer serves); the next connection sends the newest.
void Publisher::dropIfUnacknowledged() {
    const size_t topics = retained_.size() + (options_.ringStatus ? 1 : 0);
    if (phase_ != Phase::Online || unacknowledged_.size() <= options_.maxUnacknowledged + topics)
        return;
    const size_t count = unacknowledged_.size();
    const int fd = mosquitto_socket(mosq_);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    lost("the broker has left " + std::to_string(count) + " retained messages unacknowledged");
}

void Publisher::connected() {
    phase_ = Phase::Online;
    everConnected_ = true;
    quietFailures_ = false;
    onlineSinceMs_ = MonotonicMs(); // the back-off starts anew only once this connection lasted
    say("connected (MQTT " + std::string(options_.mqttVersion == 5 ? "5" : "3.1.1") + ", topics under " +
        (hooks_.topics.empty() ? options_.prefix : hooks_.topics) + ")");
    if (options_.ringStatus)
        publish(statusTopic(), kOnline, kRetainedQos, true);
    for (const auto& [topic, payload] : retained_)
        publish(topic, payload, kRetainedQos, true);
    sendReports();
    for (const auto& topic : hooks_.subscriptions)
        mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1);
    if (hooks_.connected)
        hooks_.connected();
    // Every encoder's newest state, in the order they waited (those not waiting after them).
    std::vector<int> order = unsent_;
    for (const auto& [encoder, payload] : states_)
        if (std::find(order.begin(), order.end(), encoder) == order.end())
            order.push_back(encoder);
    unsent_ = std::move(order);
    flush();
}

void Publisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    if (rc == 0) {
        p->connected();
        return;
    }
    p->refusedCode_ = rc;
    const std::string text = RefusalText(rc, p->options_.mqttVersion);
    if (IsRefusal(rc))
        p->fail(Failure::Refused, "the broker refused the connection: " + text);
    else
        p->lost("the broker refused the connection: " + text);
}

void Publisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<Publisher*>(self);
    // Closed while connecting: the broker took the connection and closed it before its CONNACK
    // (as one does that sheds clients beyond its limit), not a broker that is away.
    if (rc != 0 && p->phase_ != Phase::Stopped && p->phase_ != Phase::Failed)
        p->lost(p->options_.mqttVersion == 5 && rc > 0x7F ? mosquitto_reason_string(rc)
                                                          : mosquitto_strerror(rc),
                p->phase_ == Phase::Connecting && rc == MOSQ_ERR_CONN_LOST);
}

void Publisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<Publisher*>(self);
    // Not connected through a callback, mosquitto_publish writes at once and reports the
    // message written before it returns its mid.
    if (p->unwritten_.erase(mid) == 0 && p->unacknowledged_.erase(mid) == 0 && p->inPublish_)
        p->writtenInPublish_.insert(mid);
    auto report =
        std::find_if(p->reports_.begin(), p->reports_.end(), [mid](const Report& r) { return r.mid == mid; });
    if (report != p->reports_.end()) {
        p->outbox_->remove(report->name);
        p->reports_.erase(report);
    }
    if (mid == p->offlineMid_)
        p->offlineAcked_ = true;
}

void Publisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* p = static_cast<Publisher*>(self);
    if (p->hooks_.received && message->topic)
        p->hooks_.received(message->topic,
                           std::string(static_cast<const char*>(message->payload),
                                       static_cast<size_t>(std::max(message->payloadlen, 0))));
}

int Publisher::publishOther(const Outgoing& m) {
    if (phase_ != Phase::Online)
        return -1;
    return publish(m.topic, m.payload, m.qos, m.retain);
}

bool Publisher::writable() const {
    return phase_ == Phase::Online && unwritten_.size() < options_.maxUnwritten;
}

// The library's errors: the TLS handshake's reasons are only told this way.
void Publisher::OnLog(mosquitto*, void* self, int level, const char* line) {
    auto* p = static_cast<Publisher*>(self);
    if (level == MOSQ_LOG_ERR && line && p->libraryErrors_.size() < 16)
        p->libraryErrors_.emplace_back(line);
}

// Why the handshake failed, as far as the library lets us see it: its check of the host name
// reports itself; OpenSSL's verification says only that the certificate failed.
std::string Publisher::tlsFailureText() const {
    auto told = [this](const char* part) {
        return std::any_of(libraryErrors_.begin(), libraryErrors_.end(),
                           [part](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    if (told("host name verification failed"))
        return "TLS: the broker's certificate does not match the host name " + options_.broker.host;
    if (told("certificate verify failed"))
        return "TLS: the broker's certificate is not trusted (signed by none of " +
               (options_.caFile.empty() ? std::string("the system's CAs") : "the CAs of " + options_.caFile) +
               ")";
    return "TLS handshake failed" + (libraryErrors_.empty() ? std::string() : ": " + libraryErrors_.back());
}

int Publisher::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    int mid = -1;
    inPublish_ = true;
    const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain);
    inPublish_ = false;
    if (rc != MOSQ_ERR_SUCCESS) {
        writtenInPublish_.clear();
        return -1;
    }
    // QoS 0: counted as unwritten until the library reports it written.
    if (qos == 0 && writtenInPublish_.count(mid) == 0)
        unwritten_.insert(mid);
    else if (qos == 1 && retain)
        unacknowledged_.insert(mid);
    writtenInPublish_.clear();
    return mid;
}

// The states of one poll go out together: the socket is corked while they are handed to the
// library (which writes each at once), so that they leave in as few segments as they fit and the
// broker wakes once for them, not once for each.
void Publisher::flush() {
    if (phase_ != Phase::Online || unsent_.empty())
        return;
    const int fd = mosquitto_socket(mosq_);
    const bool cork = fd >= 0 && unsent_.size() > 1;
    const int on = 1, off = 0;
    if (cork)
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    writeStates();
    if (cork)
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
}

void Publisher::writeStates() {
    while (phase_ == Phase::Online && !unsent_.empty() && unwritten_.size() < options_.maxUnwritten) {
        const int encoder = unsent_.front();
        unsent_.erase(unsent_.begin());
        const int mid = publish(stateTopic(encoder), states_[encoder], kStateQos, false);
        if (mid < 0) {
            unsent_.insert(unsent_.begin(), encoder);
            return;
        }
        ++statesWritten_;
    }
}

void Publisher::sendOutbox(Outbox& outbox) {
    outbox_ = &outbox;
    for (const auto& name : outbox.pending()) {
        if (std::any_of(reports_.begin(), reports_.end(),
                        [&name](const Report& r) { return r.name == name; }))
            continue;
        try {
            reports_.push_back({name, outbox.read(name), -1});
        } catch (const SetupError& e) {
            say(std::string("a spooled report is left where it is: ") + e.what());
        }
    }
    sendReports();
}

bool Publisher::drain(int timeoutMs) {
    const int64_t until = MonotonicMs() + timeoutMs;
    while (failure_ == Failure::None && !reports_.empty()) {
        const int64_t left = until - MonotonicMs();
        if (left <= 0)
            break;
        service(static_cast<int>(std::min<int64_t>(left, 50)));
    }
    return reports_.empty();
}

void Publisher::sendReports() {
    if (phase_ != Phase::Online)
        return;
    for (auto& r : reports_)
        if (r.mid < 0)
            r.mid = publish(reportsTopic(), r.payload, kReportQos, false);
}

void Publisher::describe(const Description& d) {
    const std::string topic = descriptionTopic(d.number), payload = DescriptionPayload(d);
    retained_[topic] = payload;
    if (phase_ == Phase::Online)
        publish(topic, payload, kRetainedQos, true);
}

void Publisher::publishFault(const BusFault& f) {
    const std::string topic = faultTopic(), payload = FaultPayload(f);
    retained_[topic] = payload;
    if (phase_ == Phase::Online)
        publish(topic, payload, kRetainedQos, true);
}

void Publisher::publishState(const EncoderState& s) {
    auto found = std::find(unsent_.begin(), unsent_.end(), s.number);
    if (found != unsent_.end()) {
        unsent_.erase(found);
        ++statesReplaced_;
    }
    states_[s.number] = StatePayload(s);
    unsent_.push_back(s.number);
}

void Publisher::service(int timeoutMs) {
    timeoutMs = std::max(timeoutMs, 0);
    const int64_t now = MonotonicMs();
    switch (phase_) {
    case Phase::Idle:
    case Phase::Failed:
    case Phase::Stopped:
        SleepMs(timeoutMs);
        return;
    case Phase::Waiting:
        if (now < dueMs_) {
            SleepMs(static_cast<int>(std::min<int64_t>(timeoutMs, dueMs_ - now)));
            return;
        }
        attempt();
        if (phase_ != Phase::Connecting)
            return;
        break;
    case Phase::Connecting:
        if (now >= dueMs_) {
            mosquitto_disconnect(mosq_);
            char within[64];
            std::snprintf(within, sizeof within, "no answer to the connection within %g s",
                          options_.connectTimeoutMs / 1000.0);
            lost(within);
            return;
        }
        break;
    case Phase::Online:
        dropIfUnacknowledged();
        if (phase_ != Phase::Online)
            return;
        flush(); // what the caller's poll published, before the wait
        break;
    }
    // Connecting, the library's own loop, which also completes the TLS handshake.
    const int rc = phase_ == Phase::Online ? serviceOnline(timeoutMs) : mosquitto_loop(mosq_, timeoutMs, 1);
    if (phase_ == Phase::Failed || phase_ == Phase::Waiting)
        return; // a callback has dealt with it
    if (rc == MOSQ_ERR_TLS && phase_ == Phase::Connecting) {
        fail(Failure::Unusable, tlsFailureText());
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        if (rc == MOSQ_ERR_CONN_REFUSED && refusedCode_ != 0)
            return;
        lost(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc),
             phase_ == Phase::Connecting && rc == MOSQ_ERR_CONN_LOST);
        return;
    }
    flush();
}

// Online, the link waits on the broker's socket itself. mosquitto_loop would also wake for the
// byte the library writes to an internal pipe at every publish, and return at once as many
// times as messages were published since: a dozen idle turns of the poll loop for every poll.
int Publisher::serviceOnline(int timeoutMs) {
    pollfd p{mosquitto_socket(mosq_),
             static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno != EINTR)
        return MOSQ_ERR_ERRNO;
    int rc = MOSQ_ERR_SUCCESS;
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && phase_ == Phase::Online && n > 0 && (p.revents & POLLOUT))
        rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && phase_ == Phase::Online)
        rc = mosquitto_loop_misc(mosq_); // the keep-alive
    return rc;
}

bool Publisher::stop(int timeoutMs) {
    if (phase_ == Phase::Stopped)
        return offlineAcked_;
    const bool wasOnline = phase_ == Phase::Online;
    flush(); // states still waiting go before "offline"
    const bool farewell = options_.ringStatus || hooks_.farewell;
    Outgoing bye{statusTopic(), kOffline, kRetainedQos, true, kOffline};
    if (wasOnline && farewell) {
        if (hooks_.farewell)
            bye = hooks_.farewell();
        offlineAcked_ = false;
        offlineMid_ = publish(bye.topic, bye.payload, bye.qos, bye.retain);
        const int64_t until = MonotonicMs() + timeoutMs;
        while (!offlineAcked_ && phase_ == Phase::Online) {
            const int64_t left = until - MonotonicMs();
            if (left <= 0)
                break;
            if (mosquitto_loop(mosq_, static_cast<int>(std::min<int64_t>(left, 100)), 1) !=
                    MOSQ_ERR_SUCCESS &&
                phase_ == Phase::Online)
                break;
        }
    }
    phase_ = Phase::Stopped;
    mosquitto_disconnect(mosq_);
    if (wasOnline) {
        mosquitto_loop(mosq_, 10, 1); // writes the DISCONNECT
        if (!farewell)
            say("disconnected");
        else
            say(offlineAcked_ ? bye.shown + " published, disconnected"
                              : "disconnected; " + bye.shown + " not acknowledged");
    }
    return offlineAcked_;
}

} // namespace plantlink
