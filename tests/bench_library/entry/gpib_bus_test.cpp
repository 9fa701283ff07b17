// The simulated GPIB bus seen through the library's C entry points.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gpib_test_support.hpp"

namespace benchrig_test {
namespace {

double as_number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_TRUE(!text.empty() && *end == '\0') << "not a number: " << text;
    return value;
}

using Identity = SimulatedBench;

TEST_F(Identity, EachInstrumentAnswersItsOwnIdnString) {
    const std::string supply_identity = "Benchrig,PS-3005,SIM0001,1.0";
    const std::string meter_identity = "Benchrig,DM-4050,SIM0002,1.0";
    const Reply from_supply = query(supply, "*IDN?");
    EXPECT_EQ(from_supply.text, supply_identity);
    EXPECT_EQ(from_supply.result, static_cast<int>(supply_identity.size()));
    const Reply from_meter = query(meter, "*IDN?");
    EXPECT_EQ(from_meter.text, meter_identity);
    EXPECT_EQ(from_meter.result, static_cast<int>(meter_identity.size()));
}

using Measurement = SimulatedBench;

TEST_F(Measurement, MeterReadsTheVoltageTheSupplyDrives) {
    ASSERT_EQ(write(supply, "VOLT 3.3"), 8);
    ASSERT_EQ(write(supply, "OUTP ON"), 7);
    const Reply reading = query(meter, "MEAS:VOLT:DC?");
    EXPECT_EQ(reading.text, "3.300000E+00");
    EXPECT_EQ(reading.result, 12);
    EXPECT_NEAR(as_number(reply_to(meter, "READ?")), 3.3, 1e-9);
    EXPECT_NEAR(as_number(reply_to(supply, "MEAS:VOLT?")), 3.3, 1e-9);
    EXPECT_EQ(next_error(meter), "0,\"No error\"");
}

TEST_F(Measurement, OutputOffReadsZeroAndKeepsTheSetting) {
    ASSERT_GT(write(supply, "VOLT 12"), 0);
    EXPECT_EQ(as_number(reply_to(meter, "MEAS:VOLT:DC?")), 0.0);
    ASSERT_GT(write(supply, "OUTP ON"), 0);
    EXPECT_NEAR(as_number(reply_to(meter, "MEAS:VOLT:DC?")), 12.0, 1e-9);
    ASSERT_GT(write(supply, "OUTP OFF"), 0);
    EXPECT_EQ(as_number(reply_to(meter, "READ?")), 0.0);
    EXPECT_EQ(as_number(reply_to(supply, "MEAS:VOLT?")), 0.0);
    EXPECT_NEAR(as_number(reply_to(supply, "VOLT?")), 12.0, 1e-9);
}

TEST_F(Measurement, SupplyCurrentIsItsVoltageOverTheMeterInput) {
    ASSERT_GT(write(supply, "VOLT 5;OUTP ON"), 0);
    EXPECT_NEAR(as_number(reply_to(supply, "MEAS:CURR?")), 5.0 / 10.0e6, 1e-15);
    ASSERT_GT(write(supply, "OUTP OFF"), 0);
    EXPECT_EQ(as_number(reply_to(supply, "MEAS:CURR?")), 0.0);
}

using HeaderForms = SimulatedBench;

TEST_F(HeaderForms, ShortLongAndMixedCaseFormsAreOneCommand) {
    struct Case {
        int address;
        const char* setting;
        const char* question;
        const char* answer;
    };
    const Case cases[] = {
        {supply, "VOLT 2.5", "VOLT?", "2.500000E+00"},
        {supply, "voltage 2.5", "VoLtAgE?", "2.500000E+00"},
        {supply, "SOUR:VOLT 2.5", "SOURce:VOLTage:LEVel:IMMediate:AMPLitude?", "2.500000E+00"},
        {supply, ":source:volt:lev 2.5", "volt:lev:imm?", "2.500000E+00"},
        {supply, "VOLT 2.5\n", "VOLT?\n", "2.500000E+00"},
        {supply, "VOLT 2.5\r\n", "VOLT?\r\n", "2.500000E+00"},
        {supply, "  VOLT\t2.5  ", "VOLT?", "2.500000E+00"},
        {supply, "VOLT +25E-1", "VOLT?", "2.500000E+00"},
        {supply, "VOLT MAX", "VOLT?", "3.000000E+01"},
        {supply, "VOLT 7;VOLT minimum", "VOLT?", "0.000000E+00"},
        {supply, "", "VOLT? MAX", "3.000000E+01"},
        {supply, "CURR 0.25", "current?", "2.500000E-01"},
        {supply, "SOURCE:CURRENT:LEVEL 0.25", "CURR?", "2.500000E-01"},
        {supply, "CURR 3;CURR DEF", "CURR?", "1.000000E+00"},
        {supply, "OUTP ON", "OUTP?", "1"},
        {supply, "output:state 1", "OUTPUT:STATE?", "1"},
        {supply, "OUTP on;outp off", "OUTP?", "0"},
        {supply, "OUTP 1;OUTP 0", "outp?", "0"},
        {meter, "CONFIGURE:VOLTAGE:DC", "CONF?", "\"VOLT 1.000000E+01,1.000000E-05\""},
        {meter, "conf:scal:volt 1", "configure?", "\"VOLT 1.000000E+00,1.000000E-05\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.question);
        ASSERT_GE(write(c.address, c.setting), 0);
        EXPECT_EQ(reply_to(c.address, c.question), c.answer);
        EXPECT_EQ(next_error(c.address), "0,\"No error\"");
    }
}

TEST_F(HeaderForms, NearMissesAreUndefinedHeaders) {
    struct Case {
        int address;
        const char* command;
    };
    const Case cases[] = {
        {supply, "VOL 1"},         {supply, "VOLTAG 1"},      {supply, "VOLTAGES 1"},
        {supply, "SOUR:OUTP ON"},  {supply, "MEAS?"},         {supply, "*IDN"},
        {supply, "OUTP:STAT:X 1"}, {meter, "VOLT 1"},         {meter, "MEAS:CURR?"},
        {supply, "*FOO?"},         {supply, "SYST:ERR:FOO?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_GE(write(c.address, c.command), 0);
        EXPECT_EQ(next_error(c.address), "-113,\"Undefined header\"");
        EXPECT_EQ(next_error(c.address), "0,\"No error\"");
    }
    EXPECT_EQ(reply_to(supply, "VOLT?"), "0.000000E+00");
}

using Messages = SimulatedBench;

TEST_F(Messages, UnitsSeparatedBySemicolonsRunInOrderAndReplyTogether) {
    ASSERT_GT(write(supply, "VOLT 4;CURR 0.5;OUTP ON"), 0);
    EXPECT_EQ(reply_to(supply, "VOLT?;CURR?;OUTP?"), "4.000000E+00;5.000000E-01;1");
    EXPECT_EQ(reply_to(supply, "VOLT 6;VOLT?;VOLT 7;VOLT?"), "6.000000E+00;7.000000E+00");
}

TEST_F(Messages, LaterUnitsContinueAtTheNodeOfTheEarlierOne) {
    // CURR continues in SOUR; OUTP needs the ':' to leave it.
    ASSERT_GT(write(supply, "SOUR:VOLT 4;CURR 0.5;:OUTP ON"), 0);
    EXPECT_EQ(reply_to(supply, "CURR?;OUTP?"), "5.000000E-01;1");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    // MEAS:VOLT? then CURR? in MEAS; a common command leaves the path alone.
    EXPECT_EQ(reply_to(supply, "MEAS:VOLT?;*OPC?;CURR?"), "4.000000E+00;1;4.000000E-07");
    // A leading ':' goes back to the root.
    EXPECT_EQ(reply_to(supply, "MEAS:VOLT?;:CURR?"), "4.000000E+00;5.000000E-01");
    // VOLT:LEV leaves the path at VOLT, where there is no CURR.
    ASSERT_GT(write(supply, "VOLT:LEV 1;CURR 0.2"), 0);
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
    EXPECT_EQ(reply_to(supply, "VOLT?;CURR?"), "1.000000E+00;5.000000E-01");
}

TEST_F(Messages, AnErrorInOneUnitDoesNotStopTheOthers) {
    ASSERT_GT(write(supply, "VOLT 2;FOO;CURR 0.3"), 0);
    EXPECT_EQ(reply_to(supply, "VOLT?;CURR?"), "2.000000E+00;3.000000E-01");
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
}

using ErrorQueue = SimulatedBench;

TEST_F(ErrorQueue, EmptyQueueSaysNoError) {
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    EXPECT_EQ(reply_to(supply, "SYSTem:ERRor:NEXT?"), "0,\"No error\"");
    EXPECT_EQ(reply_to(meter, "syst:err?"), "0,\"No error\"");
}

TEST_F(ErrorQueue, BadParametersGiveTheirCodeAndLeaveTheSettingAlone) {
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"VOLT 30.001", "-222,\"Data out of range\""},
        {"VOLT -0.1", "-222,\"Data out of range\""},
        {"CURR 5.5", "-222,\"Data out of range\""},
        {"OUTP 1 V", "-138,\"Suffix not allowed\""},
        {"VOLT 1 A", "-131,\"Invalid suffix\""},
        {"VOLT? 3", "-224,\"Illegal parameter value\""},
        {"VOLT abc", "-104,\"Data type error\""},
        {"VOLT 1.2.3", "-104,\"Data type error\""},
        {"VOLT inf", "-104,\"Data type error\""},
        {"OUTP maybe", "-104,\"Data type error\""},
        {"VOLT", "-109,\"Missing parameter\""},
        {"VOLT 1,2", "-108,\"Parameter not allowed\""},
        {"OUTP? ON", "-108,\"Parameter not allowed\""},
        {"MEAS:VOLT? 1", "-108,\"Parameter not allowed\""},
        {"*RST 1", "-108,\"Parameter not allowed\""},
        {"VOLT 1,", "-102,\"Syntax error\""},
        {"VOLT::LEV 1", "-102,\"Syntax error\""},
        {"VOLT\x7f 1", "-101,\"Invalid character\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_GE(write(supply, "VOLT 1.5;CURR 0.5;OUTP ON;*CLS"), 0);
        ASSERT_GE(write(supply, c.command), 0);
        EXPECT_EQ(next_error(supply), c.error);
        EXPECT_EQ(next_error(supply), "0,\"No error\"");
        EXPECT_EQ(reply_to(supply, "VOLT?;CURR?;OUTP?"), "1.500000E+00;5.000000E-01;1");
    }
}

TEST_F(ErrorQueue, ErrorsComeOutOldestFirst) {
    ASSERT_GT(write(supply, "FOO;VOLT 99;VOLT"), 0);
    EXPECT_EQ(reply_to(supply, "SYST:ERR:COUN?"), "3");
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
    EXPECT_EQ(next_error(supply), "-222,\"Data out of range\"");
    EXPECT_EQ(next_error(supply), "-109,\"Missing parameter\"");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
}

TEST_F(ErrorQueue, AFullQueueEndsInQueueOverflow) {
    for (int i = 0; i < 25; ++i) ASSERT_GT(write(supply, "FOO"), 0);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(next_error(supply), "-113,\"Undefined header\"") << i;
    EXPECT_EQ(next_error(supply), "-350,\"Queue overflow\"");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
}

TEST_F(ErrorQueue, ErrorsStayWithTheirInstrument) {
    ASSERT_GT(write(supply, "FOO"), 0);
    EXPECT_EQ(next_error(meter), "0,\"No error\"");
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
}

using StatusRegisters = SimulatedBench;

TEST_F(StatusRegisters, ErrorsSetTheirEventBitsAndEsrClearsOnRead) {
    struct Case {
        const char* command;
        int esr;
    };
    const Case cases[] = {
        {"FOO", 32},          // command error
        {"VOLT 99", 16},      // execution error
        {"FOO;VOLT 99", 48},  // both
        {"*OPC", 1},          // operation complete
        {"VOLT 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_GE(write(supply, c.command), 0);
        EXPECT_EQ(reply_to(supply, "*ESR?"), std::to_string(c.esr));
        EXPECT_EQ(reply_to(supply, "*ESR?"), "0");
        ASSERT_GE(write(supply, "*CLS"), 0);
    }
}

TEST_F(StatusRegisters, StatusByteSummarisesQueueAndEnabledEvents) {
    EXPECT_EQ(reply_to(supply, "*STB?"), "0");
    ASSERT_GT(write(supply, "FOO"), 0);
    // Error queue not empty; ESB stays clear while *ESE enables nothing.
    EXPECT_EQ(reply_to(supply, "*STB?"), "4");
    ASSERT_GT(write(supply, "*ESE 32"), 0);
    EXPECT_EQ(reply_to(supply, "*ESE?"), "32");
    EXPECT_EQ(reply_to(supply, "*STB?"), "36");
    // Reading the error empties the queue; reading *ESR? clears the event.
    ASSERT_EQ(next_error(supply), "-113,\"Undefined header\"");
    EXPECT_EQ(reply_to(supply, "*STB?"), "32");
    EXPECT_EQ(reply_to(supply, "*ESR?;*STB?"), "32;16");  // MAV: *ESR?'s reply waits
    ASSERT_GT(write(supply, "*SRE 4;VOLT 99"), 0);
    EXPECT_EQ(reply_to(supply, "*STB?"), std::to_string(4 | 64));  // request service
}

TEST_F(StatusRegisters, ClsClearsQueueAndEventsButNotSettingsOrMasks) {
    ASSERT_GT(write(supply, "VOLT 3;*ESE 48;FOO;VOLT 99"), 0);
    ASSERT_GT(write(supply, "*CLS"), 0);
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    EXPECT_EQ(reply_to(supply, "*ESR?;*ESE?;*STB?"), "0;48;16");
    EXPECT_EQ(reply_to(supply, "VOLT?"), "3.000000E+00");
}

TEST_F(StatusRegisters, RstRestoresDefaultsButKeepsTheErrorQueue) {
    ASSERT_GT(write(supply, "VOLT 9;CURR 2;OUTP ON;FOO"), 0);
    ASSERT_GT(write(meter, "FOO"), 0);
    ASSERT_GT(write(supply, "*RST"), 0);
    EXPECT_EQ(reply_to(supply, "VOLT?;CURR?;OUTP?"), "0.000000E+00;1.000000E+00;0");
    EXPECT_EQ(reply_to(meter, "MEAS:VOLT:DC?"), "0.000000E+00");
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
    EXPECT_EQ(next_error(meter), "-113,\"Undefined header\"");
}

TEST_F(StatusRegisters, OpcQueryAnswersOne) {
    EXPECT_EQ(reply_to(supply, "*OPC?"), "1");
    EXPECT_EQ(reply_to(meter, "*opc?"), "1");
}

using OutputQueue = SimulatedBench;

TEST_F(OutputQueue, AReplyWaitsUntilReadAndIsReadOnce) {
    ASSERT_EQ(write(supply, "*IDN?"), 5);
    ASSERT_EQ(write(meter, "*IDN?"), 5);
    EXPECT_EQ(read(meter).text, "Benchrig,DM-4050,SIM0002,1.0");
    EXPECT_EQ(read(supply).text, "Benchrig,PS-3005,SIM0001,1.0");
    const Reply again = read(supply);
    EXPECT_EQ(again.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(again.text, "");
}

TEST_F(OutputQueue, ReadingWithNothingQueuedTimesOutEmpty) {
    const Reply reply = read(supply);
    EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(reply.text, "");
    EXPECT_EQ(next_error(supply), "-420,\"Query UNTERMINATED\"");
}

TEST_F(OutputQueue, QueryOfACommandWithoutReplyTimesOutEmpty) {
    const Reply reply = query(supply, "VOLT 1");
    EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(reply.text, "");
    EXPECT_EQ(reply_to(supply, "VOLT?"), "1.000000E+00");
}

TEST_F(OutputQueue, ANewWriteDiscardsAnUnreadReply) {
    ASSERT_GT(write(supply, "*IDN?"), 0);
    ASSERT_GT(write(supply, "VOLT?"), 0);
    EXPECT_EQ(read(supply).text, "0.000000E+00");
    EXPECT_EQ(next_error(supply), "-410,\"Query INTERRUPTED\"");
}

TEST_F(OutputQueue, EachMessageOfATransferIsReadSeparately) {
    ASSERT_GT(write(supply, "VOLT 2\nVOLT?\nCURR?\n"), 0);
    EXPECT_EQ(read(supply).text, "2.000000E+00");
    EXPECT_EQ(read(supply).text, "1.000000E+00");
    EXPECT_EQ(read(supply).result, BENCHRIG_E_TIMEOUT);
}

TEST_F(OutputQueue, AnEmptyWriteSendsNothingAndKeepsTheReply) {
    ASSERT_GT(write(supply, "*OPC?"), 0);
    EXPECT_EQ(gpib_write(supply, "", 0), 0);
    EXPECT_EQ(read(supply).text, "1");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
}

TEST_F(OutputQueue, ALongReplyComesInPiecesOfAtMost1023Bytes) {
    std::string command = "*IDN?";
    std::string expected = "Benchrig,PS-3005,SIM0001,1.0";
    for (int i = 1; i < 40; ++i) {
        command += ";*IDN?";
        expected += ";Benchrig,PS-3005,SIM0001,1.0";
    }
    ASSERT_GT(expected.size(), 1023u);

    const Reply first = query(supply, command);
    EXPECT_EQ(first.result, 1023);
    EXPECT_EQ(first.text, expected.substr(0, 1023));
    const Reply rest = read(supply);
    EXPECT_EQ(rest.result, static_cast<int>(expected.size() - 1023));
    EXPECT_EQ(first.text + rest.text, expected);
    EXPECT_EQ(read(supply).result, BENCHRIG_E_TIMEOUT);
}

using Addresses = SimulatedBench;

TEST_F(Addresses, NoInstrumentAtAnAddressTimesOutEmpty) {
    for (const int address : {empty_address, 0, 30}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(write(address, "*IDN?"), BENCHRIG_E_NO_LISTENER);
        const Reply read_reply = read(address);
        EXPECT_EQ(read_reply.result, BENCHRIG_E_NO_LISTENER);
        EXPECT_EQ(read_reply.text, "");
        const Reply query_reply = query(address, "*IDN?");
        EXPECT_EQ(query_reply.result, BENCHRIG_E_NO_LISTENER);
        EXPECT_EQ(query_reply.text, "");
    }
}

TEST_F(Addresses, AddressesOutsideTheBusAreRefused) {
    for (const int address : {-1, 31, 1000}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(write(address, "*IDN?"), BENCHRIG_E_BAD_ADDRESS);
        const Reply read_reply = read(address);
        EXPECT_EQ(read_reply.result, BENCHRIG_E_BAD_ADDRESS);
        EXPECT_EQ(read_reply.text, "");
        const Reply query_reply = query(address, "*IDN?");
        EXPECT_EQ(query_reply.result, BENCHRIG_E_BAD_ADDRESS);
        EXPECT_EQ(query_reply.text, "");
    }
}

using BadArguments = SimulatedBench;

TEST_F(BadArguments, NullPointersAndNegativeLengthsAreErrors) {
    EXPECT_EQ(gpib_write(supply, nullptr, 3), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(gpib_write(supply, nullptr, 0), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(gpib_write(supply, "VOLT 1", -1), BENCHRIG_E_BAD_LENGTH);
    EXPECT_EQ(gpib_read(supply, nullptr), BENCHRIG_E_NULL_POINTER);

    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> buffer;
    buffer.fill('#');
    EXPECT_EQ(gpib_query(supply, nullptr, 5, buffer.data()), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(buffer[0], '\0');
    buffer.fill('#');
    EXPECT_EQ(gpib_query(supply, "*IDN?", -5, buffer.data()), BENCHRIG_E_BAD_LENGTH);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(gpib_query(supply, "*IDN?", 5, nullptr), BENCHRIG_E_NULL_POINTER);

    // None of these reached the instrument: nothing was set or queued.
    EXPECT_EQ(read(supply).result, BENCHRIG_E_TIMEOUT);
    ASSERT_EQ(write(supply, "*CLS"), 4);
    EXPECT_EQ(reply_to(supply, "VOLT?"), "0.000000E+00");
}

TEST_F(BadArguments, TheLengthDecidesWhatIsSent) {
    EXPECT_EQ(gpib_write(supply, "VOLT 2.5;VOLT 9", 8), 8);
    EXPECT_EQ(reply_to(supply, "VOLT?"), "2.500000E+00");
    // A NUL inside the length is a byte of the message, and not a valid one.
    static constexpr char with_nul[] = "VOLT 7\0;VOLT 8";
    EXPECT_EQ(gpib_write(supply, with_nul, sizeof with_nul - 1), 14);
    EXPECT_EQ(next_error(supply), "-101,\"Invalid character\"");
    EXPECT_EQ(reply_to(supply, "VOLT?"), "8.000000E+00");
}

TEST_F(BadArguments, NegativeTimeoutIsRefused) {
    EXPECT_EQ(set_gpib_timeout(-1), BENCHRIG_E_BAD_ARGUMENT);
    EXPECT_EQ(set_gpib_timeout(0), BENCHRIG_OK);
    EXPECT_EQ(read(supply).result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(set_debug_gpib(-1), BENCHRIG_E_BAD_ARGUMENT);
}

using Threads = SimulatedBench;

TEST_F(Threads, QueriesFromSeveralThreadsKeepTheirOwnReplies) {
    // A query's write and read happen under one lock, so no thread can take
    // another's reply or interrupt it.
    constexpr int rounds = 200;
    std::vector<std::thread> threads;
    std::array<int, 4> wrong{};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            const int address = t % 2 == 0 ? supply : meter;
            const std::string expected =
                address == supply ? "Benchrig,PS-3005,SIM0001,1.0" : "Benchrig,DM-4050,SIM0002,1.0";
            for (int i = 0; i < rounds; ++i) {
                std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> buffer{};
                if (gpib_query(address, "*IDN?", 5, buffer.data()) !=
                        static_cast<int>(expected.size()) ||
                    expected != buffer.data()) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, (std::array<int, 4>{}));
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    EXPECT_EQ(next_error(meter), "0,\"No error\"");
}

}  // namespace
}  // namespace benchrig_test
