/*
 * Presents each GPIB instrument of the bench as a USB instrument in a mounted FUSE tree: device
 * files, the sysfs entries around them, and a control file. start_usbtmc builds a UsbtmcService,
 * which owns the file system and its mount. The tree is laid out once and then stays fixed; an
 * unplug hides nodes instead of removing them. A read, write or ioctl on a device file becomes a
 * closure on that device's CallQueue, whose thread makes the call and sends the reply, while a
 * wait for a service request gets its own thread. Shutdown has a fixed order: the FUSE loop, then
 * the waits, then the queues.
 */
#include "usbtmc_service.hpp"

#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "served_fuse.hpp"
#include "usbtmc_device.hpp"

namespace benchrig::serve {

namespace {

// The usbmisc class's character major and the driver's first minor
// (USBTMC_MINOR_BASE), for the class device's `dev`.
constexpr int usbmisc_major = 180;
// Added to a device's number: usbtmc0 shows "180:176" in its `dev` file, usbtmc1 "180:177".
constexpr int usbtmc_minor_base = 176;

// Runs a device's calls one at a time, in the order they came, as the
// driver's io_mutex does, away from the file system's loop: a read that
// waits for its reply holds up that device alone.
class CallQueue {
  public:
    CallQueue() : thread_([this] { run(); }) {}
    // Calls still queued are run before the thread ends, so each FUSE request handed to the queue
    // still gets its reply. The join lasts as long as those calls do, so whatever they wait on
    // must be ended first.
    ~CallQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    void add(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        ready_.notify_one();
    }

  private:
    // The lock is held except while a call runs. wait() gives it up while idle, and the explicit
    // unlock gives it up for the call.
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            ready_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
            // Tests the queue, not stopping_: with two calls left when stopping_ is set, the loop
            // takes both and returns on the third pass.
            if (calls_.empty()) return;
            auto call = std::move(calls_.front());
            calls_.pop_front();
            // A call may wait out a whole read timeout. Holding the lock over it would block
            // add(), and with it the FUSE handler that wants to queue the next call.
            lock.unlock();
            call();
            lock.lock();
        }
    }

    // Guards calls_ and stopping_, which the adding threads and the queue's own thread share.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> calls_;
    bool stopping_ = false;
    // Must stay the last member: run() starts as soon as this is constructed and uses the mutex,
    // the condition, the deque and the flag at once.
    std::thread thread_;
};

enum class NodeKind { directory, file, link, device, control };

// One entry of the tree. Its inode is not stored: it is the position in nodes_ plus one.
struct Node {
    std::string name;
    fuse_ino_t parent = 0;
    NodeKind kind = NodeKind::directory;
    std::string text{};  // a file's content, a link's target
    // Set on the topmost nodes of a device alone; what lies below them is hidden through the walk
    // up the parents in node(). -1 means the node belongs to no device itself.
    int device = -1;     // shown only while this device is plugged in
};

// One open of a device file. It is held by shared_ptr, in files_ and in each call under way, so it
// outlives a release that comes while a call is still queued. The device pointer does not own;
// devices_ does.
struct OpenDevice {
    UsbtmcDevice* device;
    UsbtmcOpenFile file;
};

