// Placeholder: these menu functions land with their issue.
#include "busprobe.h"
void decmmap() {}
void decsmap() {}
void decmmapraw() {}
void setmmap() {}
