#include "backends/gpib_resources/linux_gpib/linux_gpib_descriptor.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace benchrig::gpib_resources::linux_gpib {

// The process's descriptors, as the table of linux-gpib's they are in is the
// process's: one list and one lock for every bench and thread.
struct OpenDescriptors {
    static constinit inline ForkSafeMutex lock{};
    static constinit inline Descriptor* first = nullptr;
    static constinit inline bool release_at_exit = false;

    // Taken with `lock` held. After a fork that came while another thread
    // held it, the list may be half changed in this child: it starts again
    // empty, and what it held, the parent's, is left alone.
    static void take_fork_news() {
        if (lock.take_fork_news().interrupted) first = nullptr;
    }
    static void add(Descriptor& d) {
        d.previous_ = nullptr;
        d.next_ = first;
        if (first != nullptr) first->previous_ = &d;
        first = &d;
    }
    static void remove(Descriptor& d) {
        if (d.previous_ != nullptr) d.previous_->next_ = d.next_;
        if (d.next_ != nullptr) d.next_->previous_ = d.previous_;
        if (first == &d) first = d.next_;
        d.previous_ = d.next_ = nullptr;
    }
    // Releases what this process opened and no call uses.
    static void release_all() {
        std::lock_guard guard(lock);
        take_fork_news();
        const pid_t self = getpid();
        for (Descriptor* d = first; d != nullptr; d = d->next_) {
            if (d->ud_ < 0 || d->opened_by_ != self || !d->in_use_.try_lock()) continue;
            d->library_->ibonl(d->ud_, 0);
            d->ud_ = -1;
            d->in_use_.unlock();
        }
    }
};

bool Descriptor::open(const Library& library, const DeviceSettings& s) {
    std::lock_guard guard(OpenDescriptors::lock);
    OpenDescriptors::take_fork_news();
    const int ud = library.ibdev(s.board_index, s.pad, s.sad, s.t_value, s.eot ? 1 : 0, s.eos_mode);
    if (ud < 0) return false;
    library_ = &library;
    ud_ = ud;
    opened_by_ = getpid();
    // Opened again after it was forgotten, it is on the list already.
    if (released_at_exit() && !listed_) {
        OpenDescriptors::add(*this);
        listed_ = true;
        if (!OpenDescriptors::release_at_exit) {
            OpenDescriptors::release_at_exit = true;
            std::atexit(OpenDescriptors::release_all);
        }
    }
    return true;
}

Descriptor::~Descriptor() {
    if (library_ == nullptr) return;
    std::lock_guard guard(OpenDescriptors::lock);
    OpenDescriptors::take_fork_news();
    if (ud_ >= 0 && opened_by_ == getpid()) library_->ibonl(ud_, 0);
    if (listed_) OpenDescriptors::remove(*this);
}

bool Descriptor::released_at_exit() { return fork_generation() > 0; }

}  // namespace benchrig::gpib_resources::linux_gpib
