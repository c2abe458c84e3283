#pragma once

// Where a POP3 session is, as the client sets it while it goes on: the
// greeting, TLS being set up (STLS or a handshake from the first byte), the
// login, the transaction (logged in), quitting ("Quit" sent), or broken (the
// server sent a line nobody asked for, so its replies no longer say which
// command they answer; only a new connection leaves this phase).
enum class TSessionPhase { Greeting, Tls, Login, Transaction, Quitting, Broken };
