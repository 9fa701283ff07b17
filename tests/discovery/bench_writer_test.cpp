// The bench file discovery writes: the instruments it places, read back by
// the library's own reader.
#include "discovery/bench_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bench_file/bench_file.hpp"

namespace {

using namespace benchrig;
using namespace benchrig::discovery;

Finding found(std::string kind, std::string resource, std::string identity,
              std::optional<int> address = std::nullopt) {
    Finding f;
    f.kind = std::move(kind);
    f.resource = std::move(resource);
    f.identity = std::move(identity);
    f.address = address;
    f.where = "made up";
    return f;
}

const Placement* at(const BenchModel& model, int address) {
    for (const Placement& p : model.instruments) {
        if (p.address == address) return &p;
    }
    return nullptr;
}

TEST(DiscoveryWriter, PlacesEachInstrumentOnceAtItsMostDirectPlace) {
    Discovered d;
    // One instrument on its socket and behind a gateway: the gateway gives
    // its address, the socket its resource.
    d.findings.push_back(
        found("gateway-scan", "TCPIP::198.18.0.1::gpib0,7::INSTR", "Acme,PS-1,11,2.0", 7));
    d.findings.push_back(found("mdns", "TCPIP::198.18.0.1::5025::SOCKET", "Acme,PS-1,11,2.0"));
    // Two of one identity at two addresses behind a controller: two instruments.
    for (const int a : {3, 4}) {
        Finding f =
            found("prologix", "GPIB1::" + std::to_string(a) + "::INSTR", "Acme,DM-2,0,1.0", a);
        f.interface = "PRLGX-TCPIP1::198.18.0.2::INTFC";
        d.findings.push_back(f);
    }
    // A LAN instrument alone: the lowest free address; an identity that
    // needs quoting.
    d.findings.push_back(found("vxi11", "TCPIP::198.18.0.3::INSTR", "Odd \"Co\",M\\1: x,5,1"));
    // What is not placed.
    Finding hislip = found("mdns", "TCPIP::198.18.0.4::hislip0::INSTR", "");
    hislip.reachable = false;
    hislip.failure = "HiSLIP is not reachable yet";
    d.findings.push_back(hislip);
    Finding silent = found("vxi11", "TCPIP::198.18.0.5::INSTR", "");
    silent.failure = "no *IDN? reply within 1000 ms";
    d.findings.push_back(silent);

    const std::string text = bench_text(d, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    const BenchModel& m = *parsed.model;
    ASSERT_EQ(m.instruments.size(), 4u) << text;
    ASSERT_TRUE(at(m, 7));
    EXPECT_EQ(at(m, 7)->resource, "TCPIP::198.18.0.1::5025::SOCKET");
    EXPECT_NE(text.find("# also at TCPIP::198.18.0.1::gpib0,7::INSTR (gateway-scan"),
              std::string::npos);
    ASSERT_TRUE(at(m, 3) && at(m, 4));
    EXPECT_EQ(at(m, 3)->resource, "GPIB1::3::INSTR");
    EXPECT_EQ(at(m, 3)->name, "dm_2");
    EXPECT_EQ(at(m, 4)->name, "dm_2_2");
    const auto* interfaces = m.backend(Family::gpib).settings.entries("interfaces");
    ASSERT_TRUE(interfaces && interfaces->size() == 1);
    EXPECT_EQ(*interfaces->front().text("resource"), "PRLGX-TCPIP1::198.18.0.2::INTFC");
    ASSERT_TRUE(at(m, 1)) << text;
    EXPECT_EQ(at(m, 1)->model.identity, "Odd \"Co\",M\\1: x,5,1");
    EXPECT_NE(
        text.find(
            "#   TCPIP::198.18.0.4::hislip0::INSTR (mdns: made up): HiSLIP is not reachable yet"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("TCPIP::198.18.0.5::INSTR (vxi11: made up): no *IDN? reply within 1000 ms"),
              std::string::npos);
    // In the order of their addresses.
    EXPECT_LT(text.find("address: 1\n"), text.find("address: 3\n"));
    EXPECT_LT(text.find("address: 4\n"), text.find("address: 7\n"));
}

// Two buses (a linux-gpib board, a Prologix controller behind it) with an
// instrument each at one address: the bench's addresses are one space, so
// the second is placed at the lowest free one, its resource its own.
TEST(DiscoveryWriter, OneAddressOnTwoBusesIsTwoAddresses) {
    Discovered d;
    Finding card = found("linux-gpib", "GPIB0::5::INSTR", "Acme,PS-1,11,2.0", 5);
    card.interface = "GPIB0::INTFC";
    Finding behind = found("prologix", "GPIB1::5::INSTR", "Acme,DM-2,0,1.0", 5);
    behind.interface = "PRLGX-TCPIP1::198.18.0.2::INTFC";
    d.findings = {card, behind, found("mdns", "TCPIP::198.18.0.3::5025::SOCKET", "Acme,X,1,1")};
    const std::string text = bench_text(d, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    const BenchModel& m = *parsed.model;
    ASSERT_EQ(m.instruments.size(), 3u) << text;
    ASSERT_TRUE(at(m, 5) && at(m, 1) && at(m, 2)) << text;
    EXPECT_EQ(at(m, 5)->resource, "GPIB0::5::INSTR");
    EXPECT_EQ(at(m, 1)->resource, "GPIB1::5::INSTR");
    EXPECT_EQ(at(m, 2)->resource, "TCPIP::198.18.0.3::5025::SOCKET");
    EXPECT_EQ(m.backend(Family::gpib).settings.entries("interfaces")->size(), 2u);
}

TEST(DiscoveryWriter, InstrumentsPastThirtyAreNotedNotPlaced) {
    Discovered d;
    for (int i = 0; i < 31; ++i) {
        d.findings.push_back(found("mdns",
                                   "TCPIP::198.18.1." + std::to_string(i + 1) + "::5025::SOCKET",
                                   "Acme,M" + std::to_string(i) + ",1,1"));
    }
    const std::string text = bench_text(d, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    EXPECT_EQ(parsed.model->instruments.size(), 30u);
    EXPECT_NE(
        text.find("TCPIP::198.18.1.31::5025::SOCKET: Acme,M30,1,1 (no GPIB address left for it)"),
        std::string::npos);
}

// The chain found through an adapter: the adapter's back end, each kind of
// setting read back as it was, and the section detection printed; a chain
// that cannot run is noted, not placed.
TEST(DiscoveryWriter, TheChainFoundIsTheBenchsWithItsAdapter) {
    const std::string section =
        "# the chain through openocd, detected in 6.29 ms: 1 device\n"
        "jtag:\n  chain:\n    - name: device0\n      ir_length: 6\n      idcode: 0x1A0BC0DD\n";
    Discovered d;
    FoundChain& chain = d.chain.emplace();
    chain.adapter = "adapter.yaml";
    chain.backend.name = "openocd";
    // As the file's reader gives them: `config` as a list of one.
    chain.backend.settings.values = {
        {"config", std::vector<std::string>{"odd \"name\"\\ #x.cfg"}},
        {"commands", std::vector<std::string>{"adapter driver remote_bitbang", "a: b"}},
        {"keep_log", true},
        {"timeout_ms", 900LL}};
    chain.runs = true;
    chain.devices = 1;
    chain.text = section;
    const std::string text = bench_text(d, "benchrig-bench --discover --jtag adapter.yaml");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    const BackendChoice& jtag = parsed.model->backend(Family::jtag);
    EXPECT_EQ(jtag.name, "openocd");
    const BackendSettings& read = jtag.settings;
    EXPECT_EQ(read.values.size(), 4u) << text;
    EXPECT_EQ(*read.texts("config"), *chain.backend.settings.texts("config"));
    EXPECT_EQ(*read.texts("commands"), *chain.backend.settings.texts("commands"));
    EXPECT_EQ(read.flag("keep_log"), true);
    EXPECT_EQ(read.integer("timeout_ms"), 900);
    ASSERT_EQ(parsed.model->jtag.chain.size(), 1u);
    EXPECT_EQ(parsed.model->jtag.chain[0].idcode, 0x1A0BC0DDu);
    EXPECT_NE(text.find(section), std::string::npos);

    chain.runs = false;
    const std::string unplaced = bench_text(d, "benchrig-bench --discover --jtag adapter.yaml");
    const ParsedBench noted = parse_bench(unplaced, "found.yaml");
    ASSERT_TRUE(noted.model) << unplaced;
    EXPECT_FALSE(noted.model->has(Family::jtag)) << unplaced;
    EXPECT_NE(unplaced.find("# The chain behind the adapter adapter.yaml names, not placed:\n"
                            "## the chain through openocd, detected in 6.29 ms: 1 device\n"
                            "# jtag:\n"),
              std::string::npos)
        << unplaced;
}

TEST(DiscoveryWriter, NothingFoundIsABenchOfNothing) {
    const std::string text = bench_text(Discovered{}, "benchrig-bench --discover");
    const ParsedBench parsed = parse_bench(text, "found.yaml");
    ASSERT_TRUE(parsed.model) << text;
    EXPECT_FALSE(parsed.model->has(Family::gpib));
    EXPECT_FALSE(parsed.model->has(Family::jtag));
}

}  // namespace
