#pragma once
// A program's version: four 16-bit numbers and the texts of its version block
// (VersionBlock.h). Texts are wide strings. Not thread-safe except GetInstance, whose object is
// filled once and then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "TesselExport.h"
#include "VersionBlock.h"

class TESSEL_API VersionInfo {
  public:
    VersionInfo() = default;
    // Numbers parsed from "1.2.3.4" (SetFromString).
    explicit VersionInfo(const wchar_t* text);
    // Numbers and texts of a block.
    explicit VersionInfo(const tessel::VersionBlock& block);
    // Copying takes the numbers, the product name, company name and legal copyright, not the
    // original and internal names (as the program's callers have always relied on).
    VersionInfo(const VersionInfo& other);
    VersionInfo& operator=(const VersionInfo& other);
    virtual ~VersionInfo();

    // The running program's version, read from its own file once; all zero when it has no block.
    static VersionInfo* GetInstance();

    // The block of a program file; nothing when the file cannot be read or holds no valid block.
    static std::optional<tessel::VersionBlock> GetVersionInfo(const std::wstring& file);

    // Fills numbers and texts from the file's block; false (nothing changed) without one.
    bool SetFromFilename(const std::wstring& file);
    void SetFromBlock(const tessel::VersionBlock& block);
    void SetFromVerInfo(const VersionInfo& other);
    // Up to four decimal numbers separated by "."; parts that are missing keep their values.
    void SetFromString(const wchar_t* text);

    void SetMajor(std::uint16_t value) { major = value; }
    void SetMinor(std::uint16_t value) { minor = value; }
    void SetAux(std::uint16_t value) { aux = value; }
    void SetMaintenance(std::uint16_t value) { maintenance = value; }
    std::uint16_t Major() const { return major; }
    std::uint16_t Minor() const { return minor; }
    std::uint16_t Aux() const { return aux; }
    std::uint16_t Maintenance() const { return maintenance; }

    // "1.2.3.4", "1.2" and "1,2,3,4".
    std::wstring AsString() const;
    std::wstring AsStringShort() const;
    std::wstring AsResource() const;
    // Product name + " " + AsStringShort(), stored in *out too.
    std::wstring GetExtProductName(std::wstring* out) const;

    const std::wstring& ProductName() const { return productName; }
    const std::wstring& CompanyName() const { return companyName; }
    const std::wstring& LegalInfo() const { return legalCopyright; }
    const std::wstring& OriginalName() const { return originalName; }
    const std::wstring& InternalName() const { return internalName; }

    // 1 when this version is greater, -1 when smaller, 0 when equal (major, minor, aux,
    // maintenance in that order).
    int Compare(const VersionInfo& other) const;
    bool operator==(const VersionInfo& other) const { return Compare(other) == 0; }
    bool operator<(const VersionInfo& other) const { return Compare(other) < 0; }
    bool operator>(const VersionInfo& other) const { return Compare(other) > 0; }

  private:
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t aux = 0;
    std::uint16_t maintenance = 0;
    std::wstring productName;
    std::wstring companyName;
    std::wstring legalCopyright;
    std::wstring originalName;
    std::wstring internalName;
};
