// Placeholder until the console-input stand-in lands.
#include "kbdquery.h"
#include <cstring>
long long getdecd(long long d) { return d; }
unsigned long long gethexd(unsigned long long d) { return d; }
int getstrd(char *b, const char *d) { strncpy(b, d, KBD_STRING_MAX - 1); b[KBD_STRING_MAX - 1] = 0; return 0; }
