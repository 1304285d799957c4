#include "platform/messages.h"

#include <libintl.h>

#include <clocale>

namespace mirelda::platform {

void use_user_language_for_messages() {
    std::setlocale(LC_MESSAGES, "");
    // With LC_CTYPE left at "C", gettext would turn accented texts into ASCII.
    bind_textdomain_codeset("libc", "UTF-8");
}

}  // namespace mirelda::platform