// Four lower-case digits, padded with zeros and without "0x", as sysfs prints USB ids: 0x957 gives
// "0957".
std::string hex4(unsigned int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Field `index` of an IEEE 488.2 identity ("maker,model,serial,firmware").
std::string identity_field(const std::string& identity, int index) {
    // Each pass moves start just past the next comma. For "ACME,DMM,12,1.0" and index 1, the comma
    // at 4 gives start 5, the next comma is at 8, and the three characters "DMM" come back. With
    // too few commas the field is empty.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = identity.find(',', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    // For the last field find() gives npos; the count is then huge and substr cuts it at the end
    // of the string.
    return identity.substr(start, identity.find(',', start) - start);
}

// Owns the devices, one call queue for each, and the fixed tree of nodes. The static handlers run
// on the FUSE side and find the object through the request's user data.
class UsbtmcFileSystem {
  public:
    explicit UsbtmcFileSystem(Served& served) {
        for (const Placement& instrument : served.model.instruments) {
            // The minor is the index into devices_. Node::device and queue_of() rely on this, so
            // devices must not be reordered or erased.
            const int minor = static_cast<int>(devices_.size());
            devices_.push_back(std::make_unique<UsbtmcDevice>(served, instrument, minor));
        }
        // A CallQueue can be neither copied nor moved, because of its mutex and a thread that
        // holds its address; hence a list, with each queue built in place.
        for (std::size_t i = 0; i < devices_.size(); ++i) queues_.emplace_back();
        lay_out();
    }
    // After UsbtmcService has shut the file system down this runs a second time; waiters_ is empty
    // by then, so no thread is joined twice.
    ~UsbtmcFileSystem() { shut_down(); }

    // Ends every wait and every call under way.
    void shut_down() {
        // Comes before the joins: otherwise a waiter would hold up the shutdown until its own
        // timeout ran out. The waiters do not take waiters_mutex_, so joining under it cannot
        // deadlock.
        for (auto& device : devices_) device->shut_down();
        std::lock_guard lock(waiters_mutex_);
        for (std::thread& waiter : waiters_) waiter.join();
        waiters_.clear();
    }
    // Destroying a queue runs what is left in it and joins its thread. Call it after shut_down(),
    // so that no call sits in a wait, and after the FUSE loop has stopped, since queue_of() needs
    // the queues to exist.
    void stop_calls() { queues_.clear(); }

    const std::vector<std::unique_ptr<UsbtmcDevice>>& devices() const { return devices_; }
    static const fuse_lowlevel_ops& operations();

  private:
    static UsbtmcFileSystem& of(fuse_req_t req) {
        return *static_cast<UsbtmcFileSystem*>(fuse_req_userdata(req));
    }

    // The parent must have been added already, as its inode is passed in. Nodes are appended
    // during lay_out() alone; the handlers keep pointers into nodes_, which a later append could
    // leave dangling.
    fuse_ino_t add(fuse_ino_t parent, std::string name, NodeKind kind, std::string text = {},
                   int device = -1) {
        nodes_.push_back({std::move(name), parent, kind, std::move(text), device});
        return nodes_.size();  // inodes count from 1, the root's
    }
    fuse_ino_t directory(fuse_ino_t parent, std::string name, int device = -1) {
        return add(parent, std::move(name), NodeKind::directory, {}, device);
    }
    void file(fuse_ino_t parent, std::string name, std::string content) {
        add(parent, std::move(name), NodeKind::file, std::move(content) + "\n");
    }

    // The tree the driver's devices give: /dev/usbtmcN, and sysfs as
    // /sys/class/usbmisc and /sys/devices lay it out.
    void lay_out() {
        // The root takes inode 1, which is FUSE_ROOT_ID, and is its own parent. That makes its
        // ".." come out right.
        nodes_.push_back({"", FUSE_ROOT_ID, NodeKind::directory, {}, -1});
        const fuse_ino_t dev = directory(FUSE_ROOT_ID, "dev");
        const fuse_ino_t sys = directory(FUSE_ROOT_ID, "sys");
        // Carries no device number, so it stays reachable while every device is unplugged and can
        // plug them in again.
        add(FUSE_ROOT_ID, "control", NodeKind::control);
        const fuse_ino_t usbmisc = directory(directory(sys, "class"), "usbmisc");
        const fuse_ino_t bus = directory(directory(directory(sys, "devices"), "benchrig"), "usb1");
        for (const auto& device : devices_) {
            const int n = device->minor();
            const std::string name = "usbtmc" + std::to_string(n);
            // For usbtmc0 the port is "1-1" and the interface "1-1:1.0"; for usbtmc1 they are
            // "1-2" and "1-2:1.0".
            const std::string port = "1-" + std::to_string(n + 1);
            const std::string interface = port + ":1.0";
            const UsbIdentity& id = device->identity();
            const std::string& identity = device->instrument().model.identity;
            // The number n goes on three nodes: this device file, the class link and the USB
            // device's directory. Together they cover all that has to vanish on an unplug.
            add(dev, name, NodeKind::device, {}, n);
            add(usbmisc, name, NodeKind::link,
                "../../devices/benchrig/usb1/" + port + "/" + interface + "/usbmisc/" + name, n);
            // The USB device, its one interface, and the class device on it.
            const fuse_ino_t usb = directory(bus, port, n);
            file(usb, "idVendor", hex4(id.vendor_id));
            file(usb, "idProduct", hex4(id.product_id));
            file(usb, "serial", id.serial);
            file(usb, "manufacturer", identity_field(identity, 0));
            file(usb, "product", identity_field(identity, 1));
            file(usb, "busnum", "1");
            // Starts at 2, because on a Linux USB bus number 1 is the root hub.
            file(usb, "devnum", std::to_string(n + 2));
            const fuse_ino_t usb_interface = directory(usb, interface);
            // Class fe, subclass 03 and protocol 01 mark a USBTMC interface that follows the
            // USB488 subclass. Programs that search sysfs for instruments match on these.
            file(usb_interface, "bInterfaceClass", "fe");
            file(usb_interface, "bInterfaceSubClass", "03");
            file(usb_interface, "bInterfaceProtocol", "01");
            file(usb_interface, "bInterfaceNumber", "00");
            // The four capability files are in decimal, so 0x0c reads as "12".
            file(usb_interface, "interface_capabilities",
                 std::to_string(UsbtmcDevice::interface_capabilities));
            file(usb_interface, "device_capabilities",
                 std::to_string(UsbtmcDevice::device_capabilities));
            file(usb_interface, "usb488_interface_capabilities",
                 std::to_string(UsbtmcDevice::usb488_interface_capabilities));
            file(usb_interface, "usb488_device_capabilities",
                 std::to_string(UsbtmcDevice::usb488_device_capabilities));
            const fuse_ino_t class_device = directory(directory(usb_interface, "usbmisc"), name);
            const int minor = usbtmc_minor_base + n;
            file(class_device, "dev", std::to_string(usbmisc_major) + ":" + std::to_string(minor));
            file(class_device, "uevent",
                 "MAJOR=" + std::to_string(usbmisc_major) + "\nMINOR=" + std::to_string(minor) +
                     "\nDEVNAME=" + name);
            // Resolved from the class device's own directory: three steps up lead through usbmisc
            // and the interface to the port's directory, from which the link names the interface
            // again.
            add(class_device, "device", NodeKind::link, "../../../" + interface);
            // Seven steps up from the class device reach sys: usbmisc, interface, port, usb1,
            // benchrig, devices, sys. A change in the depth of the tree must change this count.
            add(class_device, "subsystem", NodeKind::link, "../../../../../../../class/usbmisc");
        }
    }

    // Gives the node of an inode, or null if it does not exist or is hidden by an unplug. The
    // kernel may still hold inodes of a device that has since gone, so handlers ask here on each
    // request.
    const Node* node(fuse_ino_t inode) const {
        if (inode < 1 || inode > nodes_.size()) return nullptr;
        // A node of an unplugged device is gone, and all below it.
        for (fuse_ino_t at = inode;; at = nodes_[at - 1].parent) {
            const Node& n = nodes_[at - 1];
            if (n.device >= 0 && !devices_[static_cast<std::size_t>(n.device)]->plugged())
                return nullptr;
            if (at == FUSE_ROOT_ID) break;
        }
        return &nodes_[inode - 1];
    }

    struct stat attributes(fuse_ino_t inode, const Node& n) const {
        struct stat st {};
        st.st_ino = inode;
        // The mount uses default_permissions, so the kernel checks the modes below against this
        // owner: a device file opens for the server's user and group, the control file for the
        // user alone.
        st.st_uid = ::getuid();
        st.st_gid = ::getgid();
        switch (n.kind) {
            case NodeKind::directory:
                st.st_mode = S_IFDIR | 0755;
                st.st_nlink = 2;
                break;
            case NodeKind::file:
                // As sysfs gives its attributes: a page each.
                st.st_mode = S_IFREG | 0444;
                st.st_size = 4096;
                st.st_nlink = 1;
                break;
            case NodeKind::link:
                st.st_mode = S_IFLNK | 0777;
                st.st_size = static_cast<off_t>(n.text.size());
                st.st_nlink = 1;
                break;
            case NodeKind::device:
                // A regular file standing in for the character device:
                // clients open it by path, and the kernel hands its ioctls on.
                st.st_mode = S_IFREG | 0660;
                // The size stays 0 here and for the control file, as neither has a length known
                // ahead; open() sets direct_io so that reads are not cut to it.
                st.st_nlink = 1;
                break;
            case NodeKind::control:
                st.st_mode = S_IFREG | 0600;
                st.st_nlink = 1;
                break;
        }
        return st;
    }

    // Null for handle 0, which open() gives to files that are not devices, and for a handle
    // already released. The caller gets a share of its own, so the lock need not be held during
    // the call.
    std::shared_ptr<OpenDevice> open_device(std::uint64_t handle) {
        std::lock_guard lock(files_mutex_);
        const auto found = files_.find(handle);
        return found == files_.end() ? nullptr : found->second;
    }
    CallQueue& queue_of(const UsbtmcDevice& device) {
        auto at = queues_.begin();
        std::advance(at, device.minor());
        return *at;
    }

    std::string control_text() const {
        std::string text;
        for (const auto& device : devices_) {
            text += "usbtmc" + std::to_string(device->minor()) +
                    (device->plugged() ? " plugged\n" : " unplugged\n");
        }
        return text;
    }
    // "unplug usbtmc0", "plug usbtmc0", "halt usbtmc0 in" or "halt usbtmc0
    // out", a line ending optional.
    bool control(std::string command) {
        // "halt usbtmc0 in\n" loses its line end, then splits into the verb "halt", the name
        // "usbtmc0" and the endpoint "in". False means the command was not understood, and write()
        // turns it into EINVAL.
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        const auto blank = command.find(' ');
        if (blank == std::string::npos) return false;
        const std::string verb = command.substr(0, blank);
        std::string name = command.substr(blank + 1);
        std::string endpoint;
        if (const auto second = name.find(' '); second != std::string::npos) {
            endpoint = name.substr(second + 1);
            name.resize(second);
        }
        for (const auto& device : devices_) {
            if (name != "usbtmc" + std::to_string(device->minor())) continue;
            if (verb == "halt" && (endpoint == "in" || endpoint == "out")) {
                device->halt(endpoint == "in" ? UsbtmcDevice::Endpoint::bulk_in
                                              : UsbtmcDevice::Endpoint::bulk_out);
                return true;
            }
            // An endpoint belongs to "halt" alone, so "unplug usbtmc0 in" is refused and changes
            // nothing.
            if (!endpoint.empty()) return false;
            if (verb == "unplug") {
                // Called directly, not through the device's queue: there it would stand behind the
                // very read it is meant to end.
                device->unplug();
                return true;
            }
            if (verb == "plug") {
                device->plug();
                return true;
            }
            return false;
        }
        return false;
    }

    static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name);
    static void getattr(fuse_req_t req, fuse_ino_t inode, fuse_file_info*);
    static void readlink(fuse_req_t req, fuse_ino_t inode);
    static void readdir(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                        fuse_file_info*);
    static void open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi);
    static void release(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi);
    static void read(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                     fuse_file_info* fi);
    static void write(fuse_req_t req, fuse_ino_t inode, const char* data, size_t size, off_t,
                      fuse_file_info* fi);
    static void ioctl(fuse_req_t req, fuse_ino_t inode, unsigned int cmd, void*, fuse_file_info* fi,
                      unsigned, const void* in, size_t in_size, size_t out_size);

    std::vector<std::unique_ptr<UsbtmcDevice>> devices_;
    std::list<CallQueue> queues_;
    std::vector<Node> nodes_;
    std::mutex files_mutex_;
    std::map<std::uint64_t, std::shared_ptr<OpenDevice>> files_;
    std::uint64_t next_file_ = 1;
    std::mutex waiters_mutex_;
    std::list<std::thread> waiters_;
};

