/*
 * A function-local once flag guards the single g_mime_init call.
 */
#include "mail/GMimeRuntime.h"

#include <gmime/gmime.h>

#include <mutex>

void TGMimeRuntime::Ensure() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}
