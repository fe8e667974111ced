// Placeholder: these menu functions land with their issue.
#include "busprobe.h"
void decberr() {}
