// The GPIB wrapper functions, called directly, against a fake instrument
// library that records what reaches it and writes a chosen reply.
//
// Build with -fsanitize=address to make the full-buffer cases prove that the
// wrappers lend a buffer of the whole capacity and read nothing beyond it.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/wrappers.h"
#include "wrapper_test_support.hpp"

using namespace std::string_literals;

namespace {

constexpr std::size_t reply_capacity = BENCHRIG_GPIB_REPLY_CAPACITY;

// One call that reached the fake library.
struct LibraryCall {
    std::string function;
    int value = 0;  // the setting, or the bus address
    const char* command = nullptr;
    int length = -1;
    char* reply = nullptr;
};

// The fake's state stands where the real library keeps its bench.
struct FakeLibrary {
    std::vector<LibraryCall> calls;
    // Written into the reply buffer byte for byte, a terminating NUL only if
    // it holds one; nothing at all when it holds no value.
    std::optional<std::string> reply;

    void answer(char* buffer) const {
        if (reply) std::memcpy(buffer, reply->data(), reply->size());
    }
};

FakeLibrary fake;

}  // namespace

int set_debug_gpib(int level) {
    fake.calls.push_back({.function = "set_debug_gpib", .value = level});
    return 0;
}

int set_gpib_timeout(int timeout_ms) {
    fake.calls.push_back({.function = "set_gpib_timeout", .value = timeout_ms});
    return 0;
}

int gpib_write(int address, const char* command, int length) {
    fake.calls.push_back(
        {.function = "gpib_write", .value = address, .command = command, .length = length});
    return 0;
}

int gpib_read(int address, char* reply) {
    fake.calls.push_back({.function = "gpib_read", .value = address, .reply = reply});
    fake.answer(reply);
    return 0;
}

int gpib_query(int address, const char* command, int length, char* reply) {
    fake.calls.push_back({.function = "gpib_query",
                          .value = address,
                          .command = command,
                          .length = length,
                          .reply = reply});
    fake.answer(reply);
    return 0;
}

namespace {

class GpibWrapper : public ::testing::Test {
  protected:
    void SetUp() override { fake = FakeLibrary{}; }
};

// --- Settings --------------------------------------------------------------

struct SettingWrapper {
    const char* library_function;
    void (*call)(std::int32_t);
};

constexpr SettingWrapper setting_wrappers[] = {
    {"set_debug_gpib", perl_set_debug_gpib},
    {"set_gpib_timeout", perl_set_gpib_timeout},
};

TEST_F(GpibWrapper, SettingsReachTheirLibraryFunctionUnchanged) {
    for (const SettingWrapper& wrapper : setting_wrappers) {
        for (const std::int32_t value : {0, 1, -1, 2000, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(wrapper.library_function) + " " + std::to_string(value));
            fake = FakeLibrary{};
            wrapper.call(value);
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].function, wrapper.library_function);
            EXPECT_EQ(fake.calls[0].value, value);
        }
    }
}

// --- Commands --------------------------------------------------------------

struct CommandWrapper {
    const char* library_function;
    void (*call)(std::int32_t address, const char* command);
};

const CommandWrapper command_wrappers[] = {
    {"gpib_write", perl_gpib_write},
    {"gpib_query",
     [](std::int32_t address, const char* command) {
         dTHX;
         SvREFCNT_dec(perl_gpib_query(address, command));
     }},
};

struct CommandCase {
    std::string command;  // may hold NUL bytes; the wrapper sees it as a C string
    int length;           // what the library is told
};

const CommandCase command_cases[] = {
    {"*IDN?", 5},
    {"VOLT 3.3;OUTP ON", 16},
    {"", 0},
    {"ab\0cd"s, 2},
    {"\0hidden"s, 0},
    {"%s%d%n 100%", 11},
    {std::string(reply_capacity * 2, 'c'), static_cast<int>(reply_capacity * 2)},
};

