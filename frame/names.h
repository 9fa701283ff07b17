// Token pasting for the exported names that a module's tables stamp out.
#ifndef FRAME_NAMES_H
#define FRAME_NAMES_H

#define FRAME_CAT_(a, b) a##b
#define FRAME_CAT(a, b) FRAME_CAT_(a, b)
#define FRAME_STR_(a) #a
#define FRAME_STR(a) FRAME_STR_(a)

// The exported handler name of a sub: XS_<package>_<name>.
#define FRAME_HANDLER_NAME(package, name) FRAME_CAT(FRAME_CAT(FRAME_CAT(XS_, package), _), name)

#endif
