#include "backends/openocd/engine_arguments.hpp"

namespace benchrig::openocd {

namespace {

// Takes over the server commands: each one a config gives is noted, its
// value and where it was given (FILE:LINE, or the bench file's key for a
// command of its own), and reaches OpenOCD only through benchrig_settle.
// A query, or a call with other than one value, goes to OpenOCD's own.
constexpr std::string_view take_over_servers = R"tcl(
set benchrig_at {}
set benchrig_asked [dict create]
proc benchrig_ask {command args} {
    if {[llength $args] != 1} { return [benchrig_own_$command {*}$args] }
    lassign [info frame [expr {[info frame] - 1}]] _ file line
    if {$file eq ""} { set where $::benchrig_at } else { set where "${file}:${line}" }
    dict set ::benchrig_asked $command [list [lindex $args 0] $where]
}
foreach benchrig_command {bindto tcl_port telnet_port gdb_port} {
    rename $benchrig_command benchrig_own_$benchrig_command
    proc $benchrig_command args "benchrig_ask $benchrig_command {*}\$args"
}
)tcl";

// Settles the servers after the configs: every one on 127.0.0.1, the Tcl
// port the config asks for or the library's, telnet and gdb as asked or
// disabled. What cannot be used is refused, every such line in one note,
// and OpenOCD ends before it opens anything.
constexpr std::string_view settle_servers = R"tcl(
proc benchrig_refusal {command value} {
    if {$command eq "bindto"} {
        if {$value eq "localhost" || [regexp {^127\.[0-9]+\.[0-9]+\.[0-9]+$} $value]} { return "" }
        return "would open OpenOCD's ports, and the chain with them, to other machines (the library binds them to 127.0.0.1)"
    }
    if {$value eq "pipe"} {
        return "would serve on OpenOCD's stdin, which the library gives /dev/null, and so end OpenOCD at once"
    }
    if {$command eq "tcl_port"} {
        if {[string is integer -strict $value]} {
            if {$value >= 1 && $value <= 65535} { return "" }
        }
        return "leaves the library no Tcl port on 127.0.0.1 to reach OpenOCD by (give a port from 1 to 65535)"
    }
    return ""
}
proc benchrig_settle {port} {
    set use [dict create tcl_port $port telnet_port disabled gdb_port disabled]
    set refused {}
    dict for {command asked} $::benchrig_asked {
        lassign $asked value where
        set why [benchrig_refusal $command $value]
        if {$why ne ""} {
            lappend refused "$where: $command $value $why: drop that line"
        } elseif {$command ne "bindto"} {
            dict set use $command $value
        }
    }
    if {[llength $refused] > 0} {
        echo "benchrig-refused: [join $refused {; }]"
        shutdown error
    }
    benchrig_own_bindto 127.0.0.1
    dict for {command value} $use { benchrig_own_$command $value }
    echo "benchrig-tcl-port: [expr {[dict get $use tcl_port] + 0}]"
}
)tcl";

// OpenOCD's init calls jtag_init to examine the chain; here it keeps the
// table of the TAPs the configs declared and sets each one aside (a
// tap-disable event of its own first, since OpenOCD disables only a TAP
// that has one), so that init scans nothing: the library's TAP alone is
// left, and the library checks and resets the chain itself. Every
// Test-Logic-Reset enables those TAPs again in OpenOCD's view (as a TAP
// router's reset would), so the library sets them aside after each.
constexpr std::string_view set_declared_taps_aside = R"tcl(
proc benchrig_set_aside {} {
    foreach tap $::benchrig_aside {
        if {[jtag tapisenabled $tap]} { jtag tapdisable $tap }
    }
}
proc jtag_init {} {
    set ::benchrig_declared_taps [capture scan_chain]
    set ::benchrig_aside {}
    foreach tap [jtag names] {
        if {$tap ne "benchrig.chain" && [jtag tapisenabled $tap]} {
            jtag configure $tap -event tap-disable {}
            lappend ::benchrig_aside $tap
        }
    }
    benchrig_set_aside
}
)tcl";

// The Tcl spells the names the back end reads.
static_assert(set_declared_taps_aside.find(own_tap) != std::string_view::npos);
static_assert(set_declared_taps_aside.find(declared_taps_variable) != std::string_view::npos);
static_assert(set_declared_taps_aside.find(set_aside_command) != std::string_view::npos);
static_assert(settle_servers.find(tcl_port_note) != std::string_view::npos);
static_assert(settle_servers.find(refusal_note) != std::string_view::npos);

}  // namespace

std::vector<std::string> engine_arguments(const EngineRequest& request) {
    std::vector<std::string> args{request.program};
    const auto command = [&](std::string text) {
        args.emplace_back("-c");
        args.push_back(std::move(text));
    };
    command(std::string(take_over_servers));
    // The simulated controller's clock until a script sets one; the
    // adapter's config may choose its own.
    command("adapter speed 1000");
    for (const std::string& config : request.configs) {
        args.emplace_back("-f");
        args.push_back(config);
    }
    for (std::size_t i = 0; i < request.commands.size(); ++i) {
        command("set benchrig_at {" + request.commands_path + "[" + std::to_string(i) + "]}");
        command(request.commands[i]);
    }
    command("if {[catch {transport select jtag}]} {}");
    command(std::string(settle_servers) + "benchrig_settle " + std::to_string(request.tcl_port));
    command("jtag newtap " + std::string(own_tap.substr(0, own_tap.find('.'))) + " " +
            std::string(own_tap.substr(own_tap.find('.') + 1)) + " -irlen " +
            std::to_string(request.ir_length));
    command(std::string(set_declared_taps_aside));
    return args;
}

}  // namespace benchrig::openocd
