#pragma once

#include <string>

// The folder the window keeps a copy of each message in before deleting it
// ("Keep a copy in..."): value "K" of the window's settings key. Empty, the
// default, keeps nothing. Saved at once when chosen (the batch that saves
// the window at close keeps values it does not write).
class TKeptCopiesSetting {
public:
    // The folder, or empty. Raises ERegistryException when the store cannot
    // be read.
    static std::string Read();
    // `folder` empty removes the value. Raises ERegistryException when the
    // store cannot be written.
    static void Store(const std::string& folder);
};