TEST_F(GpibWrapper, CommandIsLentAsItsOwnPointerWithItsLengthUpToTheFirstNul) {
    for (const CommandWrapper& wrapper : command_wrappers) {
        for (const CommandCase& c : command_cases) {
            SCOPED_TRACE(std::string(wrapper.library_function) + " \"" + c.command.substr(0, 20) +
                         "\"");
            fake = FakeLibrary{};
            fake.reply = "\0"s;
            wrapper.call(22, c.command.c_str());
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].function, wrapper.library_function);
            EXPECT_EQ(fake.calls[0].value, 22);
            EXPECT_EQ(fake.calls[0].command, c.command.c_str());
            EXPECT_EQ(fake.calls[0].length, c.length);
        }
    }
}

// A read-only text of `length` bytes of 'A' and its NUL, longer than memory
// would hold as a copy: one 1 MiB segment of a memory file mapped over and
// over, ending in a page that holds the NUL. Empty when the mapping fails.
class LongText {
  public:
    explicit LongText(std::size_t length) : size_(round_up(length) + page) {
        constexpr std::size_t segment_size = std::size_t{1} << 20;
        const int file = memfd_create("long_text", 0);
        if (file < 0 || ftruncate(file, segment_size) != 0) return;
        void* reserved =
            mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved == MAP_FAILED) return;
        base_ = static_cast<char*>(reserved);
        void* segment = mmap(nullptr, segment_size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        std::memset(segment, 'A', segment_size);
        munmap(segment, segment_size);
        const std::size_t body = size_ - page;
        for (std::size_t at = 0; at < body; at += segment_size) {
            if (mmap(base_ + at, segment_size, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) ==
                MAP_FAILED)
                return;
        }
        close(file);
        // The NUL, in a page of its own after the segments.
        if (mmap(base_ + body, page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            return;
        text_ = base_ + body - length;
    }
    ~LongText() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    LongText(const LongText&) = delete;
    LongText& operator=(const LongText&) = delete;

    const char* text() const { return text_; }

  private:
    static constexpr std::size_t page = 4096;
    static std::size_t round_up(std::size_t length) {
        constexpr std::size_t segment_size = std::size_t{1} << 20;
        return (length + segment_size - 1) / segment_size * segment_size;
    }
    std::size_t size_;
    char* base_ = nullptr;
    const char* text_ = nullptr;
};

// The library takes the length as an int: a command longer than that holds
// is given a negative length, which the library refuses, never the low bits
// of its length, which would send only the start of it as a whole command.
TEST_F(GpibWrapper, ACommandTooLongForAnIntLengthIsGivenANegativeOne) {
    const struct {
        std::size_t length;
        int passed;
    } cases[] = {
        {std::size_t{INT_MAX}, INT_MAX},
        {std::size_t{INT_MAX} + 1, -1},
        {(std::size_t{1} << 32) + 4, -1},
    };
    for (const auto& c : cases) {
        const LongText command(c.length);
        ASSERT_NE(command.text(), nullptr) << "cannot map a text of " << c.length << " bytes";
        for (const CommandWrapper& wrapper : command_wrappers) {
            SCOPED_TRACE(std::string(wrapper.library_function) + " of " + std::to_string(c.length) +
                         " bytes");
            fake = FakeLibrary{};
            fake.reply = "\0"s;
            wrapper.call(5, command.text());
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].command, command.text());
            EXPECT_EQ(fake.calls[0].length, c.passed);
        }
    }
}

TEST_F(GpibWrapper, CommandAddressReachesTheLibraryUnchanged) {
    for (const CommandWrapper& wrapper : command_wrappers) {
        for (const std::int32_t address : {0, 30, -1, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(wrapper.library_function) + " " + std::to_string(address));
            fake = FakeLibrary{};
            fake.reply = "\0"s;
            wrapper.call(address, "*RST");
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].value, address);
        }
    }
}

// --- Replies ---------------------------------------------------------------

struct ReplyWrapper {
    const char* library_function;
    SV* (*call)(std::int32_t address);
};

const ReplyWrapper reply_wrappers[] = {
    {"gpib_read", perl_gpib_read},
    {"gpib_query", [](std::int32_t address) { return perl_gpib_query(address, "MEAS?"); }},
};

struct ReplyCase {
    const char* what;
    std::optional<std::string> written;  // by the library; nullopt: nothing
    std::string expected;
};

