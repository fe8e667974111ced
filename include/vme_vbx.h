/* VME access library: windows onto the VMEbus, safe single-word access,
 * the bridge's register block, and VMEbus interrupts. Every call returns
 * an unsigned 32-bit code, 0 for success. */
#ifndef VME_VBX_H
#define VME_VBX_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Address modifiers accepted by VME_MasterMap. */
#define VME_AM_A24 1
#define VME_AM_A32 2

typedef struct {
    unsigned int vmebus_address;   /* first VMEbus address of the window */
    unsigned int window_size;      /* bytes */
    unsigned int address_modifier; /* VME_AM_A24 or VME_AM_A32 */
    unsigned int options;          /* 0 */
} VME_MasterMap_t;

/* Nine words, all zero: the outbound windows were changed behind the
 * library's back and must be read again. */
typedef struct {
    unsigned int word[9];
} VME_Update_t;

/* Largest number of items one interrupt list holds. */
#define VME_MAXINTERRUPT 32

/* How an interrupter releases its request. */
#define VME_INT_ROAK 1 /* release on acknowledge */
#define VME_INT_RORA 2 /* release on register access */

typedef struct {
    unsigned char vector;
    unsigned char reserved[3];
    unsigned int level;
    unsigned int type; /* VME_INT_ROAK or VME_INT_RORA */
} VME_InterruptItem_t;

typedef struct {
    int number_of_items;
    VME_InterruptItem_t list_of_items[VME_MAXINTERRUPT];
} VME_InterruptList_t;

typedef struct {
    unsigned int vector; /* vector of the interrupt received */
    unsigned int level;
    unsigned int type;
    unsigned int multiple; /* further interrupts of the list that were pending */
} VME_InterruptInfo_t;

unsigned int VME_Open(void);
unsigned int VME_Close(void);
unsigned int VME_ErrorPrint(unsigned int code);
unsigned int VME_Tsi148Map(unsigned long long *pointer);
unsigned int VME_MasterMap(VME_MasterMap_t *map, int *handle);
unsigned int VME_MasterUnmap(int handle);
unsigned int VME_ReadSafeUInt(int handle, unsigned int offset, unsigned int *value);
unsigned int VME_WriteSafeUInt(int handle, unsigned int offset, unsigned int value);
unsigned int VME_Update(VME_Update_t *record);
unsigned int VME_InterruptLink(VME_InterruptList_t *list, int *handle);
/* Time-out in seconds, 0 or more; 0 only looks whether one has arrived. */
unsigned int VME_InterruptWait(int handle, int timeout, VME_InterruptInfo_t *info);
unsigned int VME_InterruptUnlink(int handle);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
