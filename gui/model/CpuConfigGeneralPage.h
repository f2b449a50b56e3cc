#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ConfigSheetParts.h"

class CTestConfig;
class System;

// The "General" page of the CPU configuration sheet: the uncore-in-TDP option and the power
// limits PL1 and PL2, one pair per socket. Socket 0's pair starts from the configuration, the
// others from their own processors. On OK a limit is written to a socket's processor only when
// the user changed that socket's value, so untouched limits keep their fractions of a watt.
class CpuConfigGeneralPage {
public:
    static constexpr const char* kCaption = "General";
    static constexpr int kUncoreCheckId = 1081;
    static constexpr int kPl1EditId = 1079;
    static constexpr int kPl2EditId = 1080;
    static constexpr const char* kUncoreCheckText = "Enable uncore activities when running TDP test";
    static constexpr const char* kPl1Label = "Power Limit (PL1):";
    static constexpr const char* kPl2Label = "Power Limit (PL2):";
    static constexpr FieldRange kPowerLimitRange{1, 999, 3};

    // The limits of one socket as the edits show them, and as they were loaded.
    struct SocketLimits {
        std::string pl1Text;
        std::string pl2Text;
        int loadedPl1 = 0;
        int loadedPl2 = 0;
    };

    // `system` is the started hardware model, or null: then the controls are disabled and the
    // page holds socket 0's stored limits only.
    CpuConfigGeneralPage(const CTestConfig& config, System* system);

    bool AreControlsEnabled() const { return m_system != nullptr; }

    // The first bad power-limit field; disabled fields are not checked.
    std::optional<FieldFailure> Validate(const FieldCheck& check) const;
    // The option and socket 0's limits into the configuration.
    void Store(CTestConfig& config) const;
    // Writes each limit the user changed into its own socket's processor.
    void WriteChangedLimits() const;

    bool m_uncoreInTdp = false;
    std::vector<SocketLimits> m_limits;  // one per socket, socket order

private:
    System* m_system = nullptr;
};
