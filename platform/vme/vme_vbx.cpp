// Placeholder until the VME access stand-in lands.
#include "vme_vbx.h"
unsigned int VME_Open(void) { return 0x301; }
unsigned int VME_Close(void) { return 0x301; }
unsigned int VME_ErrorPrint(unsigned int) { return 0; }
unsigned int VME_Tsi148Map(unsigned long long *) { return 0x301; }
unsigned int VME_MasterMap(VME_MasterMap_t *, int *) { return 0x301; }
unsigned int VME_MasterUnmap(int) { return 0x301; }
unsigned int VME_ReadSafeUInt(int, unsigned int, unsigned int *) { return 0x301; }
unsigned int VME_WriteSafeUInt(int, unsigned int, unsigned int) { return 0x301; }
unsigned int VME_Update(VME_Update_t *) { return 0x301; }
unsigned int VME_InterruptLink(VME_InterruptList_t *, int *) { return 0x301; }
unsigned int VME_InterruptWait(int, int, VME_InterruptInfo_t *) { return 0x301; }
unsigned int VME_InterruptUnlink(int) { return 0x301; }
