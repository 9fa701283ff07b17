// The C functions traced and replayed, as a direct C caller sees them.
// The library reads its environment once per process, so every case runs
// in a child process of its own with the variables it needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig_test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void spew(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of a trace without their timestamps.
std::vector<std::string> untimed(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        lines.push_back(line.starts_with('#') ? line : line.substr(space + 1));
    }
    return lines;
}

bool is_timestamp(const std::string& text) {
    const std::string pattern = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

class RecordedCalls : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("benchrig-recorded-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    struct Child {
        std::string report;  // what the body returned
        std::string errors;  // what the library printed on stderr
    };

    // Runs `body` in a child process with `variables` set, its stderr
    // going to a file.
    template <typename Body>
    Child in_child(const std::vector<std::pair<std::string, std::string>>& variables, Body body) {
        const fs::path report = path("report");
        const fs::path errors = path("stderr");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
            if (!std::freopen(errors.c_str(), "w", stderr)) ::_exit(2);
            spew(report, body());
            std::fflush(nullptr);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
        return {slurp(report), slurp(errors)};
    }

    fs::path dir_;
};

TEST_F(RecordedCalls, ADirectCallersArgumentsAreTracedAsGiven) {
    const fs::path trace = path("direct.trace");
    const Child child = in_child({{"BENCHRIG_TRACE", trace}}, [] {
        std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> scan_out{};
        char dataout[] = "xxxx";
        gpib_write(5, "bad\0byte", 8);
        gpib_write(5, "abc", -1);
        gpib_write(5, nullptr, 3);
        gpib_read(5, nullptr);
        jtag_scan_dr(0, "", scan_out.data());
        VTXScanGetPin(1, nullptr);
        parallel_port_scan(2, 10, 3, nullptr, dataout);
        return std::string();
    });
    EXPECT_EQ(child.errors, "");
    const std::vector<std::string> expected = {
        "# benchrig trace 1",
        "gpib_write(5, \"bad\\x00byte\", 8) = 8",
        "gpib_write(5, \"\", -1) = -2",
        "gpib_write(5, NULL, 3) = -1",
        "gpib_read(5, NULL) = -1",
        "jtag_scan_dr(0, \"\", out) = -2 dataout=\"ERROR: chain length 0 outside 1 to 1007\"",
        "VTXScanGetPin(1, NULL) = 0",
        "parallel_port_scan(2, 10, 3, NULL, \"xxxx\") = -1 dataout=\"xxxx\"",
    };
    EXPECT_EQ(untimed(slurp(trace)), expected);
}

TEST_F(RecordedCalls, LinesOfConcurrentCallsAreWhole) {
    const fs::path trace = path("threads.trace");
    constexpr int threads = 4;
    constexpr int calls = 100;
    in_child({{"BENCHRIG_TRACE", trace}}, [] {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([t] {
                std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply{};
                for (int i = 0; i < calls; ++i) {
                    if (t % 2 == 0)
                        jtag_set_clock(1000000 + t);
                    else
                        gpib_query(5, "*IDN?", 5, reply.data());
                }
            });
        }
        for (std::thread& thread : running) thread.join();
        return std::string();
    });
    const std::vector<std::string> whole_lines = {
        "jtag_set_clock(1000000) = 1000000",
        "jtag_set_clock(1000002) = 1000000",
        "gpib_query(5, \"*IDN?\", 5, out) = 28 reply=\"Benchrig,PS-3005,SIM0001,1.0\"",
    };
    std::istringstream in(slurp(trace));
    std::string text;
    ASSERT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, "# benchrig trace 1");
    int count = 0;
    for (; std::getline(in, text); ++count) {
        ASSERT_TRUE(is_timestamp(text.substr(0, text.find(' ')))) << text;
        ASSERT_NE(
            std::find(whole_lines.begin(), whole_lines.end(), text.substr(text.find(' ') + 1)),
            whole_lines.end())
            << text;
    }
    EXPECT_EQ(count, threads * calls);
}

const std::string recorded =
    "# benchrig trace 1\n"
    "2026-12-22T16:30:01.000001Z gpib_query(5, \"*IDN?\", 5, out) = 9 reply=\"Replayed!\"\n"
    "2026-12-22T16:30:01.000002Z jtag_scan_ir(4, \"1111\", out) = 4 dataout=\"0101\"\n"
    "2026-12-22T16:30:01.000003Z parallel_port_scan(2, 10, 3, \"11\", \"xxxx\") = 2 "
    "dataout=\"01xx\"\n"
    "2026-12-22T16:30:01.000004Z VTXScanGetPin(1, out) = 1 level=1\n"
    "2026-12-22T16:30:01.000005Z VTXScanGetPin(99, out) = 0\n"
    "2026-12-22T16:30:01.000006Z gpib_read(5, NULL) = -1\n";

