#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An internet address: four bytes in network order, the first dotted field first.
using TIdInAddr = std::array<uint8_t, 4>;

// A list of operating-system sockets handed to a wait.
using TIdSocketList = std::vector<int>;

// The socket stack: the layer through which every socket call goes. A
// connection uses the process-wide one (held as SocketStack) unless it is
// given another; a session gives its own (TIdInterruptibleStack), so that
// its Cancel wakes only its own waits. Subclasses wrap the system's calls;
// this class adds what is the same on every system: checking a call's result
// and turning a failure into EIdSocketError, the error texts, and host
// resolution.
//
// Error codes are the Windows Sockets ones (10000 + the Berkeley error number
// of the same meaning; name lookups 11001 and up) whatever the system is.
//
// Throws: EIdSocketError (failed calls), EIdInvalidSocket (CreateSocket),
// EIdStackSetSizeExceeded (WaitForSockets), EConvertError (TextToAddress).
class TIdStack {
public:
    TIdStack() = default;
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;
    virtual ~TIdStack() = default;

    // The wrappers of the system's socket calls. Unless said otherwise they
    // return the system's result unchecked (-1 on failure, the code then given
    // by LastSocketError).
    virtual int WSBind(int socket, int family, const std::string& ip, int port) = 0;
    virtual int WSCloseSocket(int socket) = 0;
    // Connects, giving up after `timeout` ms (NoTimeLimit: never) with the
    // code 10060 as a timed-out connect would.
    virtual int WSConnect(int socket, int family, const std::string& ip, int port, int timeout) = 0;
    // Resolves a name to its first internet address as dotted-quad text;
    // raises EIdSocketError with the lookup's code when that fails.
    virtual std::string HostByName(const std::string& name) = 0;
    virtual int WSRecv(int socket, void* buffer, int length, int flags) = 0;
    // Waits until a socket of the read list is readable, one of the write list
    // writable or one of the error list has exceptional data, or the time-out
    // (ms; NoTimeLimit: none; 0: poll) passes. Each given list is replaced by
    // its ready sockets. Returns the count of ready sockets, 0 on time-out, -1
    // on failure. A list of more than 64 sockets raises EIdStackSetSizeExceeded.
    virtual int WaitForSockets(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                               int timeout) = 0;
    virtual int WSSend(int socket, const void* buffer, int length, int flags) = 0;
    virtual int WSSetSockOpt(int socket, int level, int name, const void* value, int length) = 0;
    virtual int WSSocket(int family, int type, int protocol) = 0;
    virtual int WSShutdown(int socket, int how) = 0;
    // "Socket Error # <code>\r\n<text>", the text empty for codes outside the
    // table of socket errors.
    virtual std::string SocketErrorMessage(int code);
    // The text of a code in the table of socket errors; empty outside it.
    static const char* SocketErrorText(int code) noexcept;
    // The same text in the user's language (English under the C locale).
    static std::string SocketErrorWords(int code);
    virtual int LastSocketError() = 0;
    // Read the peer's and the own end's address; failures raise EIdSocketError.
    virtual void WSGetPeerName(int socket, int& family, std::string& ip, int& port) = 0;
    virtual void WSGetSockName(int socket, int& family, std::string& ip, int& port) = 0;
    virtual std::string AddressToText(const TIdInAddr& address) = 0;
    virtual TIdInAddr TextToAddress(const std::string& text) = 0;

    // A socket of family AF_INET; raises EIdInvalidSocket when refused.
    int CreateSocket(int type, int protocol);
    // False for any result but -1. For -1: true when the last error is one of
    // `ignored` (the caller handles it), otherwise raises EIdSocketError.
    bool CheckSocketResult(int result, const std::vector<int>& ignored);
    [[noreturn]] void ThrowSocketError(int code);
    // "127.0.0.1" for LOCALHOST in any case, a dotted quad as it is, anything
    // else through HostByName.
    std::string LookUpHost(const std::string& host);
    bool IsDottedQuad(const std::string& text) const;

    // The four fields of a dotted address: the first three each end at the
    // next full stop; the fourth is the rest, further full stops included.
    static std::array<std::string, 4> SplitDottedFields(const std::string& text);
};

// The process-wide stack; present while any connection component exists.
extern std::unique_ptr<TIdStack> SocketStack;
