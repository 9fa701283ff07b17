/*
 * A libgpib.so.0 that lacks one function a client calls (ThreadIbcntl, which
 * linux-gpib has had since its thread-local status): for the test that a
 * client refuses it with a line naming the function, rather than calling
 * through a null pointer. Every call it has fails.
 */
enum { error_status = 0x8000, edvr = 0 };

int ThreadIbsta(void) { return error_status; }
int ThreadIberr(void) { return edvr; }
int ThreadIbcnt(void) { return 0; }
int ibdev(int board_index, int pad, int sad, int timo, int send_eoi, int eos) {
    (void)board_index, (void)pad, (void)sad, (void)timo, (void)send_eoi, (void)eos;
    return -1;
}
int ibwrt(int ud, const void *data, long count) {
    (void)ud, (void)data, (void)count;
    return error_status;
}
int ibrd(int ud, void *buffer, long count) {
    (void)ud, (void)buffer, (void)count;
    return error_status;
}
int ibtmo(int ud, int timeout) {
    (void)ud, (void)timeout;
    return error_status;
}
int ibclr(int ud) {
    (void)ud;
    return error_status;
}
int ibrsp(int ud, char *status_byte) {
    (void)ud, (void)status_byte;
    return error_status;
}
int ibconfig(int ud, int option, int value) {
    (void)ud, (void)option, (void)value;
    return error_status;
}
int ibonl(int ud, int online) {
    (void)ud, (void)online;
    return error_status;
}
