#pragma once
// Every Tessel test process runs in its own temporary home: the program home, data, config and
// runtime folders point into one folder made at start-up and removed at exit, before any
// singleton (the user profile, the stores) is created. ctest runs each test as its own process,
// so parallel tests never share files.

#include <string>

namespace testenv {

// The temporary root of this process ("/tmp/capvane-tessel-XXXXXX").
const std::string& Root();
// Root() + "/home" (CAPVANE_HOME), "/data" (XDG_DATA_HOME), "/runtime" (XDG_RUNTIME_DIR),
// "/config" (XDG_CONFIG_HOME).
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

// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace testenv