// Every call of `recorded` in turn, each output shown beside its result.
std::string replay_every_call() {
    std::ostringstream report;
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply;
    reply.fill('#');
    report << gpib_query(5, "*IDN?", 5, reply.data()) << " " << reply.data() << "\n";
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> scan_out;
    scan_out.fill('#');
    report << jtag_scan_ir(4, "1111", scan_out.data()) << " " << scan_out.data() << "\n";
    char dataout[] = "xxxx";
    report << parallel_port_scan(2, 10, 3, "11", dataout) << " " << dataout << "\n";
    signed char level = 7;
    report << VTXScanGetPin(1, &level) << " " << int(level) << "\n";
    level = 7;
    report << VTXScanGetPin(99, &level) << " " << int(level) << "\n";
    report << gpib_read(5, nullptr) << "\n";
    return report.str();
}

TEST_F(RecordedCalls, AReplayWritesTheRecordedOutputsIntoTheCallersBuffers) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child = in_child({{"BENCHRIG_REPLAY", trace}}, replay_every_call);
    EXPECT_EQ(child.errors, "");
    EXPECT_EQ(child.report, "9 Replayed!\n4 0101\n2 01xx\n1 1\n0 7\n-1\n");
}

TEST_F(RecordedCalls, AfterAMismatchEveryCallFailsAndWritesOnlyEmptyText) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child = in_child({{"BENCHRIG_REPLAY", trace}}, [] {
        jtag_reset();
        return replay_every_call();
    });
    EXPECT_EQ(child.errors, "benchrig: replay " + trace.string() +
                                ":2: the call does not match the trace; every later call fails\n"
                                "  expected: gpib_query(5, \"*IDN?\", 5, out)\n"
                                "  actual:   jtag_reset()\n");
    EXPECT_EQ(child.report, "-11 \n-11 \n-11 xxxx\n0 7\n0 7\n-11\n");
}

TEST_F(RecordedCalls, ATraceMayBeReplayedIntoItself) {
    const fs::path trace = path("recorded.trace");
    spew(trace, recorded);
    const Child child =
        in_child({{"BENCHRIG_REPLAY", trace}, {"BENCHRIG_TRACE", trace}}, replay_every_call);
    EXPECT_EQ(child.errors, "");
    EXPECT_EQ(child.report, "9 Replayed!\n4 0101\n2 01xx\n1 1\n0 7\n-1\n");
    EXPECT_EQ(untimed(slurp(trace)), untimed(recorded));
}

// A scan's datain is read no further than chain_length + 1 characters, so a
// C caller may pass a text of exactly that many with no NUL after it; the
// trace and the replay read it no further either (AddressSanitizer, in
// scripts/test-sanitizers, reports any byte past each allocation).
std::string scans_of_unterminated_texts() {
    std::ostringstream report;
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    const auto unterminated = [](std::size_t size, char fill) {
        auto text = std::make_unique<char[]>(size);
        std::memset(text.get(), fill, size);
        return text;
    };
    const auto longer = unterminated(9, '0');  // one past a chain of 8
    report << jtag_scan_dr(8, longer.get(), out.data()) << " " << out.data() << "\n";
    const auto longest = unterminated(BENCHRIG_JTAG_MAX_CHAIN_LENGTH + 1, '1');
    report << jtag_scan_ir(BENCHRIG_JTAG_MAX_CHAIN_LENGTH, longest.get(), out.data()) << " "
           << out.data() << "\n";
    const auto one = unterminated(1, '0');  // a chain length of 0 owes one character
    report << jtag_scan_dr(0, one.get(), out.data()) << " " << out.data() << "\n";
    const auto none = unterminated(0, '0');  // a negative one owes none
    report << jtag_scan_dr(-3, none.get(), out.data()) << " " << out.data() << "\n";
    return report.str();
}

