// libvme_vbx without a driver node: every call before VME_Open refuses
// with the not-open code and leaves its out-parameters alone; VME_Open
// fails on the missing node.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "vme_vbx.h"

namespace {

constexpr unsigned int kNotOpen = 0x301;
constexpr unsigned int kOpenFailed = 0x302;

TEST(VmeClosed, EveryCallRefusesAndLeavesOutParametersAlone)
{
    unsigned long long pointer = 0x1122334455667788ull;
    int handle = 4711;
    unsigned int word = 0xdeadbeef;
    VME_MasterMap_t map = {0x10000, 0x1000, VME_AM_A24, 0};
    VME_Update_t update = {};
    VME_InterruptList_t list = {};
    list.number_of_items = 1;
    list.list_of_items[0] = {130, {}, 3, VME_INT_ROAK};
    VME_InterruptInfo_t info = {7, 7, 7, 7};

    const std::pair<const char *, std::function<unsigned int()>> calls[] = {
        {"VME_Close", [] { return VME_Close(); }},
        {"VME_Tsi148Map", [&] { return VME_Tsi148Map(&pointer); }},
        {"VME_MasterMap", [&] { return VME_MasterMap(&map, &handle); }},
        {"VME_MasterUnmap", [] { return VME_MasterUnmap(0); }},
        {"VME_ReadSafeUInt", [&] { return VME_ReadSafeUInt(0, 0, &word); }},
        {"VME_WriteSafeUInt", [] { return VME_WriteSafeUInt(0, 0, 1); }},
        {"VME_Update", [&] { return VME_Update(&update); }},
        {"VME_InterruptLink", [&] { return VME_InterruptLink(&list, &handle); }},
        {"VME_InterruptWait", [&] { return VME_InterruptWait(0, 1, &info); }},
        {"VME_InterruptUnlink", [] { return VME_InterruptUnlink(0); }},
        {"VME_Tsi148Map null", [] { return VME_Tsi148Map(nullptr); }},
        {"VME_InterruptWait null", [] { return VME_InterruptWait(0, 1, nullptr); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), kNotOpen) << name;

    EXPECT_EQ(pointer, 0x1122334455667788ull);
    EXPECT_EQ(handle, 4711);
    EXPECT_EQ(word, 0xdeadbeefu);
    EXPECT_EQ(info.vector, 7u);
}

TEST(VmeClosed, OpenFailsWithoutTheNodeAndStaysClosed)
{
    EXPECT_EQ(VME_Open(), kOpenFailed);
    EXPECT_EQ(VME_Close(), kNotOpen);
    unsigned long long pointer = 0;
    EXPECT_EQ(VME_Tsi148Map(&pointer), kNotOpen);
}

} // namespace
