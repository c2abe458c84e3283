#pragma once

// The hook through which an anti-freeze object would let the application
// service its windows while a socket call blocks. The program has none, so the
// hook does nothing; it stays so that the calls mark where that would happen.
class TIdAntiFreezeBase {
public:
    static void IdleHook(bool /*idle*/) noexcept {}
};
