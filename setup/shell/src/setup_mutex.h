// The installer's single instance: one per user and session, held until the program
// ends.
#pragma once

#include <string>

#include "shell/src/native_handle.h"

namespace ruvo::setup {

class SetupMutex {
  public:
    // Takes the mutex; false when it could not be made or another setup holds it.
    bool take();

  private:
    OwnedHandle held_;
};

// The name. On Windows "Local\QuibRuvoSetup" (the session's own namespace); elsewhere
// "QuibRuvoSetup-", the user id, "-", 16 hexadecimal digits naming the session (its
// runtime folder, where there is one).
std::string setup_mutex_name();

}  // namespace ruvo::setup
