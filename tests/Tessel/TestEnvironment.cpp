#include "TestEnvironment.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempHome.h"

namespace testenv {
namespace {

// The process's home: user and runtime folders too (the profile, the volatile store), and no
// server address or token from the environment.
struct Environment {
    Environment() : home({.user = true, .runtime = true}) {
        ::unsetenv("CAPVANE_API_BASE");
        ::unsetenv("CAPVANE_API_TOKEN");
    }
    testsupport::TempHome home;
};

// Constructed before main, destroyed after every function-local singleton of the libraries
// (those are created later, so they are destroyed earlier).
Environment& Env() {
    static Environment env;
    return env;
}
const bool g_ready = (Env(), true);

}  // namespace

const std::string& Root() { return Env().home.Root(); }
std::string Home() { return Env().home.Home(); }
std::string DataHome() { return Env().home.DataHome(); }
std::string RuntimeDir() { return Env().home.RuntimeDir(); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace testenv
