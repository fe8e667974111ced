// Placeholder until start-up and the main menu land.
#include "busprobe.h"
int btype;
int mainhelp() { return 0; }
int main() { return 0; }