void UsbtmcFileSystem::lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    UsbtmcFileSystem& fs = of(req);
    if (fs.node(parent) != nullptr) {
        // Starts at 1 to pass over the root, which is its own parent and would otherwise count
        // among its children.
        for (std::size_t i = 1; i < fs.nodes_.size(); ++i) {
            const fuse_ino_t inode = i + 1;
            if (fs.nodes_[i].parent != parent || fs.nodes_[i].name != name) continue;
            const Node* n = fs.node(inode);
            if (n == nullptr) break;
            // Nothing is cached, so that an unplug shows at once.
            fuse_entry_param entry{};
            entry.ino = inode;
            entry.attr = fs.attributes(inode, *n);
            fuse_reply_entry(req, &entry);
            return;
        }
    }
    fuse_reply_err(req, ENOENT);
}

void UsbtmcFileSystem::getattr(fuse_req_t req, fuse_ino_t inode, fuse_file_info*) {
    UsbtmcFileSystem& fs = of(req);
    const Node* n = fs.node(inode);
    if (n == nullptr) return void(fuse_reply_err(req, ENOENT));
    const struct stat st = fs.attributes(inode, *n);
    fuse_reply_attr(req, &st, 0);
}

void UsbtmcFileSystem::readlink(fuse_req_t req, fuse_ino_t inode) {
    const Node* n = of(req).node(inode);
    // A link hidden by an unplug gives EINVAL too, like a node that is no link.
    if (n == nullptr || n->kind != NodeKind::link) return void(fuse_reply_err(req, EINVAL));
    fuse_reply_readlink(req, n->text.c_str());
}

