// The access libraries' hold on their device node (/dev/io_vbx,
// /dev/vme_vbx, /dev/pbuf_vbx): opens counted, the node opened by the first
// and closed by the last, requests made on it, and the tables that turn a
// failed request or a code into the library's own code or text. Each
// library keeps one DeviceNode of its own.
#ifndef VBX_DEVICE_NODE_H
#define VBX_DEVICE_NODE_H

#include <stddef.h>
#include <string.h>

#include "vbx_error.h"

// How the driver's error numbers read for one kind of request.
struct ErrnoCode {
    int error;
    unsigned int code;
};

// The code of `error` in `errors`; any error number not listed gives
// `failure`, the request's own failure code.
template <size_t N>
unsigned int code_of_errno(int error, const ErrnoCode (&errors)[N], unsigned int failure)
{
    for (const ErrnoCode &entry : errors)
        if (entry.error == error)
            return entry.code;
    return failure;
}

class DeviceNode {
public:
    explicit constexpr DeviceNode(const char *path) : path_(path) {}

    bool is_open() const { return opens_ > 0; }
    int descriptor() const { return fd_; }

    // Counts one open of the library. Only the first opens the node, and
    // registers the library's error package (`package`, its text function
    // `texts`) ahead of that, so that a failure to open already prints with
    // its text. Returns 0, `register_failed` when the package is refused,
    // or `open_failed` with errno telling why the node could not be opened.
    unsigned int open(unsigned int package, vbx_error_text_function texts,
                      unsigned int register_failed, unsigned int open_failed);
    // The same for a package with no code for a refused registration (the
    // error library refuses none): a refusal reads as a failed open.
    unsigned int open(unsigned int package, vbx_error_text_function texts, unsigned int open_failed)
    {
        return open(package, texts, open_failed, open_failed);
    }

    // Counts one close of the library. The last runs `release` (what the
    // library holds through the node, such as its mappings) and closes the
    // node; the library is closed then even when the node's close fails.
    // Returns 0, `not_open`, or `close_failed` when the node's close failed.
    template <typename Release>
    unsigned int close(Release release, unsigned int not_open, unsigned int close_failed)
    {
        if (opens_ == 0)
            return not_open;
        if (opens_ > 1) {
            --opens_;
            return 0;
        }
        release();
        const bool closed = close_node();
        opens_ = 0;
        return closed ? 0 : close_failed;
    }

    // One request on the node: 0, or the error number it failed with. A
    // signal arriving while the driver works is no failure of the request:
    // it is made again.
    int request(unsigned long number, void *record) const;

    // A request whose failures read through `errors`: 0, or the library's
    // code.
    template <typename Record, size_t N>
    unsigned int request(unsigned long number, Record *record, const ErrnoCode (&errors)[N],
                         unsigned int failure) const
    {
        const int error = request(number, static_cast<void *>(record));
        return error == 0 ? 0 : code_of_errno(error, errors, failure);
    }

private:
    bool open_node();
    bool close_node();

    const char *path_;
    int opens_ = 0;
    int fd_ = -1;
};

// One text of a package's text table.
struct CodeText {
    unsigned int code;
    const char *text;
};

// A package's text function over its table: the package's name and the
// text of `code` (its low 16 bits), 0; or "Unknown error" and `unknown`.
template <size_t N>
unsigned int package_texts(const char *package, const CodeText (&texts)[N], unsigned int unknown,
                           unsigned int code, char *package_text, char *error_text)
{
    strcpy(package_text, package);
    for (const CodeText &entry : texts) {
        if (entry.code == (code & 0xffff)) {
            strcpy(error_text, entry.text);
            return 0;
        }
    }
    strcpy(error_text, "Unknown error");
    return unknown;
}

#endif
