/*
 * The part of linux-gpib's C interface that the stand-in libgpib.so.0
 * implements, declared here for the stand-in and its tests: a client
 * resolves these names itself with dlsym. Values are linux-gpib's, as its
 * gpib_user.h documents them (docs/linux-gpib-notes.md says which and
 * where from).
 */
#ifndef BENCHRIG_TESTS_LINUX_GPIB_STANDIN_API_H
#define BENCHRIG_TESTS_LINUX_GPIB_STANDIN_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* ibsta bits. */
enum {
    standin_DCAS = 1 << 0,
    standin_DTAS = 1 << 1,
    standin_LACS = 1 << 2,
    standin_TACS = 1 << 3,
    standin_ATN = 1 << 4,
    standin_CIC = 1 << 5,
    standin_REM = 1 << 6,
    standin_LOK = 1 << 7,
    standin_CMPL = 1 << 8,
    standin_EVENT = 1 << 9,
    standin_SPOLL = 1 << 10,
    standin_RQS = 1 << 11,
    standin_SRQI = 1 << 12,
    standin_END = 1 << 13,
    standin_TIMO = 1 << 14,
    standin_ERR = 1 << 15
};

/* iberr codes. */
enum {
    standin_EDVR = 0,
    standin_ECIC = 1,
    standin_ENOL = 2,
    standin_EADR = 3,
    standin_EARG = 4,
    standin_ESAC = 5,
    standin_EABO = 6,
    standin_ENEB = 7,
    standin_EDMA = 8,
    standin_EOIP = 10,
    standin_ECAP = 11,
    standin_EFSO = 12,
    standin_EBUS = 14,
    standin_ESTB = 15,
    standin_ESRQ = 16,
    standin_ETAB = 20
};

/* Timeouts, TNONE (none: wait for ever) to T1000s. */
enum {
    standin_TNONE = 0,
    standin_T10us,
    standin_T30us,
    standin_T100us,
    standin_T300us,
    standin_T1ms,
    standin_T3ms,
    standin_T10ms,
    standin_T30ms,
    standin_T100ms,
    standin_T300ms,
    standin_T1s,
    standin_T3s,
    standin_T10s,
    standin_T30s,
    standin_T100s,
    standin_T300s,
    standin_T1000s
};

/* ibeos flags, or-ed with the EOS byte. */
enum { standin_REOS = 0x0400, standin_XEOS = 0x0800, standin_BIN = 0x1000 };

/* ibask and ibconfig options served. */
enum {
    standin_IbaPAD = 0x1,
    standin_IbaSAD = 0x2,
    standin_IbaTMO = 0x3,
    standin_IbaEOT = 0x4,
    standin_IbaPPC = 0x5,
    standin_IbaREADDR = 0x6,
    standin_IbaAUTOPOLL = 0x7,
    standin_IbaSC = 0xa,
    standin_IbaSRE = 0xb,
    standin_IbaEOSrd = 0xc,
    standin_IbaEOSwrt = 0xd,
    standin_IbaEOScmp = 0xe,
    standin_IbaEOSchar = 0xf,
    standin_IbaReadAdjust = 0x13,
    standin_IbaWriteAdjust = 0x14,
    standin_IbaSPollTime = 0x18,
    standin_IbaEndBitIsNormal = 0x1a,
    standin_IbaUnAddr = 0x1b,
    standin_IbaBNA = 0x200
};

/* A secondary address is written as 0x60 + SAD; 0 for none. */
enum { standin_sad_offset = 0x60 };

extern volatile int ibsta, iberr, ibcnt;
extern volatile long ibcntl;

int ThreadIbsta(void);
int ThreadIberr(void);
int ThreadIbcnt(void);
long ThreadIbcntl(void);
int ibdev(int board_index, int pad, int sad, int timo, int send_eoi, int eosmode);
int ibfind(const char *name);
int ibwrt(int ud, const void *buffer, long count);
int ibrd(int ud, void *buffer, long count);
int ibtmo(int ud, int timeout);
int ibclr(int ud);
int ibonl(int ud, int online);
int ibeos(int ud, int eos);
int ibeot(int ud, int send_eoi);
int ibask(int ud, int option, int *value);
int ibconfig(int ud, int option, int value);
int ibrsp(int ud, char *status_byte);
int ibln(int ud, int pad, int sad, short *found_listener);
int ibsic(int ud);
int ibsre(int ud, int enable);
int ibcmd(int ud, const void *commands, long count);
const char *gpib_error_string(int error);

#ifdef __cplusplus
}
#endif

#endif