void UsbtmcFileSystem::readdir(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                               fuse_file_info*) {
    UsbtmcFileSystem& fs = of(req);
    const Node* dir = fs.node(inode);
    if (dir == nullptr) return void(fuse_reply_err(req, ENOENT));
    if (dir->kind != NodeKind::directory) return void(fuse_reply_err(req, ENOTDIR));
    // The list is built afresh for each request, and offsets are positions in it: 0 is ".", 1 is
    // "..", and 2 the first child.
    std::vector<std::pair<std::string, fuse_ino_t>> entries{{".", inode}, {"..", dir->parent}};
    for (std::size_t i = 1; i < fs.nodes_.size(); ++i) {
        if (fs.nodes_[i].parent == inode && fs.node(i + 1) != nullptr)
            entries.emplace_back(fs.nodes_[i].name, i + 1);
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
        const Node* n = fs.node(entries[i].second);
        // An unplug can hide the entry after the list was built; the directory's attributes then
        // stand in for it.
        const struct stat st = fs.attributes(entries[i].second, n ? *n : *dir);
        // Each entry carries the offset of the one after it, so the kernel's next request resumes
        // there: after entry 4 it asks for 5.
        const std::size_t length =
            fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].first.c_str(), &st,
                              static_cast<off_t>(i + 1));
        // fuse_add_direntry returns the length needed even when the entry does not fit, and then
        // writes nothing. Stopping here leaves the entry for the next request and keeps size -
        // used from wrapping.
        if (length > size - used) break;
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void UsbtmcFileSystem::open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi) {
    UsbtmcFileSystem& fs = of(req);
    const Node* n = fs.node(inode);
    if (n == nullptr) return void(fuse_reply_err(req, ENOENT));
    if (n->kind == NodeKind::directory) return void(fuse_reply_err(req, EISDIR));
    // Sends every read to the handler with the caller's own size. Through the page cache, the
    // reported sizes (4096 or 0) would decide what a reader sees, and a device reply could be
    // served twice.
    fi->direct_io = 1;
    fi->nonseekable = n->kind == NodeKind::device ? 1 : 0;
    fi->fh = 0;
    if (n->kind == NodeKind::device) {
        UsbtmcDevice& device = *fs.devices_[static_cast<std::size_t>(n->device)];
        // Covers both the handle counter and the map. Handles count from 1, which leaves 0 free to
        // mean that no device is open.
        std::lock_guard lock(fs.files_mutex_);
        fi->fh = fs.next_file_++;
        // open_file() records the current plug-in, so this handle stays dead after an unplug even
        // once the device is back.
        fs.files_.emplace(fi->fh,
                          std::make_shared<OpenDevice>(OpenDevice{&device, device.open_file()}));
    }
    fuse_reply_open(req, fi);
}