const ReplyCase reply_cases[] = {
    {"plain reply", "BENCH,DMM 22,0,1.0\0"s, "BENCH,DMM 22,0,1.0"},
    {"reply with line end", "+1.2345E+00\r\n\0"s, "+1.2345E+00\r\n"},
    {"empty reply", "\0"s, ""},
    {"nothing written", std::nullopt, ""},
    {"cut at the first NUL", "abc\0def\0"s, "abc"},
    {"format sequences", "100% %s %d %n %% %5$s\0"s, "100% %s %d %n %% %5$s"},
    {"bytes above 127", "\xC3\xA9\xFF\x01\0"s, "\xC3\xA9\xFF\x01"},
    {"full buffer", std::string(reply_capacity - 1, 'x') + '\0',
     std::string(reply_capacity - 1, 'x')},
    {"no NUL in the buffer", std::string(reply_capacity, 'y'),
     std::string(reply_capacity - 1, 'y')},
};

TEST_F(GpibWrapper, ReplyIsANewByteStringUpToTheFirstNul) {
    for (const ReplyWrapper& wrapper : reply_wrappers) {
        for (const ReplyCase& c : reply_cases) {
            SCOPED_TRACE(std::string(wrapper.library_function) + ": " + c.what);
            fake = FakeLibrary{};
            fake.reply = c.written;
            wrapper_test::soil_stack();
            const wrapper_test::Returned reply{wrapper.call(5)};
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].function, wrapper.library_function);
            ASSERT_NE(reply.sv, nullptr);
            EXPECT_EQ(SvREFCNT(reply.sv), 1u);
            EXPECT_FALSE(SvTEMP(reply.sv)) << "the caller, not the wrapper, makes it mortal";
            EXPECT_TRUE(SvPOK(reply.sv));
            EXPECT_FALSE(SvUTF8(reply.sv));
            EXPECT_EQ(wrapper_test::bytes_of(reply.sv), c.expected);
        }
    }
}

// The reply scalar is copied straight from the buffer's bytes; it must be the
// scalar that formatting them with "%s" makes: the same bytes, length, flags
// and reference count.
TEST_F(GpibWrapper, ReplyIsTheScalarThatFormattingItsTextMakes) {
    dTHX;
    for (const ReplyWrapper& wrapper : reply_wrappers) {
        for (const ReplyCase& c : reply_cases) {
            SCOPED_TRACE(std::string(wrapper.library_function) + ": " + c.what);
            fake = FakeLibrary{};
            fake.reply = c.written;
            const wrapper_test::Returned reply{wrapper.call(5)};
            const wrapper_test::Returned formatted{newSVpvf("%s", c.expected.c_str())};
            ASSERT_NE(reply.sv, nullptr);
            EXPECT_EQ(wrapper_test::bytes_of(reply.sv), wrapper_test::bytes_of(formatted.sv));
            EXPECT_EQ(SvCUR(reply.sv), SvCUR(formatted.sv));
            EXPECT_EQ(SvFLAGS(reply.sv), SvFLAGS(formatted.sv));
            EXPECT_EQ(SvREFCNT(reply.sv), SvREFCNT(formatted.sv));
        }
    }
}

TEST_F(GpibWrapper, ReplyAddressReachesTheLibraryUnchangedWithABuffer) {
    for (const ReplyWrapper& wrapper : reply_wrappers) {
        for (const std::int32_t address : {0, 30, -1, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(wrapper.library_function) + " " + std::to_string(address));
            fake = FakeLibrary{};
            fake.reply = "1\0"s;
            const wrapper_test::Returned reply{wrapper.call(address)};
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].value, address);
            EXPECT_NE(fake.calls[0].reply, nullptr);
        }
    }
}

// Each call has a buffer of its own, and the scalar does not refer to it.
TEST_F(GpibWrapper, RepliesOutliveTheirCallAndEachOther) {
    fake.reply = "first\0"s;
    const wrapper_test::Returned first{perl_gpib_read(1)};
    fake.reply = "second reply\0"s;
    const wrapper_test::Returned second{perl_gpib_query(2, "NEXT?")};
    fake.reply = std::string(reply_capacity, 'z');
    const wrapper_test::Returned third{perl_gpib_read(3)};
    EXPECT_EQ(wrapper_test::bytes_of(first.sv), "first");
    EXPECT_EQ(wrapper_test::bytes_of(second.sv), "second reply");
    EXPECT_NE(first.sv, second.sv);
}

}  // namespace
