/*
 * Tests VersionInfo, which holds four version numbers and text fields from a version block inside
 * a program file. The shared instance reads the running test binary's own block. A block is found
 * at any offset in any file, and a marker whose layout is not understood is skipped. Parsing text
 * fills only the parts it is given, comparison goes part by part from the major number, and copies
 * carry only the numbers and three texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Tessel/File.h"
#include "Tessel/VersionInfo.h"
#include "TestEnvironment.h"
#include "platform/Text.h"

namespace {

TEST(VersionInfo, TheRunningProgramReadsItsOwnBlock) {
    VersionInfo* info = VersionInfo::GetInstance();
    ASSERT_EQ(info, VersionInfo::GetInstance());
    // Also the short form keeps major.minor and the resource form separates the four parts with
    // commas.
    EXPECT_EQ(info->AsString(), L"2.1.0.3");
    EXPECT_EQ(info->AsStringShort(), L"2.1");
    EXPECT_EQ(info->AsResource(), L"2,1,0,3");
    EXPECT_EQ(info->ProductName(), L"Quillo录屏软件");
    EXPECT_EQ(info->CompanyName(), L"Capvane");
    EXPECT_EQ(info->LegalInfo(), L"Copyright (C) \"Capvane\"");
    EXPECT_EQ(info->OriginalName(), L"Capvane");
    EXPECT_EQ(info->InternalName(), L"CapvaneTests");
    std::wstring ext;
    // Returns the product name plus the short version and writes the same text through the
    // pointer.
    EXPECT_EQ(info->GetExtProductName(&ext), L"Quillo录屏软件 2.1");
    EXPECT_EQ(ext, L"Quillo录屏软件 2.1");
}

TEST(VersionInfo, TheBlockIsFoundInAnyFileThatHoldsIt) {
    auto own = VersionInfo::GetVersionInfo(File::FullPath());
    ASSERT_TRUE(own);
    // The same bytes at an odd offset inside other data, after a stray marker with a bad layout.
    tessel::VersionBlock stray = *own;
    stray.layout = 99;
    std::string bytes(1001, 'x');
    bytes.append(reinterpret_cast<const char*>(&stray), sizeof stray);
    bytes.append(333, '\0');
    bytes.append(reinterpret_cast<const char*>(&*own), sizeof *own);
    bytes.append(17, 'y');
    const std::string file = testenv::Root() + "/program.bin";
    testenv::WriteFile(file, bytes);
    VersionInfo other;
    ASSERT_TRUE(other.SetFromFilename(platform::Utf8ToWide(file)));
    EXPECT_EQ(other.AsString(), L"2.1.0.3");
    EXPECT_EQ(other.InternalName(), L"CapvaneTests");
}

TEST(VersionInfo, FilesWithoutABlockGiveNothing) {
    const std::string file = testenv::Root() + "/plain.bin";
    testenv::WriteFile(file, std::string(5000, 'z'));
    EXPECT_FALSE(VersionInfo::GetVersionInfo(platform::Utf8ToWide(file)));
    EXPECT_FALSE(VersionInfo::GetVersionInfo(L"/nonexistent/capvane"));
    // The library that reads blocks holds none itself.
    VersionInfo info;
    info.SetMajor(9);
    // A file without a block makes SetFromFilename fail and leaves the fields as they were, so
    // Major stays 9.
    EXPECT_FALSE(info.SetFromFilename(L"/bin/sh"));
    EXPECT_EQ(info.Major(), 9);
}

TEST(VersionInfo, FromTextKeepsTheMissingParts) {
    VersionInfo info(L"5.6.7.8");
    info.SetFromString(L"1.2");
    EXPECT_EQ(info.AsString(), L"1.2.7.8");
    info.SetFromString(L"garbage");
    EXPECT_EQ(info.AsString(), L"1.2.7.8");
    info.SetFromString(L"3");
    EXPECT_EQ(info.AsString(), L"3.2.7.8");
    EXPECT_EQ(VersionInfo(L"65535.0.0.1").AsString(), L"65535.0.0.1");
}

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    int result;
};
class VersionCompare : public testing::TestWithParam<CompareCase> {};
TEST_P(VersionCompare, PartByPart) {
    const VersionInfo a(GetParam().a), b(GetParam().b);
    EXPECT_EQ(a.Compare(b), GetParam().result);
    EXPECT_EQ(a < b, GetParam().result < 0);
    EXPECT_EQ(a > b, GetParam().result > 0);
    EXPECT_EQ(a == b, GetParam().result == 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, VersionCompare,
                         testing::Values(CompareCase{L"1.2.3.4", L"1.10.0.0", -1},
                                         CompareCase{L"2.0.0.0", L"1.99.99.99", 1},
                                         CompareCase{L"1.2.3.4", L"1.2.3.4", 0},
                                         CompareCase{L"1.2.3.5", L"1.2.3.4", 1},
                                         CompareCase{L"1.2.4.0", L"1.2.3.9", 1}));

// Copying and assigning carry the numbers, product, company and legal texts, but leave the
// original and internal names empty.
TEST(VersionInfo, CopiesCarryNumbersAndThreeTexts) {
    VersionInfo copy(*VersionInfo::GetInstance());
    EXPECT_EQ(copy.AsString(), L"2.1.0.3");
    EXPECT_EQ(copy.ProductName(), L"Quillo录屏软件");
    EXPECT_EQ(copy.CompanyName(), L"Capvane");
    EXPECT_EQ(copy.LegalInfo(), L"Copyright (C) \"Capvane\"");
    EXPECT_EQ(copy.OriginalName(), L"");
    EXPECT_EQ(copy.InternalName(), L"");
    VersionInfo assigned;
    assigned = *VersionInfo::GetInstance();
    EXPECT_EQ(assigned.AsString(), L"2.1.0.3");
}

}  // namespace
