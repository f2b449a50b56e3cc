#pragma once
#include <QSettings>
#include <QString>

#include "engine/TestConfig.h"
#include "support/StartedSystemFixture.h"
#include "support/TempFolder.h"

// The simulated server started, a fresh test configuration, and the settings kept in a
// temporary folder of the test's own.
class WidgetFixture : public StartedSystemFixture {
protected:
    TempFolder settingsDir{"klf-settings"};

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.Path().string()));
        CTestConfig::ResetInstanceForTests();
        StartSystem("server");
        CTestConfig::GetInstance()->BuildSocketDefaults();
    }
    void TearDown() override
    {
        CTestConfig::ResetInstanceForTests();
        StartedSystemFixture::TearDown();
    }
    CTestConfig& Config() { return *CTestConfig::GetInstance(); }
};
