#pragma once

// GMime's process-wide set-up. GMime must be initialised once before any of
// its calls, and its initialisation is not safe to run twice at the same time,
// so every user in this library goes through Ensure(), which does it exactly
// once whatever thread comes first. GMime is never shut down: other threads
// may still be summarising when the program ends.
class TGMimeRuntime {
public:
    static void Ensure();
};
