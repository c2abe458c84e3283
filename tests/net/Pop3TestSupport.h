#pragma once

#include <string>
#include <string_view>

#include "net/IdPOP3.h"
#include "net/IdTlsMode.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/DovecotServer.h"
#include "tests/fixtures/FakePop3Server.h"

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

// A session set up for the scripted fake server on 127.0.0.1 with its user alice (password s3cret), with bounds that
// keep a broken exchange from hanging the test; a long listing may need a longer read bound.
inline TSessionSettings FakeServerSettings(const TFakePop3Server& server, int readTimeoutMs = 5000) {
    TSessionSettings s;
    s.Host = "127.0.0.1";
    s.Port = server.Port();
    s.UserId = "alice";
    s.Password = "s3cret";
    s.ConnectTimeout = 5000;
    s.ReadTimeout = readTimeoutMs;
    s.QuitTimeout = 5000;
    return s;
}

// A session set up to log in to the test's Dovecot on 127.0.0.1, with bounds that keep a broken exchange from hanging
// the test; the answer to "Quit" may take long on a busy machine, since Dovecot removes the messages before it.
inline TSessionSettings DovecotSessionSettings(const TDovecotServer& server, int readTimeoutMs = 30000) {
    TSessionSettings s;
    s.Host = "127.0.0.1";
    s.Port = server.Port();
    s.UserId = server.User();
    s.Password = server.Password();
    s.ConnectTimeout = 5000;
    s.ReadTimeout = readTimeoutMs;
    s.QuitTimeout = 60000;
    return s;
}

// The Message-ID as a plain reading of "Message-ID: <id>" gives it: the tests' stand-in for the mail reader the
// caller of DeleteChosen hands in.
inline std::string MessageIdLine(std::string_view header) {
    const std::string_view key = "Message-ID: ";
    const size_t at = header.find(key);
    if (at == std::string_view::npos) {
        return std::string();
    }
    const size_t end = header.find("\r\n", at);
    return std::string(header.substr(at + key.size(), end - at - key.size()));
}
