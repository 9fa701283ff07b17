// A descriptor of one instrument that linux-gpib gave (ibdev), released
// (ibonl) only in the process that opened it, never in another: a child
// that a fork made after the open shares the parent's board file with it,
// and linux-gpib keeps a descriptor's state in the kernel per open file
// (the driver's gpib_file_private), so a release in the child would close
// the parent's descriptor too. The child opens its own.
//
// A descriptor is released when its link goes. At the exit of the process
// that first loaded the library nothing is released: its board file closes
// then, which frees every descriptor of it in the kernel, and an ibonl then
// might meet another thread's call on the same descriptor, which
// linux-gpib's conf_lock_board asserts never happens. A process a fork made
// shares the board file with its parent, so the kernel would free its
// descriptors only when the parent closes the file: it releases them at its
// exit, each one no call is using, and its calls hold the descriptor's lock
// (`in_use`) for that.
//
// linux-gpib's table of descriptors takes no lock (insert_descriptor in its
// ibutil.c), so every ibdev and ibonl of the process is made under one lock
// here, whichever board and thread.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_DESCRIPTOR_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_DESCRIPTOR_HPP

#include <sys/types.h>

#include "backends/gpib_resources/linux_gpib/linux_gpib_library.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig::gpib_resources::linux_gpib {

// What ibdev is given: linux-gpib's board, the primary address, the
// secondary as linux-gpib writes it (0 or 0x60 + SAD), the T-value, EOI with
// the last byte, the EOS mode.
struct DeviceSettings {
    int board_index = 0;
    int pad = 0;
    int sad = 0;
    int t_value = 0;
    bool eot = true;
    int eos_mode = 0;
};

class Descriptor {
  public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    // Held by a call while it uses the descriptor, in a process whose
    // descriptors are released at its exit, so that the release never comes
    // in the middle of it.
    ForkSafeMutex& in_use() { return in_use_; }
    // Whether this process releases its descriptors at its exit: one a fork made.
    static bool released_at_exit();
    bool is_open() const { return ud_ >= 0; }
    int ud() const { return ud_; }
    // Opens it with ibdev; false when linux-gpib refuses, its status and
    // error then the calling thread's (ThreadIberr, ThreadIbcntl).
    bool open(const Library& library, const DeviceSettings& settings);
    // Leaves it to linux-gpib without a release: in a child forked after the
    // open, whose copy is the parent's, and after linux-gpib said it is no
    // descriptor (EARG).
    void forget() noexcept { ud_ = -1; }

  private:
    friend struct OpenDescriptors;

    ForkSafeMutex in_use_;
    const Library* library_ = nullptr;
    int ud_ = -1;
    pid_t opened_by_ = 0;
    bool listed_ = false;  // on the list of those released at the process's exit
    // The process's open descriptors, for the release at its exit.
    Descriptor* previous_ = nullptr;
    Descriptor* next_ = nullptr;
};

}  // namespace benchrig::gpib_resources::linux_gpib

#endif
