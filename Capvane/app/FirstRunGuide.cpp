#include "app/FirstRunGuide.h"

#include <unistd.h>

#include "app/AppServices.h"
#include "platform/Paths.h"
#include "platform/Process.h"

std::string FirstRunGuide::GuidePath() { return platform::CompanionProgram("Tourlin"); }

bool FirstRunGuide::RunIfFirstStart(bool firstStart) {
    if (!firstStart) return false;
    AppServices& services = AppServices::Instance();
    if (services.GuideMark() != AppServices::MarkState::kMissing) return false;
    bool started = false;
    const std::string guide = GuidePath();
    if (::access(guide.c_str(), X_OK) == 0) {
        platform::Process process;
        platform::ProcessOptions options;
        options.pipeInput = false;
        options.captureOutput = false;
        if (process.Start(guide, {}, options) == 0) {
            started = true;
            process.Wait(-1);
        }
    }
    services.WriteGuideMark();
    return started;
}
