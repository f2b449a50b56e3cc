/*
 * Maps the stored block and Pmem sizes to list indices when the page is built, and maps the
 * indices back to megabytes when it stores. The user-typed block size is kept as text, with the
 * loaded number as a second value that is always handed to FieldValue alongside it. Validate
 * checks only that text, through a check the caller passes in. Store writes all three sizes into
 * the configuration.
 */
#include "MemConfigGeneralPage.h"

#include "engine/TestConfig.h"

// "1 GB" is 1024 MB as a memory block but 1000 MB as a Pmem file.
const std::array<MemConfigGeneralPage::SizeEntry, 8> MemConfigGeneralPage::kBlockSizes = {{
    {"16 MB", 16}, {"32 MB", 32}, {"64 MB", 64}, {"128 MB", 128}, {"256 MB", 256}, {"512 MB", 512},
    {"1 GB", 1024}, {"User Specified", 0},
}};

const std::array<MemConfigGeneralPage::SizeEntry, 4> MemConfigGeneralPage::kPmemFileSizes = {{
    {"1 GB", 1000}, {"2 GB", 2000}, {"5 GB", 5000}, {"10 GB", 10000},
}};

// The stored user size is kept twice: as the edit's text, and as the number that
// GetSelectedBlockSize and Store pass to FieldValue with that text.
MemConfigGeneralPage::MemConfigGeneralPage(const CTestConfig& config)
    : m_blockSizeIndex(SelectBlockSize(config.m_nMemBlockSizeMB)),
      m_userBlockText(std::to_string(config.m_nUserBlockSizeMB)),
      m_pmemSizeIndex(SelectPmemFileSize(config.m_nPmemFileSizeMB)),
      m_loadedUserBlock(config.m_nUserBlockSizeMB)
{
}

int MemConfigGeneralPage::SelectBlockSize(int megabytes)
{
    // The loop stops before the "User Specified" entry, so its 0 megabytes can never match. A
    // stored 0 MB, or an unlisted size such as 100 MB, therefore selects index 7.
    for (size_t i = 0; i < kUserSpecifiedIndex; ++i)
        if (kBlockSizes[i].megabytes == megabytes)
            return static_cast<int>(i);
    return kUserSpecifiedIndex;
}

int MemConfigGeneralPage::SelectPmemFileSize(int megabytes)
{
    for (size_t i = 0; i < kPmemFileSizes.size(); ++i)
        if (kPmemFileSizes[i].megabytes == megabytes)
            return static_cast<int>(i);
    // Index 1 is "2 GB". An unlisted size such as 3000 MB shows as 2 GB, and Store would then
    // write 2000.
    return 1;
}

int MemConfigGeneralPage::GetSelectedBlockSize() const
{
    if (m_blockSizeIndex == kUserSpecifiedIndex)
        return FieldValue(m_userBlockText, m_loadedUserBlock);
    // The range check catches the default index of -1 (no selection), which falls through to 16
    // MB.
    if (m_blockSizeIndex >= 0 && m_blockSizeIndex < kUserSpecifiedIndex)
        return kBlockSizes[static_cast<size_t>(m_blockSizeIndex)].megabytes;
    return 16;
}

int MemConfigGeneralPage::GetSelectedPmemFileSize() const
{
    if (m_pmemSizeIndex >= 0 && m_pmemSizeIndex < static_cast<int>(kPmemFileSizes.size()))
        return kPmemFileSizes[static_cast<size_t>(m_pmemSizeIndex)].megabytes;
    return 2000;
}

std::optional<FieldFailure> MemConfigGeneralPage::Validate(const FieldCheck& check) const
{
    // An empty check callable means nothing is validated, and the page always passes.
    if (!check)
        return std::nullopt;
    std::string message = check(m_userBlockText, kUserBlockRange);
    if (message.empty())
        return std::nullopt;
    // The failure points at the user-size edit and carries the check's own message text.
    return FieldFailure{0, kUserBlockEditId, std::move(message)};
}

void MemConfigGeneralPage::Store(CTestConfig& config) const
{
    config.m_nMemBlockSizeMB = GetSelectedBlockSize();
    // The user size is written even when a listed block size is chosen, so it survives a later
    // switch back to "User Specified".
    config.m_nUserBlockSizeMB = FieldValue(m_userBlockText, m_loadedUserBlock);
    config.m_nPmemFileSizeMB = GetSelectedPmemFileSize();
}