void UsbtmcFileSystem::release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    UsbtmcFileSystem& fs = of(req);
    {
        std::lock_guard lock(fs.files_mutex_);
        // Drops the map's share alone; calls in the queue keep theirs and finish normally. Handle
        // 0 is not in the map, so for other files this does nothing.
        fs.files_.erase(fi->fh);
    }
    fuse_reply_err(req, 0);
}

void UsbtmcFileSystem::read(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                            fuse_file_info* fi) {
    UsbtmcFileSystem& fs = of(req);
    // Device files skip node(): whether the device is still there is for the device to judge, from
    // the plug-in the file was opened on. The handler returns at once and the queue's thread
    // replies later.
    if (auto open = fs.open_device(fi->fh)) {
        fs.queue_of(*open->device).add([req, size, open] {
            std::string data;
            const long result = open->device->read(open->file, size, data);
            if (result < 0) return void(fuse_reply_err(req, static_cast<int>(-result)));
            fuse_reply_buf(req, data.data(), data.size());
        });
        return;
    }
    const Node* n = fs.node(inode);
    if (n == nullptr) return void(fuse_reply_err(req, ENODEV));
    const std::string text = n->kind == NodeKind::control ? fs.control_text() : n->text;
    // Keeps the start within the text. For "0957\n", a read of 4096 at offset 0 gives 5 bytes; the
    // next, at offset 5, gives 0, which the reader takes as the end of file.
    const auto from = std::min(static_cast<std::size_t>(std::max<off_t>(offset, 0)), text.size());
    fuse_reply_buf(req, text.data() + from, std::min(size, text.size() - from));
}

