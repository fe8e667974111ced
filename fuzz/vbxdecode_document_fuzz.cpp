// The document reader of `vbxdecode diff`: any bytes are refused with a
// message or read as a document, and a document read compares equal to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "diff.h"
#include "document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    vbxdecode::Document document;
    std::string error;
    if (!vbxdecode::read_document(text, document, error)) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    if (!vbxdecode::differences(document, document, "a", "b").empty())
        std::abort();
    return 0;
}
