// Placeholder: these menu functions land with their issue.
#include "busprobe.h"
int hwconf() { return 0; }
void togglesysreset() {}
