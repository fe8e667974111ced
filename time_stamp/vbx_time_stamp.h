/* Time stamps on the processor's time-stamp counter.
 *
 * The counter's rate comes from "/proc/cpuinfo". Up to ten record sets
 * (numbers 1 to 10) collect time stamps cheaply inside measured code and are
 * written to a text file afterwards. Errors are codes of package 5 (0x5xx)
 * of the error scheme of libvbx_error; ts_open registers their texts.
 */
#ifndef VBX_TIME_STAMP_H
#define VBX_TIME_STAMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* One counter reading: bits 63..32 in high, bits 31..0 in low, and a word of
 * the caller's stored with a record. Reading the clock leaves data alone. */
typedef struct tstamp {
    unsigned int high;
    unsigned int low;
    unsigned int data;
} tstamp;

/* Error codes of package 5. */
#define TS_ERR_NOT_OPEN 0x501u     /* the library has not been opened */
#define TS_ERR_NO_FREQUENCY 0x504u /* the clock frequency is not available */
#define TS_ERR_NO_CPUINFO 0x505u   /* "/proc/cpuinfo" cannot be opened */
#define TS_ERR_SET_RANGE 0x506u    /* record set number out of range */
#define TS_ERR_COUNT_RANGE 0x507u  /* number of records out of range */
#define TS_ERR_DATA_FILE 0x508u    /* a data file cannot be written */
#define TS_ERR_NO_REFERENCE 0x509u /* ts_sett0 has not been called */
#define TS_ERR_ERROR_SYSTEM 0x50Au /* registration with libvbx_error failed */
#define TS_ERR_MODE_RANGE 0x50Bu   /* mode out of range */
#define TS_ERR_UNKNOWN_CODE 0x50Cu /* packTS_err_get: code without a text */

/* Number of record sets; valid set numbers are 1 to TS_SETS. */
#define TS_SETS 10

#pragma GCC visibility push(default)

/* Clock rate and record sets. */
unsigned int ts_get_freq(void);
unsigned int ts_open(int count, int set); /* set 0 opens the library only */
unsigned int ts_close(int set);
unsigned int ts_mode(int set, unsigned int mode); /* 0: stop when full, 1: wrap */
unsigned int ts_record(int set, unsigned int data);
unsigned int ts_start(int set);
unsigned int ts_resume(int set);
unsigned int ts_pause(int set);
unsigned int ts_save(int set, const char *filename);

/* Reading the clock and converting stamps to time. */
unsigned int ts_clock(tstamp *stamp);
unsigned int ts_sett0(void);
unsigned int ts_elapsed(tstamp stamp, float *usecs); /* microseconds since ts_sett0 */
float ts_duration(tstamp stamp1, tstamp stamp2);     /* seconds from stamp1 to stamp2 */
int ts_compare(tstamp stamp1, tstamp stamp2);        /* 1 later, 0 equal, -1 earlier */
unsigned int ts_offset(tstamp *stamp, unsigned int usecs);

/* Waits, delays and the interval histogram "/tmp/ts_histo". */
unsigned int ts_wait_until(tstamp target, int *nyield);
unsigned int ts_wait(unsigned int usecs, int *nyield);
unsigned int ts_delay(unsigned int usecs);
unsigned int ts_histo(tstamp stamp1, tstamp stamp2);

/* Package text function of package 5, registered with libvbx_error. */
unsigned int packTS_err_get(unsigned int code, char *package_text, char *error_text);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
