// errno values by their names, as descriptions and trace lines write them.
#include "errno_name.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <cerrno>

namespace vbxsim {

namespace {

std::string hex_text(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace

int errno_from_name(const std::string &name)
{
    // Second names of three errors, which the C library names by the first.
    static const std::pair<const char *, int> aliases[] = {
        {"EWOULDBLOCK", EWOULDBLOCK}, {"EDEADLOCK", EDEADLOCK}, {"ENOTSUP", ENOTSUP}};
    for (auto [alias, number] : aliases)
        if (name == alias)
            return number;
    for (int number = 1; number < 200; ++number) {
        const char *known = strerrorname_np(number);
        if (known && name == known)
            return number;
    }
    return 0;
}

std::string errno_name(int number)
{
    const char *known = number < 0x100 ? strerrorname_np(number) : nullptr;
    return known ? known : hex_text(static_cast<uint32_t>(number));
}

}  // namespace vbxsim
