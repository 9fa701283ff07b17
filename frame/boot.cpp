#include "boot.h"

namespace frame {

void boot(pTHX_ const Module& module) {
    dXSARGS;
    PERL_UNUSED_VAR(sp);
    PERL_UNUSED_VAR(mark);
    if (items < 1) croak("Usage: %s(module_name, [version])", module.boot_name);

    const char* const name = SvPV_nolen(ST(0));

    // The version to check: a second argument wins; else the module's
    // $XS_VERSION when it is defined; else its $VERSION, whatever that is.
    // Both are looked up in the package named by the module name and are
    // never created.
    SV* version;
    const char* variable = nullptr;  // null for the bootstrap parameter
    if (items >= 2) {
        version = ST(1);
    } else {
        variable = "XS_VERSION";
        version = get_sv(form("%s::%s", name, variable), 0);
        if (version == nullptr || !SvOK(version)) {
            variable = "VERSION";
            version = get_sv(form("%s::%s", name, variable), 0);
        }
    }

    // Compared byte for byte as text: 0.000 or the number 0 do not match.
    if (version != nullptr &&
        (!SvOK(version) || std::strcmp(SvPV_nolen(version), module_version) != 0)) {
        croak("%s object version %s does not match %s%s%s%s %" SVf, name, module_version,
              variable ? "$" : "", variable ? name : "", variable ? "::" : "",
              variable ? variable : "bootstrap parameter", SVfARG(version));
    }

    for (const Registration& sub : module.subs) newXS(sub.name, sub.handler, module.source_label);

    XSRETURN_YES;
}

}  // namespace frame
