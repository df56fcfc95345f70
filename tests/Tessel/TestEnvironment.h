#pragma once
// Every Tessel test process runs in its own temporary home (tests/support/TempHome.h with the
// user's and runtime folders), made at start-up and removed at exit, before any singleton (the
// user profile, the stores) is created. ctest runs each test as its own process, so parallel
// tests never share files.

#include <string>

#include "TempHome.h"

namespace testenv {

// The temporary root of this process.
const std::string& Root();
// The program home (CAPVANE_HOME), XDG_DATA_HOME and XDG_RUNTIME_DIR.
std::string Home();
std::string DataHome();
std::string RuntimeDir();

// Sets or clears an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

using testsupport::ReadFile;
using testsupport::WriteFile;

}  // namespace testenv
