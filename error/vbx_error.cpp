// Placeholder until the error library lands.
#include "vbx_error.h"
unsigned int vbx_error_open(void) { return 0; }
unsigned int vbx_error_close(void) { return 0; }
unsigned int vbx_error_init(unsigned int, vbx_error_text_function) { return 0; }
unsigned int iom_error_init(unsigned int, vbx_error_text_function) { return 0; }
unsigned int vbx_error_get(unsigned int, char *, char *, char *, char *) { return 0; }
unsigned int vbx_error_print(FILE *, unsigned int) { return 0; }
unsigned int vbx_error_string(char *, unsigned int) { return 0; }