void UsbtmcFileSystem::write(fuse_req_t req, fuse_ino_t inode, const char* data, size_t size, off_t,
                             fuse_file_info* fi) {
    UsbtmcFileSystem& fs = of(req);
    if (auto open = fs.open_device(fi->fh)) {
        // The bytes are copied because FUSE's buffer is valid only until this handler returns,
        // while the call may run much later.
        fs.queue_of(*open->device).add([req, open, bytes = std::string(data, size)] {
            const long result = open->device->write(open->file, bytes);
            if (result < 0) return void(fuse_reply_err(req, static_cast<int>(-result)));
            fuse_reply_write(req, static_cast<std::size_t>(result));
        });
        return;
    }
    const Node* n = fs.node(inode);
    if (n == nullptr || n->kind != NodeKind::control) return void(fuse_reply_err(req, EACCES));
    // Each write must hold one whole command; the offset is ignored, and nothing is gathered over
    // several writes.
    if (!fs.control(std::string(data, size))) return void(fuse_reply_err(req, EINVAL));
    fuse_reply_write(req, size);
}

void UsbtmcFileSystem::ioctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*,
                             fuse_file_info* fi, unsigned, const void* in, size_t in_size,
                             size_t out_size) {
    UsbtmcFileSystem& fs = of(req);
    auto open = fs.open_device(fi->fh);
    if (!open) return void(fuse_reply_err(req, ENOTTY));
    std::string argument(static_cast<const char*>(in), in_size);
    // Captures by value, since it runs on another thread after this handler has returned. A result
    // of 0 or more becomes the ioctl's return value, and the output is cut to the room the caller
    // has.
    const auto reply = [req, out_size](long result, const std::string& out) {
        if (result < 0) return void(fuse_reply_err(req, static_cast<int>(-result)));
        fuse_reply_ioctl(req, static_cast<int>(result), out.data(), std::min(out.size(), out_size));
    };
    if (cmd == USBTMC488_IOCTL_WAIT_SRQ) {
        // The driver waits for a service request without holding the
        // device, so other calls go on meanwhile.
        std::uint32_t timeout = 0;
        if (argument.size() < sizeof timeout) return void(fuse_reply_err(req, EFAULT));
        std::memcpy(&timeout, argument.data(), sizeof timeout);
        std::lock_guard lock(fs.waiters_mutex_);
        // The thread is kept so that shut_down() can join it; the captured `open` keeps the file
        // alive if the client closes it during the wait.
        fs.waiters_.emplace_back(
            [open, timeout, reply] { reply(open->device->wait_srq(open->file, timeout), {}); });
        return;
    }
    // Every other ioctl takes its turn with the reads and writes, so one sent after a write sees
    // that write's effect.
    fs.queue_of(*open->device).add([open, cmd, argument = std::move(argument), reply] {
        std::string out;
        const long result = open->device->ioctl(open->file, cmd, argument, out);
        reply(result, out);
    });
}

