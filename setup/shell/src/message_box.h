// The one message box of the installer: caption "Quib Ruvo Setup", no owner window.
#pragma once

#include <string>

namespace ruvo::setup {

enum class BoxIcon { information, question };

// Shows `text`; with `yes_no`, answers whether the person chose Yes. Where no box can be
// shown, the text goes to standard error and a question takes No.
bool message_box(const std::string& text, BoxIcon icon, bool yes_no = false);

}  // namespace ruvo::setup
