// Trace lines of the simulated drivers: appended to the run's trace file
// (vbxsim --trace) and kept for the C API.
#ifndef VBXSIM_TRACE_H
#define VBXSIM_TRACE_H

#include <cstddef>
#include <string>

namespace vbxsim {

// Write one trace line (printf format, no newline needed) to the trace file
// of the run and to the in-process trace of the C API.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether stores to the register block get trace lines too (vbxsim
// --trace-registers, or the C API).
bool trace_registers();
void set_trace_registers(bool on);
// "ok" for 0, else "errno=NAME" (or "errno=0x809" for a package code).
std::string result_text(int error);
// A text field of a trace line, quoted: at most `size` bytes of `text`, up
// to its first NUL, with quotes, backslashes and control bytes written as
// \xNN, so that a caller's text never breaks its line in two.
std::string quoted_field(const char *text, size_t size);

// Trace lines written by this process since the last trace_clear, which
// also starts keeping them (the C API's trace).
const std::string &trace_text();
void trace_clear();

}  // namespace vbxsim

#endif
