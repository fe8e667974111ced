// Environment through which vbxsim hands the run's settings to the library.
#ifndef VBXSIM_ENVIRONMENT_H
#define VBXSIM_ENVIRONMENT_H

namespace vbxsim {

constexpr const char kStateVariable[] = "VBXSIM_STATE";
constexpr const char kTraceVariable[] = "VBXSIM_TRACE";
constexpr const char kTraceRegistersVariable[] = "VBXSIM_TRACE_REGISTERS";  // "1": on

}  // namespace vbxsim

#endif
