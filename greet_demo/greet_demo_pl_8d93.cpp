// Module greet_demo_pl_8d93: the one sub greet in package main.
#include "frame/boot.h"
#include "frame/handler.h"
#include "greet_demo/greet.h"

FRAME_HANDLER(main, greet, greet, "mesg", frame::String)

namespace {
constexpr frame::Registration registrations[] = {FRAME_REGISTRATION(main, greet)};
}

FRAME_BOOT(greet_demo_pl_8d93, "greet_demo_pl_8d93", registrations)
