// SPDX-License-Identifier: GPL-3.0-or-later
// The ring published as a Sparkplug B edge node over one MQTT connection (the Publisher's, with
// its reconnects, TLS and refusals), in place of the JSON topics.
//
// - Every connection attempt takes the next bdSeq (0..255, round again); its NDEATH with that
//   bdSeq is the connection's last will, and the NBIRTH that follows the connection carries the
//   same one. The last bdSeq is kept in a file between runs, so that a new run's NBIRTH is never
//   taken for the old run's, whose will the broker may send late.
// - Once connected: NBIRTH, then a DBIRTH per encoder with its newest values; after that DDATA
//   and NDATA with what changed. While the broker is away nothing waits but the newest values:
//   the births after the return carry them. While the client library holds too many unwritten
//   messages, changes wait in the session and go out together as one message per encoder.
// - "Node Control/Rebirth" in an NCMD makes it send its births again, with the same bdSeq.
// - The clean end publishes the NDEATH itself, acknowledged, and disconnects: no will then.
#pragma once

#include "plantlink/Publisher.h"
#include "plantlink/RingLink.h"
#include "plantlink/Sparkplug.h"

#include <memory>
#include <optional>
#include <string>

namespace plantlink {

class SparkplugLink : public RingLink {
public:
    using Log = Publisher::Log;
    // `link`'s ringStatus is turned off (the NDEATH is the ring's status). bdSeqFile: where the
    // last bdSeq is kept (empty: nowhere; every run then starts at 0). Throws SetupError for bad
    // settings, as Publisher does.
    SparkplugLink(LinkOptions link, SparkplugId id, std::string bdSeqFile, Log log = {});
    ~SparkplugLink() override;
    SparkplugLink(const SparkplugLink&) = delete;
    SparkplugLink& operator=(const SparkplugLink&) = delete;

    // $XDG_STATE_HOME/enc-test/sparkplug/GROUP.NODE.bdseq (else under ~/.local/state), the two
    // names with every byte but letters, digits, '-' and '_' written as %XX.
    static std::string DefaultBdSeqFile(const SparkplugId& id);

    void start() override;
    void service(int timeoutMs) override;
    bool stop(int timeoutMs = 3000) override;
    void describe(const Description& d) override;
    void publishFault(const BusFault& f) override;
    void publishState(const EncoderState& s) override;
    bool online() const override;
    Failure failure() const override;
    const std::string& failureText() const override;

    // The bdSeq of the current (or last) connection attempt; none before the first.
    std::optional<uint64_t> bdSeq() const { return bdSeq_; }
    const SparkplugSession& session() const { return session_; }

private:
    Outgoing nextWill();
    Outgoing death() const;
    void connected();
    void received(const std::string& topic, const std::string& payload);
    void sendBirths();
    void flush();
    void say(const std::string& line) const;

    SparkplugSession session_;
    std::string bdSeqFile_;
    std::string brokerText_;
    Log log_;
    std::optional<uint64_t> bdSeq_;
    std::optional<uint64_t> keptBdSeq_; // read from bdSeqFile_ at the start
    bool keepFailed_ = false;           // the file could not be written: said once
    std::unique_ptr<Publisher> publisher_;
};

} // namespace plantlink
