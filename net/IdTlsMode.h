#pragma once

// How a mail client secures its session.
enum class TIdTlsMode {
    // Plain text only: no CAPA, no STLS.
    None,
    // TLS from the first byte (POP3S, port 995).
    Implicit,
    // CAPA after the greeting, and STLS with a handshake when the server lists
    // it; plain text when it does not (or refuses CAPA).
    ExplicitIfOffered
};