const fuse_lowlevel_ops& UsbtmcFileSystem::operations() {
    // Built once and kept for the life of the program. Handlers left null are answered by libfuse
    // itself, for most requests with ENOSYS.
    static const fuse_lowlevel_ops ops = [] {
        fuse_lowlevel_ops o{};
        o.lookup = lookup;
        o.getattr = getattr;
        o.readlink = readlink;
        o.readdir = readdir;
        o.open = open;
        o.release = release;
        o.read = read;
        o.write = write;
        o.ioctl = ioctl;
        return o;
    }();
    return ops;
}

class UsbtmcService final : public Service {
  public:
    UsbtmcService(Served& served, const std::string& directory)
        : file_system_(served),
          fuse_("usbtmc", directory, "benchrig-usbtmc", "default_permissions",
                UsbtmcFileSystem::operations(), &file_system_) {
        // Requests can arrive from here on, so both members must be complete, the tree included.
        fuse_.start();
    }
    ~UsbtmcService() override {
        // No new call comes once the loop has stopped; then the waits end,
        // so that the calls under way reply, and the calls; the mount goes
        // last.
        fuse_.stop();
        file_system_.shut_down();
        file_system_.stop_calls();
    }
    const UsbtmcFileSystem& file_system() const { return file_system_; }

  private:
    // Declared before fuse_, which holds a pointer to it: it is built first and destroyed after
    // the mount.
    UsbtmcFileSystem file_system_;
    ServedFuse fuse_;
};

}  // namespace

std::unique_ptr<Service> start_usbtmc(Served& served, std::string_view directory,
                                      std::string& ready) {
    if (served.model.instruments.empty())
        throw std::runtime_error("usbtmc: the bench has no GPIB instruments to serve");
    const std::string where(directory);
    auto service = std::make_unique<UsbtmcService>(served, where);
    for (const auto& device : service->file_system().devices()) {
        // `ready` may already hold text, so a line break goes between lines and none at the end.
        if (!ready.empty()) ready += "\n";
        const Placement& instrument = device->instrument();
        ready += "usbtmc: " + instrument.name + " (GPIB " + std::to_string(instrument.address) +
                 ") as " + where + "/dev/usbtmc" + std::to_string(device->minor()) + ": " +
                 usb_resource(device->identity());
    }
    return service;
}

// constinit makes the compiler refuse a row that would need code run at startup, so it can be read
// during static initialisation in any order.
constinit const ServiceRow usbtmc_service{
    .option = "--usbtmc",
    .argument = "DIR",
    .summary =
        "each GPIB instrument as a USB instrument behind the usbtmc driver: DIR/dev/usbtmc0, ... "
        "with the driver's calls and ioctls, its sysfs under DIR/sys, and DIR/control to unplug "
        "one or halt its endpoints (a FUSE file system mounted on the directory DIR)",
    .clients = Clients::own,
    .start = start_usbtmc,
};

}  // namespace benchrig::serve
