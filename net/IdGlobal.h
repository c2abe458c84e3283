#pragma once

// Values shared by every layer of the connection code.

// A time-out value meaning "wait without limit".
constexpr int NoTimeLimit = -2;
