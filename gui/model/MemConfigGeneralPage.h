#pragma once
#include <array>
#include <optional>
#include <string>

#include "ConfigSheetParts.h"

class CTestConfig;

// The "General" page of the memory configuration sheet: the memory block size per thread (a
// list with a user-specified size) and the Pmem file size per thread.
class MemConfigGeneralPage {
public:
    static constexpr const char* kCaption = "General";
    static constexpr int kBlockSizeComboId = 1102;
    static constexpr int kUserBlockEditId = 1065;
    static constexpr int kPmemSizeComboId = 1103;
    static constexpr const char* kGroupText = "Memory Test Options";
    static constexpr FieldRange kUserBlockRange{1, 130000, 6};
    static constexpr int kUserSpecifiedIndex = 7;

    struct SizeEntry {
        const char* text;
        int megabytes;  // 0 for "User Specified"
    };
    static const std::array<SizeEntry, 8> kBlockSizes;
    static const std::array<SizeEntry, 4> kPmemFileSizes;

    explicit MemConfigGeneralPage(const CTestConfig& config);

    // The block-size entry that shows `megabytes`: "User Specified" for any other size.
    static int SelectBlockSize(int megabytes);
    // The Pmem entry that shows `megabytes`: "2 GB" for any other size.
    static int SelectPmemFileSize(int megabytes);
    // The size the selected entry stands for: the user size for "User Specified", 16 without
    // a selection.
    int GetSelectedBlockSize() const;
    // 2000 for "2 GB" and without a selection.
    int GetSelectedPmemFileSize() const;

    // The user size edit is usable only with "User Specified" chosen.
    bool IsUserBlockEnabled() const { return m_blockSizeIndex == kUserSpecifiedIndex; }

    // The user size is checked whether or not its edit is enabled.
    std::optional<FieldFailure> Validate(const FieldCheck& check) const;
    // Block size, user size (stored whatever block size is chosen) and Pmem file size.
    void Store(CTestConfig& config) const;

    int m_blockSizeIndex = -1;
    std::string m_userBlockText;
    int m_pmemSizeIndex = -1;

private:
    int m_loadedUserBlock = 0;
};
