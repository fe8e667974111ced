#include "QXDebug.h"

// All five are zero at load; nothing in the tool set gives them another value.
int QX::GlobalDebugSettings::s_traceLevel;
int QX::GlobalDebugSettings::s_packageId;
pthread_mutex_t QX::GlobalDebugSettings::debug_mutex;
pthread_t QX::GlobalDebugSettings::s_mutexOwner;
int QX::GlobalDebugSettings::s_mutexLocked;
