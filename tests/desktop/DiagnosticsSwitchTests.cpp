// The diagnostic log follows the Diagnostics setting, except where the environment
// asked for it.
#include "core/Diagnostics/DiagnosticLog.h"
#include "desktop/Diagnostics/DiagnosticsSwitch.h"
#include "desktop/Settings/SettingsStore.h"
#include "support/widgets/WidgetTestKit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Diagnostics {
namespace {

using Core::Diagnostics::DiagnosticLog;

// Leaves the process-wide log as it found it.
class DiagnosticsSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasOn_ = DiagnosticLog::IsOn();
        if (wasOn_)
            DiagnosticLog::TurnOff();
    }
    void TearDown() override
    {
        if (DiagnosticLog::IsOn())
            DiagnosticLog::TurnOff();
        if (wasOn_)
            DiagnosticLog::TurnOn();
    }
    QTemporaryDir dir;

private:
    bool wasOn_ = false;
};

TEST_F(DiagnosticsSwitchTest, TurningOffRespectsTheEnvironmentSwitch)
{
    struct Case {
        const char* name;
        std::optional<QString> variable;
        bool onAfterOff;
    };
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"asked for", QStringLiteral("1"), true},
        {"asked for in words", QStringLiteral(" Yes "), true},
        {"not asked for", QStringLiteral("0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::ScopedEnvironment variable("TARNWICK_DIAGNOSTICS", c.variable);
        DiagnosticsSwitch::Apply(true, dir.path());
        EXPECT_TRUE(DiagnosticLog::IsOn());
        DiagnosticsSwitch::Apply(false, dir.path());
        EXPECT_EQ(DiagnosticLog::IsOn(), c.onAfterOff);
        if (DiagnosticLog::IsOn())
            DiagnosticLog::TurnOff();
    }
}

TEST_F(DiagnosticsSwitchTest, FollowsTheStoreAndKeepsAnOpenLog)
{
    Testing::ScopedEnvironment variable("TARNWICK_DIAGNOSTICS", std::nullopt);
    Settings::DesktopSettings on;
    on.Diagnostics = true;
    Settings::SettingsStore store(dir.filePath("desktop.json"), on);
    DiagnosticsSwitch::Follow(&store, dir.path());
    ASSERT_TRUE(DiagnosticLog::IsOn());
    const std::optional<QString> first = DiagnosticLog::TurnOn(dir.path());

    // Saving with the log still on keeps the same file.
    store.Save(on);
    EXPECT_EQ(DiagnosticLog::TurnOn(dir.path()), first);

    store.Save(Settings::DesktopSettings{});
    EXPECT_FALSE(DiagnosticLog::IsOn());
}

} // namespace
} // namespace Tarnwick::Desktop::Diagnostics
