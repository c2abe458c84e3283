#pragma once

#include <string>

#include "net/IdPOP3.h"
#include "net/IdTlsMode.h"
#include "tests/fixtures/DovecotServer.h"

// A client set up to log in to the test's Dovecot at `host`, with bounds that keep a broken exchange from hanging
// the test.
inline void ConfigureForDovecot(TIdPOP3& pop, const TDovecotServer& server, const std::string& host, TIdTlsMode mode) {
    pop.Host = host;
    pop.Port = server.Port();
    pop.UserId = server.User();
    pop.Password = server.Password();
    pop.TlsMode = mode;
    pop.ConnectTimeout = 10000;
    pop.ReadTimeout = 10000;
}
