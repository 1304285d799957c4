#include "platform/messages.h"

#include <libintl.h>
#include <string.h>

#include <system_error>

namespace mirelda::platform {

namespace {

// The messages of the environment's locale over the C locale; the C locale
// alone when the environment names one the system does not have.  Made
// anew at each use: these texts are written only on failures, and the
// environment decides them as it stands then.
locale_t user_messages_locale() {
    // Without a codeset of its own, gettext would give the translations in
    // the C locale's ASCII ("p?riph?rique").
    static const char* const codeset = bind_textdomain_codeset("libc", "UTF-8");
    (void)codeset;  // unbound, the accents turn to "?": the text stays readable
    if (locale_t user = newlocale(LC_MESSAGES_MASK, "", nullptr)) return user;
    return newlocale(LC_MESSAGES_MASK, "C", nullptr);
}

}  // namespace

std::string system_error_message(int code) {
    locale_t locale = user_messages_locale();
    if (locale == nullptr) return std::system_category().message(code);  // out of memory: the C text
    std::string text = strerror_l(code, locale);
    freelocale(locale);
    return text;
}

UserLanguageMessages::UserLanguageMessages()
    : locale_(user_messages_locale()), previous_(locale_ != nullptr ? uselocale(locale_) : nullptr) {}

UserLanguageMessages::~UserLanguageMessages() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
}

}  // namespace mirelda::platform
