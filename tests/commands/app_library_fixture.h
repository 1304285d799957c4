// The library fixture in a running app, for tests that call the library
// commands exactly as the interface does.
#pragma once

#include "commands/dispatcher.h"
#include "core/library_fixture.h"

namespace mirelda::test {

// The library fixture whose app answers every command through the one
// dispatcher, as the interface reaches it.
class CommandLibraryTest : public AppLibraryTest {
  public:
    platform::CommandHandler handler() override { return dispatch_command; }
};

}  // namespace mirelda::test
