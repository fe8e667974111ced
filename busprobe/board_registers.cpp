// Placeholder: these menu functions land with their issue.
#include "busprobe.h"
void hwconf() {}
void togglesysreset() {}
