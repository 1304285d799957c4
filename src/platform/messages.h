#pragma once

namespace mirelda::platform {

// System error texts in the user's language, in UTF-8; numbers and dates keep
// the C locale.
void use_user_language_for_messages();

}  // namespace mirelda::platform
