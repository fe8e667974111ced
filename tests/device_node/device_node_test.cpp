// DeviceNode on /dev/null and a missing path: opens counted, the node
// opened and the package registered once, the node closed by the last
// close, its descriptor kept from executed programs, failed requests read
// through a table.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <string>

#include "device_node.h"
#include "vbx_error.h"

namespace {

// A package of this test's own, with one text function per test purpose.
constexpr unsigned int kPackage = 0x42;
constexpr unsigned int kRegisterFailed = 0x4201;
constexpr unsigned int kOpenFailed = 0x4202;
constexpr unsigned int kNotOpen = 0x4203;
constexpr unsigned int kCloseFailed = 0x4204;

unsigned int node_texts(unsigned int, char *package_text, char *error_text)
{
    strcpy(package_text, "Node test");
    strcpy(error_text, "registered by the open");
    return 0;
}

unsigned int other_texts(unsigned int, char *package_text, char *error_text)
{
    strcpy(package_text, "Node test");
    strcpy(error_text, "registered by the test");
    return 0;
}

// The text package kPackage gives its code kOpenFailed now.
std::string registered_text()
{
    char major_package[VBX_ERROR_TEXT_SIZE] = {};
    char major_text[VBX_ERROR_TEXT_SIZE] = {};
    char minor_package[VBX_ERROR_TEXT_SIZE] = {};
    char minor_text[VBX_ERROR_TEXT_SIZE] = {};
    vbx_error_get(kOpenFailed, major_package, major_text, minor_package, minor_text);
    return major_text;
}

unsigned int open_node(DeviceNode &node)
{
    return node.open(kPackage, node_texts, kRegisterFailed, kOpenFailed);
}

bool descriptor_is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(DeviceNode, OnlyTheFirstOpenOpensAndRegistersAndOnlyTheLastCloseCloses)
{
    DeviceNode node{"/dev/null"};
    int releases = 0;
    auto release = [&] { ++releases; };

    ASSERT_EQ(open_node(node), 0u);
    const int fd = node.descriptor();
    EXPECT_EQ(registered_text(), "registered by the open");
    // A second open only counts: it neither opens again nor registers again.
    vbx_error_init(kPackage, other_texts);
    ASSERT_EQ(open_node(node), 0u);
    EXPECT_EQ(node.descriptor(), fd);
    EXPECT_EQ(registered_text(), "registered by the test");

    EXPECT_EQ(node.close(release, kNotOpen, kCloseFailed), 0u);
    EXPECT_TRUE(node.is_open());
    EXPECT_TRUE(descriptor_is_open(fd));
    EXPECT_EQ(releases, 0);

    EXPECT_EQ(node.close(release, kNotOpen, kCloseFailed), 0u);
    EXPECT_FALSE(node.is_open());
    EXPECT_FALSE(descriptor_is_open(fd));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(node.close(release, kNotOpen, kCloseFailed), kNotOpen);
    EXPECT_EQ(releases, 1);
}

TEST(DeviceNode, TheNodeIsOpenedForReadingAndWritingAndNotHandedOnToExecutedPrograms)
{
    DeviceNode node{"/dev/null"};
    ASSERT_EQ(open_node(node), 0u);
    EXPECT_EQ(fcntl(node.descriptor(), F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(fcntl(node.descriptor(), F_GETFD) & FD_CLOEXEC);
    node.close([] {}, kNotOpen, kCloseFailed);
}

// The package is registered even so, so that the failure prints with its text.
TEST(DeviceNode, AFailedOpenLeavesTheLibraryClosedWithItsPackageRegistered)
{
    vbx_error_init(kPackage, other_texts);
    DeviceNode missing{"/nonexistent/device_node"};
    EXPECT_EQ(open_node(missing), kOpenFailed);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(registered_text(), "registered by the open");
    EXPECT_EQ(missing.close([] {}, kNotOpen, kCloseFailed), kNotOpen);
}

TEST(DeviceNode, AFailedRequestReadsThroughItsTable)
{
    DeviceNode node{"/dev/null"};
    ASSERT_EQ(open_node(node), 0u);
    int record = 0;
    // /dev/null knows no ioctl: every request fails with ENOTTY.
    constexpr unsigned long kRequest = 0x40045801;
    EXPECT_EQ(node.request(kRequest, &record), ENOTTY);
    constexpr ErrnoCode listed[] = {{ENOENT, 0x201}, {ENOTTY, 0x202}};
    constexpr ErrnoCode unlisted[] = {{ENOENT, 0x201}};
    EXPECT_EQ(node.request(kRequest, &record, listed, 0x2ff), 0x202u);
    EXPECT_EQ(node.request(kRequest, &record, unlisted, 0x2ff), 0x2ffu);
    node.close([] {}, kNotOpen, kCloseFailed);
}

TEST(DeviceNode, PackageTextsNameTheCodeByItsLow16Bits)
{
    constexpr CodeText texts[] = {{0x300, "No error"}, {0x301, "Library has not yet been opened"}};
    char package[64] = {};
    char text[128] = {};
    EXPECT_EQ(package_texts("VME library", texts, 0x313, 0x00020301, package, text), 0u);
    EXPECT_STREQ(package, "VME library");
    EXPECT_STREQ(text, "Library has not yet been opened");
    EXPECT_EQ(package_texts("VME library", texts, 0x313, 0x399, package, text), 0x313u);
    EXPECT_STREQ(text, "Unknown error");
}

}  // namespace
