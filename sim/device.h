// Simulated device nodes and how a device plugs in.
//
// libvbxsim.so intercepts open, close, ioctl, mmap and munmap. A call on one
// of the paths in the device table (kDevices, preload.cpp) opens a simulated
// device: the process gets a real file descriptor (so that close, select and
// fstat behave), and every later call on that descriptor goes to the
// device's hooks below. A copy made with dup is not the device.
//
// To plug a device in: fill a `Device` with its path, its trace name and the
// hooks (any hook may be null: the request then fails with ENOTTY or, for
// mmap, ENODEV), define it in its own file and list it in kDevices.
//
// - Hooks return 0 for success or an error number: an errno value or, for
//   the driver's own failures, a package code such as 0x809. The dispatcher
//   turns a non-zero result into -1 with errno set. Hooks never throw.
// - The board is reached through board() (state_file.h), its hardware
//   through hardware.h and its register block through register_store.h;
//   board() is never null inside a hook. Faults to honour are in board()->faults.
// - open, close, mmap and munmap get their trace lines from the dispatcher.
//   An ioctl hook writes its own line with trace(), in the format
//     "<device> <request> key=0x.. key=0x.. -> ok" (or "-> data=0x..",
//   "-> handle=0x..", "-> errno=NAME"); result_text() gives "ok" or
//   "errno=NAME" for a hook's result.
#ifndef VBXSIM_DEVICE_H
#define VBXSIM_DEVICE_H

#include <cstdint>

#include "board.h"
#include "hardware.h"
#include "state_file.h"
#include "trace.h"

namespace vbxsim {

struct Device {
    const char *path;                // e.g. "/dev/io_vbx"
    const char *trace_name;          // e.g. "io"
    int (*open)(int fd, int flags);  // fd: the descriptor the process will get
    // Called after the descriptor is closed: what open files closed
    // everywhere held is released (held() is false for it). The error it
    // returns is what close reports; the descriptor is released all the
    // same, as close(2) releases it.
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);  // arg: never null
    // An mmap of `length` bytes at file offset `offset`: say where those
    // bytes lie in the state file (the dispatcher maps them from there).
    int (*mmap)(int fd, uint64_t offset, uint64_t length, uint64_t &file_offset);
    // Request name of mmap in the trace, when the device calls it otherwise.
    const char *mmap_name = "mmap";
};

extern const Device kIoDevice;    // io_device.cpp
extern const Device kVmeDevice;   // vme_device.cpp
extern const Device kPbufDevice;  // pbuf_device.cpp

}  // namespace vbxsim

#endif