TEST_F(RecordedCalls, AScanTextIsTracedAndReplayedNoFurtherThanItsChainLengthAllows) {
    const fs::path trace = path("scan.trace");
    const Child traced = in_child({{"BENCHRIG_TRACE", trace}}, scans_of_unterminated_texts);
    EXPECT_EQ(traced.errors, "");
    const std::string longest(BENCHRIG_JTAG_MAX_CHAIN_LENGTH + 1, '1');
    const std::vector<std::string> expected = {
        "# benchrig trace 1",
        "jtag_scan_dr(8, \"000000000\", out) = -2 dataout=\"ERROR: scan-in text longer than the "
        "chain length 8\"",
        "jtag_scan_ir(1007, \"" + longest +
            "\", out) = -2 dataout=\"ERROR: scan-in text longer than the chain length 1007\"",
        "jtag_scan_dr(0, \"0\", out) = -2 dataout=\"ERROR: chain length 0 outside 1 to 1007\"",
        "jtag_scan_dr(-3, \"\", out) = -2 dataout=\"ERROR: chain length -3 outside 1 to 1007\"",
    };
    EXPECT_EQ(untimed(slurp(trace)), expected);
    const Child replayed = in_child({{"BENCHRIG_REPLAY", trace}}, scans_of_unterminated_texts);
    EXPECT_EQ(replayed.errors, "");
    EXPECT_EQ(replayed.report, traced.report);
}

// A child forked while another thread of its parent traces calls: the
// parent's trace keeps every line whole, the child's lines go to a file of
// its own, and the parent's file names that file in a comment unless the
// fork came in the middle of a line.
// GCC's AddressSanitizer holds no lock of its allocator across fork(): a
// child forked while another thread is inside the allocator waits for ever
// on the lock that thread held. The test below forks at a fixed point of its
// calling thread's allocations, so whether that point is inside the
// allocator's lock depends on how much the bench's construction allocated
// before it (measured: never at one revision, 7 runs in 12 at the next),
// not on the library's fork handling, which the other fork tests check.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCHRIG_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BENCHRIG_TEST_ADDRESS_SANITIZER)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

TEST_F(RecordedCalls, AForkedChildTracesIntoAFileOfItsOwnAndTheParentKeepsEveryLine) {
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer's allocator may stay locked in a child forked while "
                        "another thread allocates";
    const fs::path trace = path("forked.trace");
    constexpr int thread_calls = 300;
    const Child parent = in_child({{"BENCHRIG_TRACE", trace}}, [] {
        std::atomic<int> made = 0;
        std::thread caller([&made] {
            for (int i = 0; i < thread_calls; ++i, ++made) jtag_set_clock(1000000);
        });
        while (made < thread_calls / 3) std::this_thread::yield();
        const pid_t child = ::fork();
        if (child == 0) {
            std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply{};
            for (int i = 0; i < 10; ++i) gpib_query(5, "*IDN?", 5, reply.data());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        caller.join();
        jtag_reset();
        return std::to_string(child);
    });
    EXPECT_EQ(parent.errors, "");
    const std::string child_trace = trace.string() + "." + parent.report;
    const std::vector<std::string> lines = untimed(slurp(trace));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "# benchrig trace 1");
    int clocks = 0;
    int notes = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "jtag_set_clock(1000000) = 1000000") {
            ++clocks;
        } else if (lines[i] == "# process " + parent.report + " traces into " + child_trace) {
            ++notes;
        } else {
            EXPECT_TRUE(i + 1 == lines.size() && lines[i] == "jtag_reset() = 0") << lines[i];
        }
    }
    EXPECT_EQ(clocks, thread_calls);
    EXPECT_LE(notes, 1);
    const std::vector<std::string> of_child = untimed(slurp(child_trace));
    ASSERT_EQ(of_child.size(), 11u);
    EXPECT_EQ(of_child.front(), "# benchrig trace 1");
    for (std::size_t i = 1; i < of_child.size(); ++i)
        EXPECT_EQ(of_child[i],
                  "gpib_query(5, \"*IDN?\", 5, out) = 28 reply=\"Benchrig,PS-3005,SIM0001,1.0\"");
}

// Clock settings, as many as `count`, each answered as the bench does.
std::string set_clock_times(int count) {
    int right = 0;
    for (int i = 0; i < count; ++i) right += jtag_set_clock(1000000) == 1000000;
    return std::to_string(right);
}

TEST_F(RecordedCalls, ATraceWhoseWritesFailSaysSoOnceAndTheCallsGoOn) {
    const Child full =
        in_child({{"BENCHRIG_TRACE", "/dev/full"}}, [] { return set_clock_times(20); });
    EXPECT_EQ(full.errors,
              "benchrig: cannot write the trace /dev/full (No space left on device); calls are not "
              "traced\n");
    EXPECT_EQ(full.report, "20");

    // A disk that fills while the calls go on: the file may grow to 300 bytes.
    const fs::path trace = path("filling.trace");
    constexpr std::size_t room = 300;
    const Child filling = in_child({{"BENCHRIG_TRACE", trace}}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        return set_clock_times(50);
    });
    EXPECT_EQ(filling.errors, "benchrig: cannot write the trace " + trace.string() +
                                  " (File too large); later calls are not traced\n");
    EXPECT_EQ(filling.report, "50");
    const std::string written = slurp(trace);
    EXPECT_EQ(written.size(), room);
    EXPECT_TRUE(written.starts_with("# benchrig trace 1\n"));
    // Whole lines, but for the last one, cut short where the room ran out;
    // a replay refuses such a trace.
    const std::vector<std::string> lines = untimed(written);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], "jtag_set_clock(1000000) = 1000000");
}

