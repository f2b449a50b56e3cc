#pragma once
#include <filesystem>
#include <string>

// The operating system the program runs on: a kind and a description such as
// "Debian GNU/Linux 12 (bookworm), 64-bit [6.1.0-18-amd64]", and whether the system
// manages the processors' extended state (XState).
class COSInfo {
public:
    // The named kinds GetKind() can report. Detection on Linux names none of them: the kind
    // stays kUnnamed, and no code branches on it.
    static constexpr int kWindowsXP = 0;
    static constexpr int kWindowsVista = 1;
    static constexpr int kWindowsServer = 2;
    static constexpr int kWindows7 = 3;
    static constexpr int kUnnamed = -1;

    // Detects from the system files below `root` (tests pass a fixture tree).
    explicit COSInfo(std::filesystem::path root = "/");
    virtual ~COSInfo();
    COSInfo(const COSInfo&) = default;
    COSInfo& operator=(const COSInfo&) = default;

    virtual int GetKind() const { return m_kind; }
    virtual std::string GetDescription() const { return m_description; }
    virtual void Assign(const COSInfo& other);
    // Appends the distribution, the bitness and the kernel release to the description;
    // leaves it as it was when the kernel release cannot be read.
    virtual void Detect();

    bool IsXStateAvailable() const { return m_xstateAvailable; }
    // 0 when the system enables the extended processor state, else -1.
    static int LookupXStateFunctions();

private:
    std::filesystem::path m_root;
    int m_kind = kUnnamed;
    std::string m_description;
    bool m_xstateAvailable = false;
};
