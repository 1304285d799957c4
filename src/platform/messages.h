// The C library's own texts in the user's language: the language the
// environment names for messages (LC_ALL, then LC_MESSAGES, then LANG), when
// the system has that locale and its translations (Debian: the locale
// generated, libc-l10n installed), else the C library's English.  Always
// UTF-8.  The process's locale is never changed, so numbers, dates and JSON
// keep the C locale.
#pragma once

#include <locale.h>

#include <string>

namespace mirelda::platform {

// The system's message for an errno value ("Aucun espace disponible sur le
// périphérique" for ENOSPC in French).
std::string system_error_message(int code);

// While it lives, the calling thread reads the C library's messages in the
// user's language (for the texts the library writes at the call, such as
// dlerror's); numbers and the rest stay as they were.
class UserLanguageMessages {
  public:
    UserLanguageMessages();
    ~UserLanguageMessages();
    UserLanguageMessages(const UserLanguageMessages&) = delete;
    UserLanguageMessages& operator=(const UserLanguageMessages&) = delete;

  private:
    locale_t locale_;
    locale_t previous_;
};

}  // namespace mirelda::platform
