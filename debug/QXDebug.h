// Process-wide settings of the debug trace facility. One copy per process,
// shared by the program and every library loaded into it.
#ifndef QX_DEBUG_H
#define QX_DEBUG_H

#include <pthread.h>

namespace QX {

class __attribute__((visibility("default"))) GlobalDebugSettings {
public:
    static int s_traceLevel;             // how much debug output is wanted
    static int s_packageId;              // package whose debug output is wanted
    static pthread_mutex_t debug_mutex;  // lock for debug output
    static pthread_t s_mutexOwner;       // thread holding debug_mutex
    static int s_mutexLocked;            // non-zero while debug_mutex is held
};

}  // namespace QX

#endif
