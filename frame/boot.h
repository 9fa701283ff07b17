// Module bootstrap: the version check and the registration of every sub.
#ifndef FRAME_BOOT_H
#define FRAME_BOOT_H

#include <span>

#include "names.h"
#include "perl_api.h"

namespace frame {

// The version every module of the family is built as, compared as text.
inline constexpr char module_version[] = "0.00";

// One row of a registration table: the package-qualified sub name and the
// handler that runs it.
struct Registration {
    const char* name;
    XSUBADDR_t handler;
};

struct Module {
    const char* boot_name;     // for the usage message of a boot call without arguments
    const char* source_label;  // recorded by Perl as the file of every sub
    std::span<const Registration> subs;
};

// Runs a boot call: checks the version against module_version, then registers
// module.subs in table order and returns true to the loader.
void boot(pTHX_ const Module& module);

}  // namespace frame

// Defines the exported boot entry boot_<module name> over a registration table.
#define FRAME_BOOT(module_name, label, table)                                               \
    FRAME_EXPORT XSPROTO(FRAME_CAT(boot_, module_name)) {                                   \
        ::frame::boot(aTHX_ ::frame::Module{"boot_" FRAME_STR(module_name), label, table}); \
    }

#endif
