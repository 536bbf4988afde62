// The installer's single instance: one per user and session, held until the program
// ends.
#pragma once

#include <string>

#include "unique_fd.h"

namespace ruvo::setup {

class SetupMutex {
  public:
    // Takes the mutex; false when it could not be made or another setup holds it.
    bool take();

  private:
    UniqueFd held_;
};

// The name: "QuibRuvoSetup-", the user id, "-", 16 hexadecimal digits naming the session
// (its runtime folder, where there is one).
std::string setup_mutex_name();

}  // namespace ruvo::setup
