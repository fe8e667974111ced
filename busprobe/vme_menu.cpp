// Placeholder: these menu functions land with their issue.
#include "busprobe.h"
void vmemenu() {}
int vmehelp() { return 0; }