// Calls of every kind, some of them twice, against a replay that answers
// none: what each returned.
std::string calls_of_a_broken_replay() {
    std::ostringstream report;
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply;
    for (int round = 0; round < 3; ++round) {
        reply.fill('#');
        report << gpib_query(5, "*IDN?", 5, reply.data()) << "[" << reply.data() << "] ";
        report << jtag_reset() << " ";
        signed char level = 7;
        report << VTXScanGetPin(1, &level) << " " << int(level) << "\n";
    }
    return report.str();
}

const std::string every_call_failed = "-11[] -11 0 7\n-11[] -11 0 7\n-11[] -11 0 7\n";

TEST_F(RecordedCalls, AReplayFileThatCannotBeReplayedIsReportedOnceAndEveryCallFails) {
    const fs::path directory = path("a directory");
    fs::create_directories(directory);
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {directory.string(), "cannot read it (Is a directory)"},
        {"/dev/zero", "1: not a trace: the first line is not \"# benchrig trace 1\""},
    };
    for (const auto& c : cases) {
        const Child child = in_child({{"BENCHRIG_REPLAY", c.file}}, calls_of_a_broken_replay);
        const std::string separator = c.message.front() == '1' ? ":" : ": ";
        EXPECT_EQ(child.errors,
                  "benchrig: replay " + c.file + separator + c.message + "; every call fails\n");
        EXPECT_EQ(child.report, every_call_failed) << c.file;
    }
}

TEST_F(RecordedCalls, AReplayOfADeviceThatNeverEndsStopsReadingAtTheLongestTrace) {
    const Child child = in_child({}, [] {
        int ends[2];
        if (::pipe(ends) != 0) return std::string("no pipe");
        ::signal(SIGPIPE, SIG_IGN);
        // A trace's first line, then comments for ever, until the reader
        // gives up and closes its end.
        std::thread writer([out = ends[1]] {
            const std::string header = "# benchrig trace 1\n";
            const std::string comments(65536, '#');
            ssize_t written = ::write(out, header.data(), header.size());
            std::string lines;
            for (std::size_t i = 0; i < comments.size() / 64; ++i)
                lines += comments.substr(0, 63) + "\n";
            while (written > 0) written = ::write(out, lines.data(), lines.size());
            ::close(out);
        });
        ::setenv("BENCHRIG_REPLAY", ("/dev/fd/" + std::to_string(ends[0])).c_str(), 1);
        std::string report = calls_of_a_broken_replay();
        ::close(ends[0]);
        writer.join();
        return report;
    });
    EXPECT_TRUE(child.errors.starts_with("benchrig: replay /dev/fd/")) << child.errors;
    EXPECT_TRUE(child.errors.ends_with(
        ": longer than 128 MiB, the longest trace a replay reads; every call fails\n"))
        << child.errors;
    EXPECT_EQ(std::count(child.errors.begin(), child.errors.end(), '\n'), 1);
    EXPECT_EQ(child.report, every_call_failed);
}

TEST_F(RecordedCalls, AMismatchOfALongArgumentShowsWhereItDiffersInAShortReport) {
    const std::string recorded_command(100000, 'a');
    std::string command = recorded_command;
    command[49999] = 'b';
    const fs::path trace = path("long.trace");
    spew(trace, "# benchrig trace 1\n2026-12-22T16:30:01.000001Z gpib_write(5, \"" +
                    recorded_command + "\", 100000) = 100000\n");
    const Child child = in_child({{"BENCHRIG_REPLAY", trace}}, [&command] {
        return std::to_string(gpib_write(5, command.data(), static_cast<int>(command.size())));
    });
    EXPECT_EQ(child.report, "-11");
    const std::string window = std::string(12, 'a') + "b" + std::string(35, 'a');
    EXPECT_EQ(child.errors, "benchrig: replay " + trace.string() +
                                ":2: the call does not match the trace; every later call fails\n"
                                "  expected: gpib_write(5, ...\"" +
                                std::string(48, 'a') +
                                "\"... (100000 bytes, shown from byte 49988), 100000)\n"
                                "  actual:   gpib_write(5, ...\"" +
                                window + "\"... (100000 bytes, shown from byte 49988), 100000)\n");
}

}  // namespace
}  // namespace benchrig_test
